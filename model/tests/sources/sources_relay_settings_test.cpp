#include <gtest/gtest.h>

#include <algorithm>

#include "model/sources/relay_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_relay_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

NetworkRelayAddress wellFormedAddress() {
  return NetworkRelayAddress{
      std::string(32, 'a'),
      std::string(64, '0'),
      "relay-1.fsn1.example.net",
      8890,
      1935,
      "0123456789abcdef0123456789abcdef",
      std::string(32, 'b'),
      std::string(32, 'c'),
      std::string(32, 'd'),
  };
}

Json addressJson() { return testsupport::encoded(wellFormedAddress()); }

TEST(SourcesRelaySettings, RegionOnlyDecodesAndEncodesToOneKey) {
  const auto settings = decoded<NetworkRelaySettings>(R"({"region":"hel1","address":null})");
  EXPECT_EQ(settings, (NetworkRelaySettings{NetworkRelayRegion::helsinki, std::nullopt}));
  EXPECT_EQ(encoded(settings), Json::parse(R"({"region":"hel1"})"));

  for (const char* json : {R"({"region":"helsinki"})", R"({"region":"HEL1"})"})
    EXPECT_EQ(decodingError<NetworkRelaySettings>(json).kind(), Kind::dataCorrupted) << json;
  EXPECT_EQ(decodingError<NetworkRelaySettings>(R"({})").kind(), Kind::keyNotFound);
}

TEST(SourcesRelaySettings, RegionCodesAndDisplayNames) {
  const std::pair<NetworkRelayRegion, std::pair<std::string_view, std::string_view>> regions[] = {
      {NetworkRelayRegion::falkenstein, {"fsn1", "Falkenstein"}},
      {NetworkRelayRegion::nuremberg, {"nbg1", "Nuremberg"}},
      {NetworkRelayRegion::helsinki, {"hel1", "Helsinki"}},
  };
  for (const auto& [region, texts] : regions) {
    EXPECT_EQ(toString(region), texts.first);
    EXPECT_EQ(displayName(region), texts.second);
  }
}

TEST(SourcesRelaySettings, AddressNeedsAllNineKeysButNotTheirForms) {
  const NetworkRelaySettings settings{NetworkRelayRegion::nuremberg, wellFormedAddress()};
  EXPECT_EQ(testsupport::roundTripped(settings), settings);

  const Json complete = addressJson();
  for (const auto& [key, value] : complete.items()) {
    Json json = addressJson();
    json.erase(key);
    const DecodingError error = decodingError<NetworkRelayAddress>(json.dump());
    EXPECT_EQ(error.kind(), Kind::keyNotFound) << key;
    EXPECT_EQ(error.key(), key);
  }
  Json wrongType = addressJson();
  wrongType["srtPort"] = "8890";
  EXPECT_EQ(decodingError<NetworkRelayAddress>(wrongType.dump()).kind(), Kind::typeMismatch);

  Json malformed = addressJson();
  malformed["id"] = "not hex";
  malformed["rtmpPort"] = 0;
  const auto address = decoded<NetworkRelayAddress>(malformed.dump());
  EXPECT_EQ(address.id, "not hex");
  EXPECT_FALSE(address.isWellFormed());
}

TEST(SourcesRelaySettings, IsWellFormed) {
  using Change = void (*)(NetworkRelayAddress&);
  struct Case {
    const char* what;
    Change change;
    bool wellFormed;
  };
  const Case cases[] = {
      {"as issued", [](NetworkRelayAddress&) {}, true},
      {"id of 31 digits", [](NetworkRelayAddress& a) { a.id.pop_back(); }, false},
      {"id of 33 digits", [](NetworkRelayAddress& a) { a.id += 'a'; }, false},
      {"upper-case id", [](NetworkRelayAddress& a) { a.id[5] = 'A'; }, false},
      {"upper-case secret", [](NetworkRelayAddress& a) { a.controlSecret[63] = 'F'; }, false},
      {"secret of 63", [](NetworkRelayAddress& a) { a.controlSecret.pop_back(); }, false},
      {"upper-case publish password", [](NetworkRelayAddress& a) { a.publishPassword[0] = 'B'; },
       false},
      {"upper-case publish passphrase",
       [](NetworkRelayAddress& a) { a.publishPassphrase[1] = 'C'; }, false},
      {"upper-case read password", [](NetworkRelayAddress& a) { a.readPassword[2] = 'D'; }, false},
      {"non-hex read passphrase", [](NetworkRelayAddress& a) { a.readPassphrase[3] = 'g'; }, false},
      {"empty host", [](NetworkRelayAddress& a) { a.host.clear(); }, false},
      {"upper-case host", [](NetworkRelayAddress& a) { a.host = "Relay.example.net"; }, false},
      {"host with underscore", [](NetworkRelayAddress& a) { a.host = "relay_1.example"; }, false},
      {"host of 253", [](NetworkRelayAddress& a) { a.host = std::string(253, 'r'); }, true},
      {"host of 254", [](NetworkRelayAddress& a) { a.host = std::string(254, 'r'); }, false},
      {"SRT port 0", [](NetworkRelayAddress& a) { a.srtPort = 0; }, false},
      {"SRT port 65535", [](NetworkRelayAddress& a) { a.srtPort = 65535; }, true},
      {"RTMP port 65536", [](NetworkRelayAddress& a) { a.rtmpPort = 65536; }, false},
      {"RTMP port 1", [](NetworkRelayAddress& a) { a.rtmpPort = 1; }, true},
  };
  for (const Case& c : cases) {
    NetworkRelayAddress address = wellFormedAddress();
    c.change(address);
    EXPECT_EQ(address.isWellFormed(), c.wellFormed) << c.what;
  }
}

TEST(SourcesRelaySettings, PhoneRTMPAddress) {
  const std::string address = wellFormedAddress().phoneRTMPAddress();
  EXPECT_EQ(address,
            "rtmp://relay-1.fsn1.example.net:1935/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "?user=publish&pass=0123456789abcdef0123456789abcdef");
  EXPECT_EQ(std::count(address.begin(), address.end(), '?'), 1);
  EXPECT_EQ(std::count(address.begin(), address.end(), '&'), 1);
}

TEST(SourcesRelaySettings, DamagedAddressCannotMoveTheHostPathOrCredentials) {
  NetworkRelayAddress address = wellFormedAddress();
  address.host = "evil.example/x?";
  address.id = "stream/../other?user=read";
  address.publishPassword = "pw&user=read#";
  EXPECT_EQ(address.phoneRTMPAddress(),
            "rtmp://evil.example%2Fx%3F:1935/stream%2F..%2Fother%3Fuser%3Dread"
            "?user=publish&pass=pw%26user%3Dread%23");
}

}  // namespace
}  // namespace sources_relay_settings_test
}  // namespace vorlantic

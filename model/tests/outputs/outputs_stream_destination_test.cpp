#include <gtest/gtest.h>

#include <sstream>

#include "model/outputs/stream_destination.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_stream_destination_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using Protocol = StreamDestinationProtocol;
using Kind = DecodingError::Kind;

const char* const destinationID = "0F6D2B0E-9C61-4C3A-8E7B-2D5A4F1B3C90";

Json destinationJson(Json fields) {
  Json object = {{"id", destinationID}, {"name", "Main"}};
  object.update(fields);
  return object;
}

StreamDestination destination(Protocol transport, std::string serverURL) {
  StreamDestination value;
  value.id = *Uuid::parse(destinationID);
  value.name = "Main";
  value.transport = transport;
  value.serverURL = std::move(serverURL);
  return value;
}

TEST(OutputsStreamDestination, ProtocolNamedByAddress) {
  struct Case {
    const char* address;
    std::optional<Protocol> protocol;
  };
  const Case cases[] = {
      {"rtmp://h/app", Protocol::rtmp},    {" RTMPS://h/app", Protocol::rtmp},
      {"\tSrT://h:9000\n", Protocol::srt}, {"srt:/h", std::nullopt},
      {"h:1935/app", std::nullopt},        {"", std::nullopt},
      {"https://h", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(streamDestinationProtocolNamed(c.address), c.protocol) << c.address;
}

TEST(OutputsStreamDestination, TransportOfFilesWithoutIt) {
  // An old SRT destination kept its stream ID as the stream key.
  const auto srt = decoded<StreamDestination>(
      destinationJson({{"serverURL", "  SRT://h:9000"}, {"streamKey", "id-1"}}));
  EXPECT_EQ(srt.transport, Protocol::srt);
  EXPECT_EQ(srt.srtStreamID, "id-1");
  EXPECT_EQ(srt.streamKey, "");

  const auto both = decoded<StreamDestination>(destinationJson(
      {{"serverURL", "srt://h:9000"}, {"streamKey", "k"}, {"srtStreamID", "id-2"}}));
  EXPECT_EQ(both.transport, Protocol::srt);
  EXPECT_EQ(both.srtStreamID, "id-2");
  EXPECT_EQ(both.streamKey, "k");

  for (const char* address : {"rtmps://h/app", "h/app", ""}) {
    const auto rtmp =
        decoded<StreamDestination>(destinationJson({{"serverURL", address}, {"streamKey", "k"}}));
    EXPECT_EQ(rtmp.transport, Protocol::rtmp) << address;
    EXPECT_EQ(rtmp.streamKey, "k") << address;
  }

  // A stored transport wins over the address.
  const auto stored = decoded<StreamDestination>(
      destinationJson({{"serverURL", "srt://h:9000"}, {"transport", "rtmp"}, {"streamKey", "k"}}));
  EXPECT_EQ(stored.transport, Protocol::rtmp);
  EXPECT_EQ(stored.streamKey, "k");
}

TEST(OutputsStreamDestination, Defaults) {
  const auto value = decoded<StreamDestination>(destinationJson({{"serverURL", "rtmp://h/a"}}));
  StreamDestination expected = destination(Protocol::rtmp, "rtmp://h/a");
  EXPECT_EQ(value, expected);
  EXPECT_TRUE(value.isEnabled);
  EXPECT_EQ(value.srtLatencyMilliseconds, 1000);
}

TEST(OutputsStreamDestination, MalformedObjectsFail) {
  struct Case {
    Json json;
    Kind kind;
  };
  const Case cases[] = {
      {Json{{"id", destinationID}, {"serverURL", "x"}}, Kind::keyNotFound},
      {Json{{"name", "n"}, {"serverURL", "x"}}, Kind::keyNotFound},
      {destinationJson(Json::object()), Kind::keyNotFound},
      {destinationJson({{"serverURL", "x"}, {"id", "not-a-uuid"}}), Kind::dataCorrupted},
      {destinationJson({{"serverURL", "x"}, {"transport", "rtmps"}}), Kind::dataCorrupted},
      {destinationJson({{"serverURL", "x"}, {"isEnabled", "yes"}}), Kind::typeMismatch},
      {destinationJson(
           {{"serverURL", "x"}, {"encoding", {{"video", {{"bitrateKilobitsPerSecond", 1}}}}}}),
       Kind::keyNotFound},
      {destinationJson({{"serverURL", "x"},
                        {"encoding",
                         {{"video", {{"bitrateKilobitsPerSecond", 1}}},
                          {"audio", {{"bitrateKilobitsPerSecond", 1}}},
                          {"videoCodec", "av1"}}}}),
       Kind::dataCorrupted},
  };
  for (const Case& c : cases) {
    const auto failure = decodingFailure<StreamDestination>(c.json);
    ASSERT_TRUE(failure) << c.json;
    EXPECT_EQ(failure->kind(), c.kind) << c.json;
  }
}

TEST(OutputsStreamDestination, EncodingKeepsOnlyTheTransportsOwnKeys) {
  StreamDestination rtmp = destination(Protocol::rtmp, "rtmp://h/app");
  rtmp.streamKey = "key";
  rtmp.srtStreamID = "sid";
  rtmp.srtPassphrase = "passphrase";
  rtmp.srtLatencyMilliseconds = 200;
  EXPECT_EQ(encoded(rtmp), Json::parse(R"({"id":"0F6D2B0E-9C61-4C3A-8E7B-2D5A4F1B3C90",
      "name":"Main","serverURL":"rtmp://h/app","isEnabled":true,"streamKey":"key"})"));

  StreamDestination srt = rtmp;
  srt.transport = Protocol::srt;
  srt.serverURL = "srt://h:9000";
  EXPECT_EQ(encoded(srt), Json::parse(R"({"id":"0F6D2B0E-9C61-4C3A-8E7B-2D5A4F1B3C90",
      "name":"Main","transport":"srt","serverURL":"srt://h:9000","isEnabled":true,
      "srtStreamID":"sid","srtPassphrase":"passphrase","srtLatencyMilliseconds":200})"));

  StreamDestination plainSRT = destination(Protocol::srt, "srt://h:9000");
  EXPECT_EQ(encoded(plainSRT), Json::parse(R"({"id":"0F6D2B0E-9C61-4C3A-8E7B-2D5A4F1B3C90",
      "name":"Main","transport":"srt","serverURL":"srt://h:9000","isEnabled":true})"));
  EXPECT_EQ(testsupport::roundTripped(plainSRT), plainSRT);
}

TEST(OutputsStreamDestination, RTMPDestinationWithAnSRTAddressKeepsItsTransport) {
  StreamDestination value = destination(Protocol::rtmp, "srt://h:9000");
  value.streamKey = "k";
  EXPECT_EQ(encoded(value)["transport"], "rtmp");
  EXPECT_EQ(testsupport::roundTripped(value), value);
}

TEST(OutputsStreamDestination, ServerAddressIsStoredWithoutUserInformation) {
  StreamDestination value = destination(Protocol::rtmp, "rtmp://user:pw@h/app?x=1");
  EXPECT_EQ(encoded(value)["serverURL"], "rtmp://h/app?x=1");
  EXPECT_EQ(value.serverURL, "rtmp://user:pw@h/app?x=1");
}

TEST(OutputsStreamDestination, FullRoundTrip) {
  StreamDestination value = destination(Protocol::srt, "srt://h:9000");
  value.isEnabled = false;
  value.srtStreamID = "sid";
  value.srtPassphrase = "0123456789";
  value.srtLatencyMilliseconds = 120;
  value.encoding = StreamDestinationEncoding{{1080, 1920, 4500, 1.0},
                                             StreamVideoCodecSetting::hevc,
                                             {128},
                                             StreamPicture::portraitCropped};
  value.tessarineID = "session-7";
  EXPECT_EQ(testsupport::roundTripped(value), value);
}

TEST(OutputsStreamDestination, EncodingPictureIsReadLeniently) {
  const Json base = Json::parse(
      R"({"video":{"bitrateKilobitsPerSecond":3000},"audio":{"bitrateKilobitsPerSecond":128}})");
  for (const Json& picture : {Json("sideways"), Json(3), Json(nullptr), Json::object()}) {
    Json json = base;
    json["picture"] = picture;
    EXPECT_EQ(decoded<StreamDestinationEncoding>(json).picture, StreamPicture::landscape)
        << picture;
  }
  const auto plain = decoded<StreamDestinationEncoding>(base);
  EXPECT_EQ(plain.videoCodec, StreamVideoCodecSetting::h264);
  EXPECT_FALSE(encoded(plain).contains("picture"));
  EXPECT_EQ(encoded(plain)["videoCodec"], "h264");

  StreamDestinationEncoding fitted = plain;
  fitted.picture = StreamPicture::portraitFitted;
  EXPECT_EQ(encoded(fitted)["picture"], "portraitFitted");
}

TEST(OutputsStreamDestination, InvalidSRTPassphrase) {
  struct Case {
    Protocol transport;
    std::string passphrase;
    bool invalid;
  };
  const Case cases[] = {
      {Protocol::srt, "", false},
      {Protocol::srt, std::string(9, 'a'), true},
      {Protocol::srt, std::string(10, 'a'), false},
      {Protocol::srt, std::string(80, 'a'), false},
      {Protocol::srt, std::string(81, 'a'), true},
      {Protocol::srt, "\u00e4\u00e4\u00e4\u00e4\u00e4", false},  // 10 bytes
      {Protocol::srt, "\u00e4\u00e4\u00e4\u00e4", true},         // 8 bytes
      {Protocol::rtmp, "short", false},
      {Protocol::rtmp, std::string(200, 'a'), false},
  };
  for (const Case& c : cases) {
    StreamDestination value = destination(c.transport, "srt://h:9000");
    value.srtPassphrase = c.passphrase;
    EXPECT_EQ(value.hasInvalidSRTPassphrase(), c.invalid) << c.passphrase.size();
  }
}

TEST(OutputsStreamDestination, CommitAddress) {
  const std::string switchedToSRT = "Switched to SRT to match the address.";
  const std::string switchedToRTMP = "Switched to RTMP to match the address.";
  struct Case {
    const char* what;
    Protocol before;
    const char* typed;
    Protocol after;
    const char* serverURL;
    const char* streamKey;
    const char* srtStreamID;
    const char* srtPassphrase;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"srt host and port without a scheme", Protocol::srt, "  ingest.example.com:9000 ",
       Protocol::srt, "srt://ingest.example.com:9000", "", "", "", std::nullopt},
      {"srt address on an rtmp destination", Protocol::rtmp,
       "srt://h:9000?streamid=abc&passphrase=0123456789", Protocol::srt, "srt://h:9000", "", "abc",
       "0123456789", switchedToSRT},
      {"rtmp address on an srt destination", Protocol::srt, "rtmp://u:key1@h/app", Protocol::rtmp,
       "rtmp://h/app", "key1", "", "", switchedToRTMP},
      {"rtmp key in the query", Protocol::rtmp, "rtmp://h/app?key=k2", Protocol::rtmp,
       "rtmp://h/app", "k2", "", "", std::nullopt},
      {"no scheme on rtmp", Protocol::rtmp, "live.example.com", Protocol::rtmp, "live.example.com",
       "", "", "", std::nullopt},
      {"empty srt", Protocol::srt, "   ", Protocol::srt, "", "", "", "", std::nullopt},
      {"switch and warning", Protocol::rtmp, "srt://h:9000?latency=20", Protocol::srt,
       "srt://h:9000", "", "", "",
       switchedToSRT +
           " Not taken from the address: latency. Set latency below; the rest Vorlantic "
           "chooses itself."},
  };
  for (const Case& c : cases) {
    StreamDestination value = destination(c.before, "old");
    const auto notice = value.commitAddress(c.typed);
    EXPECT_EQ(notice, c.notice) << c.what;
    EXPECT_EQ(value.transport, c.after) << c.what;
    EXPECT_EQ(value.serverURL, c.serverURL) << c.what;
    EXPECT_EQ(value.streamKey, c.streamKey) << c.what;
    EXPECT_EQ(value.srtStreamID, c.srtStreamID) << c.what;
    EXPECT_EQ(value.srtPassphrase, c.srtPassphrase) << c.what;
  }
}

TEST(OutputsStreamDestination, CommitAddressKeepsKeysWhenNoneIsFound) {
  StreamDestination value = destination(Protocol::rtmp, "old");
  value.streamKey = "kept";
  value.srtPassphrase = "kept passphrase";
  EXPECT_EQ(value.commitAddress("rtmp://h/app"), std::nullopt);
  EXPECT_EQ(value.streamKey, "kept");
  EXPECT_EQ(value.srtPassphrase, "kept passphrase");

  // A passphrase found in the address is kept whatever the transport ends up as.
  value.transport = Protocol::srt;
  value.commitAddress("srt://h:9000?passphrase=new-phrase-1");
  EXPECT_EQ(value.srtPassphrase, "new-phrase-1");
}

TEST(OutputsStreamDestination, TextFormHidesSecrets) {
  StreamDestination value = destination(Protocol::srt, "srt://user:urlsecret@h:9000/x?y=1");
  value.streamKey = "streamsecret";
  value.srtStreamID = "idsecret";
  value.srtPassphrase = "phrasesecret";
  std::ostringstream text;
  text << value;
  for (const char* secret : {"urlsecret", "streamsecret", "idsecret", "phrasesecret", "y=1"})
    EXPECT_EQ(text.str().find(secret), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("srt://h:9000"), std::string::npos) << text.str();
  // What test failures print goes through the same text form.
  EXPECT_EQ(::testing::PrintToString(value), text.str());
}

}  // namespace
}  // namespace outputs_stream_destination_test
}  // namespace vorlantic

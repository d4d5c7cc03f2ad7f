#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model/sources/network_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_network_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using Transport = NetworkInputTransport;
using Direction = NetworkInputDirection;

NetworkInputSettings settingsOf(Transport transport, Direction direction) {
  NetworkInputSettings settings;
  settings.transport = transport;
  settings.direction = direction;
  return settings;
}

NetworkRelayAddress wellFormedAddress() {
  return NetworkRelayAddress{std::string(32, 'a'),
                             std::string(64, 'b'),
                             "relay.example.net",
                             8890,
                             1935,
                             std::string(32, 'c'),
                             std::string(32, 'd'),
                             std::string(32, 'e'),
                             std::string(32, 'f')};
}

TEST(SourcesNetworkInputSettings, TransportAndDirectionAloneDecodeAndEncodeAsTwoKeys) {
  const auto settings = decoded<NetworkInputSettings>(
      R"({"transport":"srt","direction":"listen","port":null,"url":null,"extra":true})");
  EXPECT_EQ(settings, settingsOf(Transport::srt, Direction::listen));
  EXPECT_EQ(encoded(settings), Json::parse(R"({"transport":"srt","direction":"listen"})"));
}

TEST(SourcesNetworkInputSettings, AllElevenFieldsRoundTrip) {
  NetworkInputSettings settings = settingsOf(Transport::srt, Direction::internet);
  settings.port = 9001;
  settings.streamKey = " key ";
  settings.url = "srt://host:9000";
  settings.srtStreamID = "id";
  settings.srtPassphrase = "passphrase!";
  settings.latencyMilliseconds = 300;
  settings.timing = NDISourceTiming::network;
  settings.relay = NetworkRelaySettings{NetworkRelayRegion::nuremberg, wellFormedAddress()};
  settings.tallyKey = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  EXPECT_EQ(encoded(settings).size(), 11u);
}

TEST(SourcesNetworkInputSettings, MalformedKeysFailTheRecord) {
  struct Case {
    const char* json;
    Kind kind;
  };
  const Case cases[] = {
      {R"({"direction":"listen"})", Kind::keyNotFound},
      {R"({"transport":"srt"})", Kind::keyNotFound},
      {R"({"transport":"srt","direction":"pull"})", Kind::dataCorrupted},
      {R"({"transport":"SRT","direction":"listen"})", Kind::dataCorrupted},
      {R"({"transport":"srt","direction":1})", Kind::typeMismatch},
      {R"({"transport":"srt","direction":"listen","port":"9000"})", Kind::typeMismatch},
      {R"({"transport":"srt","direction":"listen","timing":"auto"})", Kind::dataCorrupted},
      {R"({"transport":"srt","direction":"internet","relay":{"region":"ams1"}})",
       Kind::dataCorrupted},
      {R"({"transport":"srt","direction":"internet","relay":{"region":"fsn1","address":{}}})",
       Kind::keyNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodingError<NetworkInputSettings>(c.json).kind(), c.kind) << c.json;
  }
}

TEST(SourcesNetworkInputSettings, Problem) {
  using Change = void (*)(NetworkInputSettings&);
  struct Case {
    const char* what;
    Transport transport;
    Direction direction;
    Change change;
    std::optional<std::string> problem;
  };
  const std::string portText = "The port must be between 1024 and 65535.";
  const std::string keyText = "An RTMP input needs a stream key.";
  const std::string srtSchemeText = "The URL must start with srt://.";
  const std::string passphraseText = "An SRT passphrase is 10 to 79 characters.";
  const std::string latencyText = "Latency must be between 50 and 2000 ms.";
  const std::string damagedText =
      "This input's address is damaged. Make a new one with New Address\u2026";
  const auto none = [](NetworkInputSettings&) {};
  const Case cases[] = {
      // Listening.
      {"blank key", Transport::rtmp, Direction::listen,
       [](NetworkInputSettings& s) { s.streamKey = "   "; }, keyText},
      {"port before key", Transport::rtmp, Direction::listen,
       [](NetworkInputSettings& s) {
         s.streamKey = "   ";
         s.port = 1023;
       },
       portText},
      {"highest port", Transport::rtmp, Direction::listen,
       [](NetworkInputSettings& s) {
         s.streamKey = "k";
         s.port = 65535;
       },
       std::nullopt},
      {"port 1024", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.port = 1024; }, std::nullopt},
      {"port 65536", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.port = 65536; }, portText},
      {"SRT needs no stream ID", Transport::srt, Direction::listen, none, std::nullopt},
      {"RTSP listening", Transport::rtsp, Direction::listen, none, "RTSP cannot be listened for."},
      // Connecting.
      {"RTMP pulled, no URL", Transport::rtmp, Direction::connect, none, "RTMP cannot be pulled."},
      {"no URL", Transport::srt, Direction::connect, none, "Enter the stream's URL."},
      {"blank URL", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = " \n"; }, "Enter the stream's URL."},
      {"upper-case scheme, blanks", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = " SRT://host:9000 "; }, std::nullopt},
      {"other scheme", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "rtmp://host/live"; }, srtSchemeText},
      {"host as scheme", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "host:9000"; }, srtSchemeText},
      {"no scheme", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "//host:9000"; }, srtSchemeText},
      {"unparsable", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "srt://host name:9000"; }, srtSchemeText},
      {"bad escape", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "srt://host:9000?streamid=%zz"; }, srtSchemeText},
      {"IPv6 host and query", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "srt://[::1]:9000?streamid=live/cam&latency=1"; },
       std::nullopt},
      {"access control stream ID after #", Transport::srt, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "srt://host:9000?streamid=#!::r=live,m=request"; },
       std::nullopt},
      {"RTSP URL", Transport::rtsp, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "rtsp://user:pw@cam.local:554/stream1"; },
       std::nullopt},
      {"RTSP URL as SRT", Transport::rtsp, Direction::connect,
       [](NetworkInputSettings& s) { s.url = "srt://cam.local"; },
       "The URL must start with rtsp://."},
      // Over the internet.
      {"internet as RTMP", Transport::rtmp, Direction::internet, none,
       "Over the internet is received as SRT."},
      {"no region", Transport::srt, Direction::internet, none, "Choose a region."},
      {"no address", Transport::srt, Direction::internet,
       [](NetworkInputSettings& s) {
         s.relay = NetworkRelaySettings{NetworkRelayRegion::nuremberg, std::nullopt};
       },
       "Get an address in Nuremberg to send to."},
      {"damaged address before latency", Transport::srt, Direction::internet,
       [](NetworkInputSettings& s) {
         NetworkRelayAddress address = wellFormedAddress();
         address.host = "Relay";
         s.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, address};
         s.latencyMilliseconds = 10;
       },
       damagedText},
      {"usable address", Transport::srt, Direction::internet,
       [](NetworkInputSettings& s) {
         s.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, wellFormedAddress()};
       },
       std::nullopt},
      // Common checks.
      {"passphrase of 9", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.srtPassphrase = "123456789"; }, passphraseText},
      {"passphrase of 10 with blanks", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.srtPassphrase = "  1234567890 \n"; }, std::nullopt},
      {"passphrase of ten bytes in five letters", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.srtPassphrase = "\u00e9\u00e9\u00e9\u00e9\u00e9"; },
       std::nullopt},
      {"passphrase of 79", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.srtPassphrase = std::string(79, 'p'); }, std::nullopt},
      {"passphrase of 80", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.srtPassphrase = std::string(80, 'p'); }, passphraseText},
      {"blank passphrase", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.srtPassphrase = "   "; }, std::nullopt},
      {"latency 50", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.latencyMilliseconds = 50; }, std::nullopt},
      {"latency 2000", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.latencyMilliseconds = 2000; }, std::nullopt},
      {"latency 49", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.latencyMilliseconds = 49; }, latencyText},
      {"latency 2001", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) { s.latencyMilliseconds = 2001; }, latencyText},
      {"passphrase before latency", Transport::srt, Direction::listen,
       [](NetworkInputSettings& s) {
         s.srtPassphrase = "short";
         s.latencyMilliseconds = 1;
       },
       passphraseText},
  };
  for (const Case& c : cases) {
    NetworkInputSettings settings = settingsOf(c.transport, c.direction);
    c.change(settings);
    EXPECT_EQ(settings.problem(), c.problem) << c.what;
  }
}

TEST(SourcesNetworkInputSettings, Latencies) {
  struct Case {
    Transport transport;
    Direction direction;
    std::optional<std::int64_t> latency;
    std::int64_t automatic, resolved, playoutWithPhone, playoutWithoutPhone;
  };
  const Case cases[] = {
      {Transport::srt, Direction::listen, std::nullopt, 120, 120, 80, 500},
      {Transport::srt, Direction::listen, 200, 120, 200, 80, 200},
      {Transport::srt, Direction::listen, 40, 120, 40, 40, 40},
      {Transport::srt, Direction::connect, std::nullopt, 500, 500, 500, 500},
      {Transport::srt, Direction::internet, 300, 500, 300, 300, 300},
      {Transport::rtmp, Direction::listen, std::nullopt, 500, 500, 500, 500},
      {Transport::rtsp, Direction::connect, 60, 500, 60, 60, 60},
  };
  for (const Case& c : cases) {
    NetworkInputSettings settings = settingsOf(c.transport, c.direction);
    settings.latencyMilliseconds = c.latency;
    SCOPED_TRACE(encodeJson(settings));
    EXPECT_EQ(settings.automaticLatencyMilliseconds(), c.automatic);
    EXPECT_EQ(settings.resolvedLatencyMilliseconds(), c.resolved);
    EXPECT_EQ(settings.playoutMilliseconds(true), c.playoutWithPhone);
    EXPECT_EQ(settings.playoutMilliseconds(false), c.playoutWithoutPhone);
  }
}

TEST(SourcesNetworkInputSettings, TransportTable) {
  EXPECT_EQ(displayName(Transport::rtmp), "RTMP");
  EXPECT_EQ(displayName(Transport::srt), "SRT");
  EXPECT_EQ(displayName(Transport::rtsp), "RTSP");
  EXPECT_EQ(defaultPort(Transport::rtmp), 1935);
  EXPECT_EQ(defaultPort(Transport::srt), 9000);
  EXPECT_EQ(defaultPort(Transport::rtsp), 554);
  const auto list = [](Transport t) {
    const auto d = directions(t);
    return std::vector<Direction>(d.begin(), d.end());
  };
  EXPECT_EQ(list(Transport::rtmp), std::vector{Direction::listen});
  EXPECT_EQ(list(Transport::srt), (std::vector{Direction::listen, Direction::connect}));
  EXPECT_EQ(list(Transport::rtsp), std::vector{Direction::connect});
}

bool consistsOf(const std::string& text, std::size_t length, std::string_view alphabet) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [&](char c) {
           return alphabet.find(c) != std::string_view::npos;
         });
}

bool isGeneratedKey(const std::optional<std::string>& key) {
  return key && consistsOf(*key, 16, "abcdefghjkmnpqrstuvwxyz23456789");
}

TEST(SourcesNetworkInputSettings, NewInputs) {
  const auto rtmp = NetworkInputSettings::new_(Transport::rtmp);
  EXPECT_EQ(rtmp.direction, Direction::listen);
  EXPECT_TRUE(isGeneratedKey(rtmp.streamKey));
  EXPECT_EQ(rtmp.srtStreamID, std::nullopt);
  EXPECT_EQ(rtmp.problem(), std::nullopt);

  const auto srt = NetworkInputSettings::new_(Transport::srt);
  EXPECT_EQ(srt.direction, Direction::listen);
  EXPECT_TRUE(isGeneratedKey(srt.srtStreamID));
  EXPECT_EQ(srt.streamKey, std::nullopt);
  EXPECT_EQ(srt.port, std::nullopt);

  EXPECT_EQ(NetworkInputSettings::new_(Transport::rtsp),
            settingsOf(Transport::rtsp, Direction::connect));
}

TEST(SourcesNetworkInputSettings, ChoosingTransport) {
  NetworkInputSettings listeningSRT = settingsOf(Transport::srt, Direction::listen);
  listeningSRT.port = 9100;
  listeningSRT.srtStreamID = "cam";
  const auto rtsp = listeningSRT.choosingTransport(Transport::rtsp);
  EXPECT_EQ(rtsp.direction, Direction::connect);
  EXPECT_EQ(rtsp.port, std::nullopt);
  EXPECT_EQ(rtsp.srtStreamID, "cam");
  EXPECT_EQ(rtsp.streamKey, std::nullopt);

  NetworkInputSettings listeningRTMP = settingsOf(Transport::rtmp, Direction::listen);
  listeningRTMP.streamKey = "key";
  listeningRTMP.port = 2000;
  const auto srt = listeningRTMP.choosingTransport(Transport::srt);
  EXPECT_EQ(srt.direction, Direction::listen);
  EXPECT_EQ(srt.port, std::nullopt);
  EXPECT_EQ(srt.streamKey, "key");
  EXPECT_TRUE(isGeneratedKey(srt.srtStreamID));

  // An empty key is replaced, an all-blank one is kept.
  NetworkInputSettings connectingSRT = settingsOf(Transport::srt, Direction::connect);
  connectingSRT.streamKey = "";
  EXPECT_TRUE(isGeneratedKey(connectingSRT.choosingTransport(Transport::rtmp).streamKey));
  connectingSRT.streamKey = "  ";
  const auto rtmp = connectingSRT.choosingTransport(Transport::rtmp);
  EXPECT_EQ(rtmp.streamKey, "  ");
  EXPECT_EQ(rtmp.direction, Direction::listen);

  // Switching an internet input to any transport makes it local again.
  NetworkInputSettings internet = settingsOf(Transport::srt, Direction::internet);
  internet.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, std::nullopt};
  const auto local = internet.choosingTransport(Transport::srt);
  EXPECT_EQ(local.direction, Direction::listen);
  EXPECT_EQ(local.relay, internet.relay);
  EXPECT_TRUE(isGeneratedKey(local.srtStreamID));
}

TEST(SourcesNetworkInputSettings, WithListeningStreamID) {
  NetworkInputSettings listening = settingsOf(Transport::srt, Direction::listen);
  listening.srtStreamID = " \t";
  EXPECT_TRUE(isGeneratedKey(listening.withListeningStreamID().srtStreamID));
  listening.srtStreamID = " cam ";
  EXPECT_EQ(listening.withListeningStreamID(), listening);
  const auto connecting = settingsOf(Transport::srt, Direction::connect);
  EXPECT_EQ(connecting.withListeningStreamID(), connecting);
}

TEST(SourcesNetworkInputSettings, ChoosingInternet) {
  NetworkInputSettings rtmp = settingsOf(Transport::rtmp, Direction::listen);
  rtmp.port = 2000;
  rtmp.streamKey = "k";
  const auto internet = rtmp.choosingInternet(NetworkRelayRegion::nuremberg);
  EXPECT_EQ(internet.transport, Transport::srt);
  EXPECT_EQ(internet.direction, Direction::internet);
  EXPECT_EQ(internet.port, std::nullopt);
  EXPECT_EQ(internet.streamKey, "k");
  EXPECT_EQ(internet.relay, (NetworkRelaySettings{NetworkRelayRegion::nuremberg, std::nullopt}));

  NetworkInputSettings rented = settingsOf(Transport::srt, Direction::listen);
  rented.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, wellFormedAddress()};
  EXPECT_EQ(rented.choosingInternet(NetworkRelayRegion::falkenstein).relay, rented.relay);
}

TEST(SourcesNetworkInputSettings, GeneratedKeys) {
  std::set<std::string> streamKeys;
  for (int i = 0; i < 50; ++i) {
    const std::string key = NetworkInputSettings::generatedStreamKey();
    EXPECT_TRUE(isGeneratedKey(key)) << key;
    streamKeys.insert(key);
    const std::string tally = NetworkInputSettings::generatedTallyKey();
    EXPECT_TRUE(consistsOf(tally, 32, "0123456789abcdef")) << tally;
  }
  EXPECT_EQ(streamKeys.size(), 50u);
}

}  // namespace
}  // namespace sources_network_test
}  // namespace vorlantic

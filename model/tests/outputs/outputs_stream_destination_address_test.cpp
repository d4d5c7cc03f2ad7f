#include <gtest/gtest.h>

#include <sstream>

#include "model/outputs/stream_destination_address.h"

namespace vorlantic {
namespace outputs_stream_destination_address_test {
namespace {

using Sanitizer = StreamAddressSanitizer;

const std::string pathWarning =
    "If the last part of this address is your stream key, move it to the Stream key field "
    "\u2014 anything in the address is saved with the Show.";
const std::string unusableSRT = "This is not an SRT address Vorlantic can use: srt://server:port.";
const std::string srtPath = "An SRT address is only a server and a port; remove the path.";

std::string notTaken(const std::string& names) {
  return "Not taken from the address: " + names +
         ". Set latency below; the rest Vorlantic chooses itself.";
}

std::string modeWarning(const std::string& mode) {
  return "Vorlantic connects to the server as the SRT caller; " + mode + " mode is not supported.";
}

bool isPortWarning(const std::string& text) {
  return text.starts_with("An SRT address needs a port, such as srt://") &&
         text.ends_with(":9000.");
}

StreamAddressInspection inspection(std::string address, std::optional<std::string> key = {},
                                   std::optional<std::string> passphrase = {},
                                   std::optional<std::string> warning = {}) {
  return {std::move(address), std::move(key), std::move(passphrase), std::move(warning)};
}

TEST(OutputsStreamAddressSanitizer, InspectsURLAddresses) {
  struct Case {
    const char* typed;
    StreamAddressInspection expected;
  };
  const Case cases[] = {
      {"rtmp://user:secret@live.example.com/app",
       inspection("rtmp://live.example.com/app", "secret")},
      {"rtmp://user@live.example.com/app", inspection("rtmp://live.example.com/app", "user")},
      // A present but empty password stays when the user is taken.
      {"rtmp://user:@live.example.com/app", inspection("rtmp://:@live.example.com/app", "user")},
      {"  rtmps://live.example.com/app?Key=abc&x=1\n",
       inspection("rtmps://live.example.com/app?x=1", "abc")},
      {"rtmp://live.example.com/app?key=", inspection("rtmp://live.example.com/app?key=")},
      {"rtmp://live.example.com/app?token=one&streamkey=two",
       inspection("rtmp://live.example.com/app", "one")},
      // The authority's credential wins over the query's; both leave the address.
      {"rtmp://u:p@live.example.com/app?auth=q", inspection("rtmp://live.example.com/app", "p")},
      {"rtmp://live.example.com/app/abc123",
       inspection("rtmp://live.example.com/app/abc123", std::nullopt, std::nullopt, pathWarning)},
      {"rtmp://user:pw@live.example.com/app/abc123",
       inspection("rtmp://live.example.com/app/abc123", "pw", std::nullopt, pathWarning)},
      // Empty pieces of the path do not count.
      {"rtmp://live.example.com//app//", inspection("rtmp://live.example.com//app//")},
      {"rtmp://live.example.com//app//k",
       inspection("rtmp://live.example.com//app//k", std::nullopt, std::nullopt, pathWarning)},
      {"rtmp://live.example.com/app", inspection("rtmp://live.example.com/app")},
      {" not a url at all ", inspection("not a url at all")},
      {"", inspection("")},
  };
  for (const Case& c : cases) EXPECT_EQ(Sanitizer::inspect(c.typed), c.expected) << c.typed;
}

TEST(OutputsStreamAddressSanitizer, PercentEncodedCredentialsAreDecoded) {
  const auto result = Sanitizer::inspect("rtmp://live.example.com/app?stream%5Fkey=a%20b");
  EXPECT_EQ(result.extractedKey, "a b");
  EXPECT_EQ(result.address, "rtmp://live.example.com/app");
  // "+" is not a space in a URL's query items.
  EXPECT_EQ(Sanitizer::inspect("rtmp://h/app?key=a+b").extractedKey, "a+b");
}

TEST(OutputsStreamAddressSanitizer, InspectsSRTAddresses) {
  struct Case {
    const char* typed;
    StreamAddressInspection expected;
  };
  const Case cases[] = {
      {"srt://ingest.example.com:9000?streamid=abc&passphrase=0123456789&latency=200&mode=listener",
       inspection("srt://ingest.example.com:9000", "abc", "0123456789",
                  modeWarning("listener") + " " + notTaken("latency"))},
      {"SRT://ingest.example.com:9000?StreamID=abc",
       inspection("SRT://ingest.example.com:9000", std::nullopt, std::nullopt,
                  notTaken("StreamID"))},
      {"srt://h:9000?mode=Caller&srt_streamid=x%2By&streamid=", inspection("srt://h:9000", "x+y")},
      {"srt://h:9000?mode",
       inspection("srt://h:9000", std::nullopt, std::nullopt, modeWarning(""))},
      {"srt://h:9000?a=1&&b&a=2",
       inspection("srt://h:9000", std::nullopt, std::nullopt, notTaken("a, b, a"))},
      {"srt://h:9000/", inspection("srt://h:9000/")},
      {"srt://h:9000/live", inspection("srt://h:9000/live", std::nullopt, std::nullopt, srtPath)},
      {"srt://u:p@h:9000", inspection("srt://h:9000")},
      {"srt://:9000?x=1",
       inspection("srt://:9000", std::nullopt, std::nullopt, notTaken("x") + " " + unusableSRT)},
      {"srt://", inspection("srt://", std::nullopt, std::nullopt, unusableSRT)},
  };
  for (const Case& c : cases) EXPECT_EQ(Sanitizer::inspect(c.typed), c.expected) << c.typed;
}

TEST(OutputsStreamAddressSanitizer, SRTAddressWithoutPortOrWithPath) {
  const auto noPort = Sanitizer::inspect("srt://ingest.example.com");
  ASSERT_TRUE(noPort.warning);
  EXPECT_TRUE(isPortWarning(*noPort.warning)) << *noPort.warning;

  const auto both = Sanitizer::inspect("srt://ingest.example.com/live");
  ASSERT_TRUE(both.warning);
  EXPECT_TRUE(both.warning->ends_with(" " + srtPath)) << *both.warning;
  EXPECT_TRUE(isPortWarning(both.warning->substr(0, both.warning->size() - srtPath.size() - 1)));
}

TEST(OutputsStreamAddressSanitizer, FFmpegDecoding) {
  struct Case {
    const char* value;
    const char* decoded;
  };
  const Case cases[] = {
      {"a%2Bb+c", "a+b c"},
      {"%zz", "%zz"},
      {"x%4", "x%4"},
      {"%", "%"},
      {"%C3%A9", "\u00e9"},
      {"%c3%a9", "\u00e9"},
      // A lone continuation byte and a cut-off sequence are replaced.
      {"a%80b", "a\uFFFDb"},
      {"%E2%82", "\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sanitizer::ffmpegDecoded(c.value), c.decoded) << c.value;
}

TEST(OutputsStreamAddressSanitizer, RedactedForStorage) {
  struct Case {
    const char* address;
    const char* stored;
  };
  const Case cases[] = {
      {"rtmp://user:pw@live.example.com/app?key=abc", "rtmp://live.example.com/app?key=abc"},
      {"rtmp://user@live.example.com/app", "rtmp://live.example.com/app"},
      {"srt://u:p@h:9000?streamid=x", "srt://h:9000?streamid=x"},
      {"rtmp://live.example.com/app/key", "rtmp://live.example.com/app/key"},
      {" rtmp://live.example.com ", " rtmp://live.example.com "},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Sanitizer::redactedForStorage(c.address), c.stored);
}

TEST(OutputsStreamAddressSanitizer, TextFormHidesWhatWasFound) {
  std::ostringstream text;
  text << Sanitizer::inspect("srt://u:pw@h:9000?streamid=topsecret1&passphrase=hushhush12");
  EXPECT_EQ(text.str().find("topsecret1"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("hushhush12"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("key found"), std::string::npos) << text.str();
}

TEST(OutputsStreamAddressSanitizer, CredentialNames) {
  EXPECT_EQ(Sanitizer::credentialQueryNames().size(), 9u);
  EXPECT_TRUE(Sanitizer::credentialQueryNames().contains("stream_key"));
}

}  // namespace
}  // namespace outputs_stream_destination_address_test
}  // namespace vorlantic

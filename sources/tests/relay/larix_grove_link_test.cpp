#include "sources/relay/larix_grove_link.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlantic::larix_grove_link_test {
namespace {

using LarixGroveLink::connection;
using LarixGroveLink::connectionName;

TEST(LarixGroveLink, ConnectionNames) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Stage cam", "Stage cam \u00B7 SRT"}, {"  Stage cam \n", "Stage cam \u00B7 SRT"},
      {"   ", "Vorlantic \u00B7 SRT"},       {"\u00A0\u3000", "Vorlantic \u00B7 SRT"},
      {"", "Vorlantic \u00B7 SRT"},
  };
  for (const auto& c : cases) EXPECT_EQ(connectionName(c.name, "SRT"), c.expected) << c.name;
  const std::string seventy(70, 'x');
  EXPECT_EQ(connectionName(seventy, "relay"), seventy + " \u00B7 relay") << "never cut";
}

TEST(LarixGroveLink, Links) {
  const struct {
    const char* what;
    std::string name;
    std::string url;
    std::optional<std::string> streamID;
    std::optional<std::string> passphrase;
    std::string expected;
  } cases[] = {
      {"SRT with everything", "Cam \u00B7 SRT", "srt://192.168.1.20:9000", "cam7", "pass phrase&1",
       "larix://set/v1?conn[][url]=srt://192.168.1.20:9000&conn[][name]=Cam%20%C2%B7%20SRT&"
       "conn[][overwrite]=on&conn[][srtmode]=c&conn[][srtlatency]=500&conn[][srtstreamid]=cam7&"
       "conn[][srtpass]=pass%20phrase%261"},
      {"SRT without stream ID or passphrase: five pairs", "Cam", "srt://10.0.0.2:9000",
       std::string(), std::nullopt,
       "larix://set/v1?conn[][url]=srt://10.0.0.2:9000&conn[][name]=Cam&conn[][overwrite]=on&"
       "conn[][srtmode]=c&conn[][srtlatency]=500"},
      {"RTMP: three pairs whatever else is given", "Cam", "rtmp://h:1935/id?user=publish&pass=p#x",
       "cam7", "secretsecret",
       "larix://set/v1?conn[][url]=rtmp://h:1935/id%3Fuser%3Dpublish%26pass%3Dp%23x&"
       "conn[][name]=Cam&conn[][overwrite]=on"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(connection(c.name, c.url, c.streamID, c.passphrase), c.expected) << c.what;
}

TEST(LarixGroveLink, TheNameIsCutAtSixtyCharactersNotBytes) {
  const std::string link = [] {
    std::string name(59, 'a');
    name += "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of several code points
    name += "bbbbbbbbbb";
    return connection(name, "rtmp://h/x", std::nullopt, std::nullopt);
  }();
  EXPECT_EQ(link,
            "larix://set/v1?conn[][url]=rtmp://h/x&conn[][name]=" + std::string(59, 'a') +
                "%F0%9F%91%A8%E2%80%8D%F0%9F%91%A9%E2%80%8D%F0%9F%91%A7&conn[][overwrite]=on");
  const std::string seventy(70, 'n');
  EXPECT_EQ(connection(seventy, "rtmp://h/x", std::nullopt, std::nullopt),
            "larix://set/v1?conn[][url]=rtmp://h/x&conn[][name]=" + std::string(60, 'n') +
                "&conn[][overwrite]=on");
}

}  // namespace
}  // namespace vorlantic::larix_grove_link_test

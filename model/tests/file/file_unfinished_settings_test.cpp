#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/file/unfinished_settings.h"

namespace vorlantic {
namespace file_unfinished_settings_test {
namespace {

using Lines = std::vector<std::string>;

ShowDataSource source(std::string name, DataSourceOrigin origin,
                      DataSourceFormat format = {CSVDataFormat{}}) {
  ShowDataSource made;
  made.name = std::move(name);
  made.origin = std::move(origin);
  made.format = std::move(format);
  return made;
}

TEST(UnfinishedSettingsTest, DataSourcesGiveTheFirstProblemEach) {
  const struct {
    ShowDataSource source;
    Lines lines;
  } rows[] = {
      {source("  ", DataSourceOrigin::localFile("")), {"A data source needs a name."}},
      {source(" Scores ", DataSourceOrigin::remote("ftp://example.com/s.csv")),
       {"Scores needs an http or https address."}},
      {source("Scores", DataSourceOrigin::remote(" \t")), {"Scores needs an address to read."}},
      {source("Scores", DataSourceOrigin::localFile(" ")), {"Scores needs a file to read."}},
      // A line break is an address, however bad, not a blank one.
      {source("Scores", DataSourceOrigin::remote("\n")),
       {"Scores needs an http or https address."}},
      {source("Scores", DataSourceOrigin::localFile("/s.json"), {JSONDataFormat{"a..b"}}),
       {"Scores has a rows path that is not written correctly."}},
      {source("Scores", DataSourceOrigin::localFile("/s.json"), {JSONDataFormat{" "}}), {}},
      {source("Scores", DataSourceOrigin::remote("https://example.com/s.csv")), {}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(UnfinishedSettings::dataSources({row.source}), row.lines) << row.source.name;
}

StreamDestination destination(std::string name, StreamDestinationProtocol transport,
                              std::string server, std::string key = "") {
  StreamDestination made;
  made.name = std::move(name);
  made.transport = transport;
  made.serverURL = std::move(server);
  made.streamKey = std::move(key);
  return made;
}

TEST(UnfinishedSettingsTest, EnabledStreamDestinationsGiveTheFirstProblemEach) {
  using P = StreamDestinationProtocol;
  StreamDestination disabled = destination("", P::rtmp, "");
  disabled.isEnabled = false;
  StreamDestination goodSRT = destination("SRT", P::srt, "srt://a.example:9000");
  goodSRT.srtPassphrase = "twelve chars";
  StreamDestination shortPassphrase = goodSRT;
  shortPassphrase.srtPassphrase = "nine char";
  const struct {
    StreamDestination destination;
    Lines lines;
  } rows[] = {
      {disabled, {}},
      {destination(" ", P::rtmp, ""), {"A destination needs a server address."}},
      {destination("Live", P::rtmp, "srt://a.example"),
       {"Live needs an rtmp:// or rtmps:// server address."}},
      {destination("Live", P::srt, "rtmp://a.example"), {"Live needs an srt:// server address."}},
      {destination("Live", P::rtmp, "RTMPS://a.example/app"), {"Live needs a stream key."}},
      {destination("Live", P::rtmp, "rtmps://a.example/app", "key"), {}},
      {goodSRT, {}},
      {shortPassphrase, {"SRT has a passphrase SRT will refuse: it must be 10 to 80 characters."}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(UnfinishedSettings::streamDestinations({row.destination}), row.lines)
        << row.destination.name;

  // A key the keyring holds is not asked for; a key the show holds needs no lookup.
  StreamDestination keyInKeyring = destination("Live", P::rtmp, "rtmp://a.example/app");
  std::vector<Uuid> asked;
  const auto stored = [&](const Uuid& id) {
    asked.push_back(id);
    return id == keyInKeyring.id;
  };
  EXPECT_EQ(UnfinishedSettings::streamDestinations({keyInKeyring}, stored), Lines{});
  StreamDestination other = destination("Other", P::rtmp, "rtmp://a.example/app");
  other.id = Uuid::random();
  EXPECT_EQ(UnfinishedSettings::streamDestinations({other}, stored),
            Lines{"Other needs a stream key."});
  EXPECT_EQ(UnfinishedSettings::streamDestinations(
                {destination("Live", P::rtmp, "rtmps://a.example/app", "key")}, stored),
            Lines{});
  EXPECT_EQ(asked.size(), 2u);

  disabled.isEnabled = true;
  EXPECT_EQ(
      UnfinishedSettings::streamDestinations({disabled, goodSRT, disabled}),
      (Lines{"A destination needs a server address.", "A destination needs a server address."}));
}

TEST(UnfinishedSettingsTest, WebRemote) {
  ShowWebRemoteSettings remote;
  EXPECT_EQ(UnfinishedSettings::webRemote(remote), Lines{});
  remote.isInternetEnabled = true;
  EXPECT_EQ(UnfinishedSettings::webRemote(remote),
            Lines{"The web remote is on over the internet but not reachable. Set a password to "
                  "let remotes connect."});
  remote.password = "secret";
  EXPECT_EQ(UnfinishedSettings::webRemote(remote), Lines{});
  remote.isEnabled = true;
  remote.port = 80;
  EXPECT_EQ(UnfinishedSettings::webRemote(remote),
            Lines{"The web remote is on but not listening. The port must be between 1024 and "
                  "65535."});
}

TEST(UnfinishedSettingsTest, OperatorContentOfADataSource) {
  ShowDataSource fresh;
  EXPECT_FALSE(hasOperatorContent(fresh));
  ShowDataSource csvOptions = fresh;
  csvOptions.format = {CSVDataFormat{CSVDataFormat::Delimiter::tab, false}};
  EXPECT_FALSE(hasOperatorContent(csvOptions));
  ShowDataSource polled = fresh;
  polled.refresh = DataSourceRefreshPolicy::poll(5);
  EXPECT_TRUE(hasOperatorContent(polled));
  ShowDataSource watched = fresh;
  watched.refresh = DataSourceRefreshPolicy::watchFile();
  EXPECT_TRUE(hasOperatorContent(watched));
  ShowDataSource keyed = fresh;
  keyed.keyField = "";
  EXPECT_TRUE(hasOperatorContent(keyed));
  ShowDataSource rows = fresh;
  rows.format = {JSONDataFormat{"items"}};
  EXPECT_TRUE(hasOperatorContent(rows));
  ShowDataSource typed = fresh;
  typed.origin = DataSourceOrigin::remote("h");
  EXPECT_TRUE(hasOperatorContent(typed));
}

TEST(UnfinishedSettingsTest, DisplayName) {
  EXPECT_EQ(UnfinishedSettings::displayName(" \nScores\t", "A data source"), "Scores");
  EXPECT_EQ(UnfinishedSettings::displayName("\n", "A data source"), "A data source");
}

}  // namespace
}  // namespace file_unfinished_settings_test
}  // namespace vorlantic

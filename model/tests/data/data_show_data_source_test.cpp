#include "model/data/show_data_source.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace data_show_data_source_test {
namespace {

using Json = nlohmann::json;
using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;

const Uuid sourceID = *Uuid::parse("6A1B2C3D-0000-4000-8000-000000000001");

Json sourceJson() {
  return {{"id", sourceID.string()},
          {"name", "Scores"},
          {"origin", {{"localFile", {{"path", "data/scores.csv"}}}}},
          {"format", {{"csv", {{"_0", {{"delimiter", "semicolon"}, {"hasHeaderRow", false}}}}}}},
          {"refresh", {{"poll", {{"seconds", 30}}}}},
          {"keyField", "team"}};
}

ShowDataSource source() {
  return {sourceID,
          "Scores",
          DataSourceOrigin::localFile("data/scores.csv"),
          {CSVDataFormat{CSVDataFormat::Delimiter::semicolon, false}},
          DataSourceRefreshPolicy::poll(30),
          "team"};
}

TEST(ShowDataSource, Coding) {
  EXPECT_EQ(decoded<ShowDataSource>(sourceJson()), source());
  EXPECT_EQ(encoded(source()), sourceJson());

  ShowDataSource remote = source();
  remote.origin = DataSourceOrigin::remote(" HTTPS://example.com/sheet?x=1");
  remote.format = {JSONDataFormat{"groups[0].players"}};
  remote.refresh = DataSourceRefreshPolicy::watchFile();
  remote.keyField = std::nullopt;
  const Json json = encoded(remote);
  EXPECT_EQ(json["origin"], Json({{"remote", {{"urlAddress", " HTTPS://example.com/sheet?x=1"}}}}));
  EXPECT_EQ(json["format"], Json({{"json", {{"_0", {{"rowsPath", "groups[0].players"}}}}}}));
  EXPECT_EQ(json["refresh"], Json({{"watchFile", Json::object()}}));
  EXPECT_FALSE(json.contains("keyField"));
  EXPECT_EQ(decoded<ShowDataSource>(json), remote);
}

TEST(ShowDataSource, MissingKeysWithDefaults) {
  Json json = sourceJson();
  json.erase("refresh");
  json.erase("keyField");
  json["unknown"] = 1;
  const ShowDataSource read = decoded<ShowDataSource>(json);
  EXPECT_EQ(read.refresh, DataSourceRefreshPolicy::manual());
  EXPECT_FALSE(read.keyField);
  EXPECT_EQ(encoded(read)["refresh"], Json({{"manual", Json::object()}}));
  EXPECT_FALSE(encoded(read).contains("keyField"));

  json["keyField"] = "";
  EXPECT_EQ(decoded<ShowDataSource>(json).keyField, std::optional<std::string>(""));
  EXPECT_EQ(encoded(decoded<ShowDataSource>(json))["keyField"], "");

  json["refresh"] = nullptr;
  EXPECT_EQ(decoded<ShowDataSource>(json).refresh, DataSourceRefreshPolicy::manual());
}

TEST(ShowDataSource, FormatTolerances) {
  EXPECT_EQ(decoded<DataSourceFormat>(Json({{"csv", {{"_0", Json::object()}}}})),
            (DataSourceFormat{CSVDataFormat{CSVDataFormat::Delimiter::comma, true}}));
  EXPECT_EQ(decoded<DataSourceFormat>(Json({{"json", {{"_0", Json::object()}}}})),
            (DataSourceFormat{JSONDataFormat{""}}));
  for (CSVDataFormat::Delimiter delimiter : CSVDataFormat::allDelimiters) {
    const DataSourceFormat format{CSVDataFormat{delimiter, true}};
    EXPECT_EQ(testsupport::roundTripped(format), format);
  }
  EXPECT_EQ(encoded(DataSourceFormat{CSVDataFormat{CSVDataFormat::Delimiter::tab, true}}),
            Json({{"csv", {{"_0", {{"delimiter", "tab"}, {"hasHeaderRow", true}}}}}}));
  EXPECT_EQ(encoded(DataSourceFormat{JSONDataFormat{}}),
            Json({{"json", {{"_0", {{"rowsPath", ""}}}}}}));
  // The poll interval is read as stored; the show's rules judge it.
  EXPECT_EQ(decoded<DataSourceRefreshPolicy>(Json({{"poll", {{"seconds", 0}}}})),
            DataSourceRefreshPolicy::poll(0));
  EXPECT_EQ(decoded<DataSourceRefreshPolicy>(Json({{"manual", Json::object()}, {"x", 1}})),
            DataSourceRefreshPolicy::manual());
}

TEST(ShowDataSource, DecodingFailures) {
  const std::string oneKey = "Invalid number of keys found, expected one.";
  struct Case {
    const char* key;
    Json value;      // null: the key is removed
    bool caseCount;  // fails for the number of case keys
  };
  const Case cases[] = {
      {"id", nullptr, false},
      {"name", nullptr, false},
      {"origin", nullptr, false},
      {"format", nullptr, false},
      {"id", "not a uuid", false},
      {"name", 3, false},
      {"keyField", 3, false},
      {"origin", {{"localFile", {{"path", "a"}}}, {"remote", {{"urlAddress", "b"}}}}, true},
      {"origin", {{"file", {{"path", "a"}}}}, true},
      {"origin", {{"localFile", Json::object()}}, false},
      {"origin", {{"remote", {{"url", "b"}}}}, false},
      {"origin", {{"localFile", "a"}}, false},
      {"format", {{"csv", Json::object()}}, false},
      {"format", {{"csv", {{"_0", {{"delimiter", "pipe"}}}}}}, false},
      {"format", {{"csv", {{"_0", {{"hasHeaderRow", "yes"}}}}}}, false},
      {"format", {{"json", {{"_0", {{"rowsPath", 4}}}}}}, false},
      {"format", {{"csv", {{"_0", {}}}}, {"json", {{"_0", {}}}}}, true},
      {"refresh", Json::object(), true},
      {"refresh", {{"poll", Json::object()}}, false},
      {"refresh", {{"poll", {{"seconds", 1.5}}}}, false},
      {"refresh", "manual", false},
  };
  for (const Case& c : cases) {
    Json json = sourceJson();
    if (c.value.is_null())
      json.erase(c.key);
    else
      json[c.key] = c.value;
    const auto error = decodingFailure<ShowDataSource>(json);
    ASSERT_TRUE(error) << json;
    if (c.caseCount) {
      EXPECT_EQ(error->kind(), DecodingError::Kind::typeMismatch) << json;
      EXPECT_EQ(error->debugDescription(), oneKey) << json;
    }
  }
}

TEST(ShowDataSource, Equality) {
  ShowDataSource other = source();
  other.refresh = DataSourceRefreshPolicy::poll(31);
  EXPECT_NE(other, source());
  EXPECT_NE(DataSourceRefreshPolicy::manual(), DataSourceRefreshPolicy::watchFile());
  other = source();
  other.keyField = std::nullopt;
  EXPECT_NE(other, source());
  EXPECT_NE(DataSourceOrigin::localFile("a"), DataSourceOrigin::remote("a"));
  EXPECT_NE((DataSourceFormat{CSVDataFormat{CSVDataFormat::Delimiter::comma, true}}),
            (DataSourceFormat{CSVDataFormat{CSVDataFormat::Delimiter::comma, false}}));
}

TEST(DataSourceOrigin, IsValid) {
  struct Case {
    DataSourceOrigin origin;
    bool valid;
  };
  const Case cases[] = {
      {DataSourceOrigin::localFile("/tmp/a.csv"), true},
      {DataSourceOrigin::localFile(" \n\t "), false},
      {DataSourceOrigin::localFile(""), false},
      {DataSourceOrigin::localFile("\u2003a\u2003"), true},
      {DataSourceOrigin::remote("https://docs.google.com/spreadsheets/d/x/edit#gid=0"), true},
      {DataSourceOrigin::remote("http://example.com"), true},
      {DataSourceOrigin::remote("HTTPS://example.com/a.json"), true},
      {DataSourceOrigin::remote("HtTp://10.0.0.2:8080/rows"), true},
      {DataSourceOrigin::remote("ftp://example.com/a.csv"), false},
      {DataSourceOrigin::remote("http:///a.csv"), false},
      {DataSourceOrigin::remote("http:a.csv"), false},
      {DataSourceOrigin::remote(" http://example.com"), false},
      {DataSourceOrigin::remote("example.com/a.csv"), false},
      {DataSourceOrigin::remote(""), false},
      {DataSourceOrigin::remote("file:///tmp/a.csv"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.origin.isValid(), c.valid) << encoded(c.origin);
}

}  // namespace
}  // namespace data_show_data_source_test
}  // namespace vorlantic

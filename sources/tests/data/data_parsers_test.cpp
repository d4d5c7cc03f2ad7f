#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "sources/data/csv_data_parser.h"
#include "sources/data/data_text_decoding.h"
#include "sources/data/json_data_parser.h"

namespace vorlantic {
namespace data_parsers_test {
namespace {

using Fields = std::vector<std::string>;
using Delimiter = CSVDataFormat::Delimiter;

DataRow textRow(std::initializer_list<std::pair<const char*, const char*>> values) {
  DataRow row;
  for (const auto& [name, text] : values) row.values[name] = DataValue::text(text);
  return row;
}

CSVDataFormat csv(Delimiter delimiter = Delimiter::comma, bool header = true) {
  return {delimiter, header};
}

TEST(CSVDataParserTest, EdgeCases) {
  const struct {
    const char* name;
    std::string text;
    CSVDataFormat format;
    DataTable table;
  } rows[] = {
      {"only line breaks", "\n\r\n\r", csv(), DataTable::empty()},
      {"only a byte order mark", "\xEF\xBB\xBF", csv(), DataTable::empty()},
      {"header without data", "a,b\n", csv(), {{"a", "b"}, {}}},
      {"byte order mark before the header",
       "\xEF\xBB\xBFName\nx",
       csv(),
       {{"Name"}, {textRow({{"Name", "x"}})}}},
      {"other delimiter is text",
       "a;b",
       csv(Delimiter::comma, false),
       {{"Column 1"}, {textRow({{"Column 1", "a;b"}})}}},
      {"semicolons",
       "a;b\n1;2",
       csv(Delimiter::semicolon),
       {{"a", "b"}, {textRow({{"a", "1"}, {"b", "2"}})}}},
      {"tabs",
       "a\tb\n1\t2",
       csv(Delimiter::tab),
       {{"a", "b"}, {textRow({{"a", "1"}, {"b", "2"}})}}},
      {"last line without a break", "h\nx", csv(), {{"h"}, {textRow({{"h", "x"}})}}},
      {"trailing break adds nothing", "h\nx\n", csv(), {{"h"}, {textRow({{"h", "x"}})}}},
      {"a lone comma is two empty fields",
       ",",
       csv(Delimiter::comma, false),
       {{"Column 1", "Column 2"}, {textRow({{"Column 1", ""}, {"Column 2", ""}})}}},
      {"CR, LF and CR LF end records",
       "a\rb\nc\r\nd",
       csv(Delimiter::comma, false),
       {{"Column 1"},
        {textRow({{"Column 1", "a"}}), textRow({{"Column 1", "b"}}), textRow({{"Column 1", "c"}}),
         textRow({{"Column 1", "d"}})}}},
      {"breaks inside quotes become LF",
       "\"1\r2\n3\r\n4\"",
       csv(Delimiter::comma, false),
       {{"Column 1"}, {textRow({{"Column 1", "1\n2\n3\n4"}})}}},
      {"quote after a space is text",
       " \"a\",b",
       csv(Delimiter::comma, false),
       {{"Column 1", "Column 2"}, {textRow({{"Column 1", " \"a\""}, {"Column 2", "b"}})}}},
      {"doubled quotes and text after the close",
       "\"a\"\"b\"cd",
       csv(Delimiter::comma, false),
       {{"Column 1"}, {textRow({{"Column 1", "a\"bcd"}})}}},
      {"unmatched quote takes the rest",
       "\"a,b\nc",
       csv(Delimiter::comma, false),
       {{"Column 1"}, {textRow({{"Column 1", "a,b\nc"}})}}},
      {"empty quoted line is dropped", "h\n\"\"\nx", csv(), {{"h"}, {textRow({{"h", "x"}})}}},
      {"header names are made unique",
       "Name, Name ,,Score,Score,Score\n",
       csv(),
       {{"Name", "Name 2", "Column 3", "Score", "Score 2", "Score 3"}, {}}},
      {"ragged records without header",
       "a,b\n1,2,3,4",
       csv(Delimiter::comma, false),
       {{"Column 1", "Column 2", "Column 3", "Column 4"},
        {textRow({{"Column 1", "a"}, {"Column 2", "b"}}),
         textRow({{"Column 1", "1"}, {"Column 2", "2"}, {"Column 3", "3"}, {"Column 4", "4"}})}}},
      {"wider record adds a column",
       "x,y\n1,2,3",
       csv(),
       {{"x", "y", "Column 3"}, {textRow({{"x", "1"}, {"y", "2"}, {"Column 3", "3"}})}}},
      {"a header already named like the extra column",
       "Column 2,b\n1,2,3",
       csv(),
       {{"Column 2", "b", "Column 3"},
        {textRow({{"Column 2", "1"}, {"b", "2"}, {"Column 3", "3"}})}}},
      {"a later position wins a shared name",
       "Column 3,b\n1,2,3",
       csv(),
       {{"Column 3", "b"}, {textRow({{"Column 3", "3"}, {"b", "2"}})}}},
      {"values keep their spaces", "h\n a ", csv(), {{"h"}, {textRow({{"h", " a "}})}}},
      {"multibyte text",
       "n\nJos\xC3\xA9 \xF0\x9F\x98\x80",
       csv(),
       {{"n"}, {textRow({{"n", "Jos\xC3\xA9 \xF0\x9F\x98\x80"}})}}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(CSVDataParser::parse(row.text, row.format), row.table) << row.name;
}

std::string lines(std::size_t count, const char* line = "x") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += std::string(line) + "\n";
  return text;
}

TEST(CSVDataParserTest, RecordLimitCountsTheHeader) {
  EXPECT_EQ(CSVDataParser::parse(lines(10'000), csv()).rows.size(), 9'999u);
  // Blank lines are dropped before they count.
  EXPECT_EQ(CSVDataParser::parse(lines(10'000) + "\n\n\n", csv()).rows.size(), 9'999u);
  try {
    CSVDataParser::parse(lines(10'001), csv());
    FAIL() << "read 10,001 records";
  } catch (const DataSourceBudgetError& error) {
    EXPECT_EQ(error, DataSourceBudgetError::tooManyRows(10000));
  }
}

TEST(CSVDataParserTest, FieldLimitCountsBlankLinesAndHeaders) {
  // 100,000 fields in 10 records of 10,000 fields read; one blank line more is field 100,001.
  std::string wide;
  for (int record = 0; record < 10; ++record) {
    for (int field = 0; field < 9'999; ++field) wide += "a,";
    wide += "a\n";
  }
  EXPECT_EQ(CSVDataParser::parse(wide, csv()).rows.size(), 9u);
  try {
    CSVDataParser::parse(wide + "\n", csv());
    FAIL() << "read 100,001 fields";
  } catch (const DataSourceBudgetError& error) {
    EXPECT_EQ(error, DataSourceBudgetError::tooManyCells(100000));
  }
}

TEST(CSVDataParserTest, CancellationIsSeen) {
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(CSVDataParser::parse("a", csv(), source.get_token()), CancellationError);
}

DataTable json(const std::string& text, const std::string& rowsPath = "") {
  return JSONDataParser::parse(text, JSONDataFormat{rowsPath});
}

std::string jsonFailure(const std::string& text, const std::string& rowsPath = "") {
  try {
    json(text, rowsPath);
  } catch (const Error& error) {
    return error.description();
  }
  return "(read)";
}

TEST(JSONDataParserTest, Failures) {
  const struct {
    std::string text;
    std::string rowsPath;
    std::string description;
  } rows[] = {
      {"", "", "The response is not valid JSON."},
      {"\x01\x02", "", "The response is not valid JSON."},
      {"[1e999]", "", "The response is not valid JSON."},
      {"[\"\\ud800\"]", "", "The response is not valid JSON."},
      {"{\"a\":1}", "",
       "The document is not a list of rows. Set a rows path to the list inside it."},
      {"{\"items\":{}}", "items", "items is not a list of rows."},
      {"{\"groups\":[1,2,3,4,5]}", "groups[5].players", "Nothing was found at groups[5].players."},
      {"{\"a\":{\"b\":[]}}", "a..b", "Nothing was found at a..b."},
      {"[1]", "x", "Nothing was found at x."},
      {"{\"a\":[1]}", "a.b", "Nothing was found at a.b."},
  };
  for (const auto& row : rows)
    EXPECT_EQ(jsonFailure(row.text, row.rowsPath), row.description) << row.text;
}

TEST(JSONDataParserTest, RowsAndFields) {
  EXPECT_EQ(json("[]"), DataTable::empty());
  EXPECT_EQ(json("[\"a\",\"b\",\"c\"]"),
            (DataTable{{"value"},
                       {textRow({{"value", "a"}}), textRow({{"value", "b"}}),
                        textRow({{"value", "c"}})}}));

  DataRow first;
  first.values["b"] = DataValue::number(1);
  DataRow second;
  second.values["a"] = DataValue::boolean(true);
  second.values["b"] = DataValue::absent();
  EXPECT_EQ(json("[{\"b\":1},{\"a\":true,\"b\":null}]"), (DataTable{{"a", "b"}, {first, second}}));

  DataRow nested;
  nested.values["name"] = DataValue::text("Ann");
  nested.values["stats.goals"] = DataValue::number(3);
  nested.values["tags[0]"] = DataValue::text("x");
  nested.values["tags[1]"] = DataValue::number(1.5);
  EXPECT_EQ(
      json("{\"r\":{\"items\":[{\"name\":\"Ann\",\"stats\":{\"goals\":3},\"tags\":[\"x\",1.5],"
           "\"empty\":{},\"none\":[]}]}}",
           "r.items"),
      (DataTable{{"name", "stats.goals", "tags[0]", "tags[1]"}, {nested}}));

  DataRow array;
  array.values["[0]"] = DataValue::number(1);
  array.values["[1]"] = DataValue::boolean(false);
  EXPECT_EQ(json("[[1,false]]"), (DataTable{{"[0]", "[1]"}, {array}}));

  // Sorted by code point: upper case first, a.b before a[0].
  EXPECT_EQ(json("[{\"a\":[1],\"b\":1,\"B\":1,\"a.b\":1}]").fields,
            (Fields{"B", "a.b", "a[0]", "b"}));
  // Two paths that read the same give one field.
  EXPECT_EQ(json("[{\"a.b\":1,\"a\":{\"b\":2}}]").fields, (Fields{"a.b"}));
  // Integers and fractions are both numbers; true is never a number.
  EXPECT_EQ(json("[1,1.0,true]").rows[1].values.at("value"), DataValue::number(1));
  EXPECT_EQ(json("[1,1.0,true]").rows[0].values.at("value"), DataValue::number(1));
  EXPECT_EQ(json("[1,1.0,true]").rows[2].values.at("value"), DataValue::boolean(true));
  // The last of duplicate keys is kept.
  EXPECT_EQ(json("[{\"a\":1,\"a\":2}]").rows[0].values.at("a"), DataValue::number(2));
}

std::string nestedArray(std::size_t depth) {
  return "[" + std::string(depth, '[') + "1" + std::string(depth, ']') + "]";
}

TEST(JSONDataParserTest, Limits) {
  // A scalar 64 steps below its row element is stored; 65 steps is too deep.
  EXPECT_EQ(json(nestedArray(64)).rows.size(), 1u);
  EXPECT_EQ(jsonFailure(nestedArray(65)),
            "The document nests more than 64 levels deep, so it was not loaded.");
  // A very deep document fails in the flatten, not in the reader.
  EXPECT_EQ(jsonFailure(nestedArray(100'000)),
            "The document nests more than 64 levels deep, so it was not loaded.");

  std::string rows = "[";
  for (int i = 0; i < 10'000; ++i) rows += i ? ",1" : "1";
  EXPECT_EQ(json(rows + "]").rows.size(), 10'000u);
  EXPECT_EQ(jsonFailure(rows + ",1]"), "The feed has more than 10000 rows, so it was not loaded.");

  // 10 rows of 10,000 values is the cell budget exactly; one more value is over it.
  std::string cells;
  const auto row = [](int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += i ? ",0" : "0";
    return text + "]";
  };
  cells = "[";
  for (int r = 0; r < 10; ++r) cells += (r ? "," : "") + row(10'000);
  EXPECT_EQ(json(cells + "]").rows.size(), 10u);
  EXPECT_EQ(jsonFailure(cells + ",0]"),
            "The feed has more than 100000 values, so it was not loaded.");

  // Empty containers count as structure but hold no value.
  std::string structure = "[";
  for (int r = 0; r < 10; ++r) {
    structure += r ? ",[" : "[";
    for (int i = 0; i < 39'999; ++i) structure += i ? ",[]" : "[]";
    structure += "]";
  }
  EXPECT_EQ(json(structure + "]").rows.size(), 10u);
  EXPECT_EQ(jsonFailure(structure + ",1]"),
            "The feed nests more than 400000 items, so it was not loaded.");
}

TEST(JSONDataParserTest, WideTextWithByteOrderMark) {
  const std::string utf16le("\xFF\xFE[\0\"\0\xE9\0\"\0]\0", 12);
  EXPECT_EQ(json(utf16le).rows.at(0).values.at("value"), DataValue::text("\xC3\xA9"));
  const std::string utf32be("\0\0\xFE\xFF\0\0\0[\0\0\0\x31\0\0\0]", 16);
  EXPECT_EQ(json(utf32be).rows.at(0).values.at("value"), DataValue::number(1));
  EXPECT_EQ(json("\xEF\xBB\xBF[1]").rows.size(), 1u);
}

TEST(DataTextDecodingTest, UTF8ThenUTF16WithMarkThenLatin1) {
  using DataTextDecoding::decodeText;
  EXPECT_EQ(decodeText("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(decodeText(std::string("\xFF\xFE"
                                   "a\0\xE9\0",
                                   6)),
            "a\xC3\xA9");
  EXPECT_EQ(decodeText(std::string("\xFE\xFF\0a", 4)), "a");
  // UTF-16 without a mark, or with a lone surrogate, is read as Latin-1.
  EXPECT_EQ(decodeText(std::string("a\0", 2)), std::string("a\0", 2));
  EXPECT_EQ(decodeText(std::string("\xFF\xFE\x00\xD8", 4)),
            std::string("\xC3\xBF\xC3\xBE\x00\xC3\x98", 7));
  EXPECT_EQ(decodeText("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace data_parsers_test
}  // namespace vorlantic

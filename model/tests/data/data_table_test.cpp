#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/data/data_table.h"

namespace vorlantic {
namespace data_table_test {
namespace {

// Sets the numeric locale for one test and puts the environment back after it.
class NumericLocale {
 public:
  explicit NumericLocale(const char* lang) {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    if (lang != nullptr) setenv("LANG", lang, 1);
  }
  ~NumericLocale() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DataTableTest, DisplayTexts) {
  NumericLocale locale("en_US.UTF-8");
  const struct {
    DataValue value;
    const char* shown;
  } rows[] = {
      {DataValue::text(" a "), " a "},
      {DataValue::number(3), "3"},
      {DataValue::number(12.0), "12"},
      {DataValue::number(2.5), "2.5"},
      {DataValue::number(1.0 / 3.0), "0.333333"},
      {DataValue::number(1234567.5), "1234567.5"},
      {DataValue::number(-0.0000004), "-0"},
      {DataValue::boolean(true), "true"},
      {DataValue::boolean(false), "false"},
      {DataValue::absent(), ""},
  };
  for (const auto& row : rows) EXPECT_EQ(row.value.displayText(), row.shown) << row.shown;
}

TEST(DataTableTest, NumbersFollowTheLocaleAsItChanges) {
  NumericLocale locale("de_DE.UTF-8");
  EXPECT_EQ(DataValue::number(2.5).displayText(), "2,5");
  EXPECT_EQ(DataValue::number(1234567).displayText(), "1234567");
  setenv("LC_NUMERIC", "en_GB.UTF-8", 1);
  EXPECT_EQ(DataValue::number(2.5).displayText(), "2.5");
  setenv("LC_ALL", "C", 1);  // C counts as English, not as a locale without grouping rules
  EXPECT_EQ(DataValue::number(2.5).displayText(), "2.5");
}

TEST(DataTableTest, UnsetLocaleIsEnglish) {
  NumericLocale locale(nullptr);
  EXPECT_EQ(DataValue::number(0.5).displayText(), "0.5");
}

TEST(DataTableTest, IndexOfRowByKey) {
  NumericLocale locale("en_US.UTF-8");
  DataTable table;
  table.fields = {"k"};
  table.rows = {
      DataRow{{{"k", DataValue::text("x")}}}, DataRow{{{"k", DataValue::number(2)}}}, DataRow{},
      DataRow{{{"k", DataValue::text("caf\xC3\xA9")}}},  // precomposed é
  };
  EXPECT_EQ(table.indexOfRow("x", "k"), 0u);
  EXPECT_EQ(table.indexOfRow("2", "k"), 1u);
  EXPECT_EQ(table.indexOfRow("2.0", "k"), std::nullopt);
  EXPECT_EQ(table.indexOfRow("", "k"), 2u);              // the row that lacks the field
  EXPECT_EQ(table.indexOfRow("cafe\xCC\x81", "k"), 3u);  // e with a combining accent
  EXPECT_EQ(table.indexOfRow("X", "k"), std::nullopt);
  EXPECT_EQ(table.indexOfRow(" x", "k"), std::nullopt);
  EXPECT_EQ(DataTable::empty().indexOfRow("", "k"), std::nullopt);

  DataTable absentFirst;
  absentFirst.rows = {DataRow{{{"k", DataValue::text("a")}}},
                      DataRow{{{"k", DataValue::absent()}}}};
  EXPECT_EQ(absentFirst.indexOfRow("", "k"), 1u);
}

TEST(DataTableTest, BudgetDescriptions) {
  EXPECT_EQ(DataSourceBudgetError::tooManyBytes().description(),
            "The feed is larger than 8 MB, so it was not read.");
  EXPECT_EQ(DataSourceBudgetError::tooManyBytes(10'000'000).description(),
            "The feed is larger than 9 MB, so it was not read.");
  EXPECT_EQ(DataSourceBudgetError::tooManyRows().description(),
            "The feed has more than 10000 rows, so it was not loaded.");
  EXPECT_EQ(DataSourceBudgetError::tooManyCells().description(),
            "The feed has more than 100000 values, so it was not loaded.");
  EXPECT_EQ(DataSourceBudgetError::tooMuchStructure().description(),
            "The feed nests more than 400000 items, so it was not loaded.");
  EXPECT_EQ(DataSourceBudgetError::tooManyRows(), DataSourceBudgetError::tooManyRows(10000));
  EXPECT_FALSE(DataSourceBudgetError::tooManyRows(1) == DataSourceBudgetError::tooManyCells(1));
}

TEST(DataTableTest, Equality) {
  EXPECT_EQ(DataValue::absent(), DataValue::absent());
  EXPECT_NE(DataValue::number(1), DataValue::text("1"));
  EXPECT_NE(DataValue::number(std::nan("")), DataValue::number(std::nan("")));
  DataTable a{{"x", "y"}, {}};
  DataTable b{{"y", "x"}, {}};
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace data_table_test
}  // namespace vorlantic

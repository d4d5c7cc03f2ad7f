#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/data/data_field_path.h"

namespace vorlantic {
namespace data_field_path_test {
namespace {

using Component = DataFieldPath::Component;
using Path = std::vector<Component>;

Component name(std::string text) { return Component::name(std::move(text)); }
Component index(std::int64_t position) { return Component::index(position); }

TEST(DataFieldPathTest, ValidPaths) {
  const struct {
    const char* text;
    Path path;
  } rows[] = {
      {"", {}},
      {" \t ", {}},
      {"items", {name("items")}},
      {"  items\t", {name("items")}},
      {"rundown.items", {name("rundown"), name("items")}},
      {"groups[0].players", {name("groups"), index(0), name("players")}},
      {"[2]", {index(2)}},
      {"a[1][2]", {name("a"), index(1), index(2)}},
      {"a. b", {name("a"), name(" b")}},
      {"a[007]", {name("a"), index(7)}},
      {"a[9223372036854775807]", {name("a"), index(9223372036854775807)}},
  };
  for (const auto& row : rows) EXPECT_EQ(DataFieldPath::parse(row.text), row.path) << row.text;
}

TEST(DataFieldPathTest, InvalidPaths) {
  for (const char* text : {"a..b", ".a", "a.", "a.[0]", "a[]", "a[x]", "a[1", "a]", "a[1]b",
                           "a[-1]", "a[ 1]", "a[9223372036854775808]"})
    EXPECT_EQ(DataFieldPath::parse(text), std::nullopt) << text;
}

TEST(DataFieldPathTest, TextForm) {
  EXPECT_EQ(DataFieldPath::text({name("a"), index(2), name("b")}), "a[2].b");
  EXPECT_EQ(DataFieldPath::text({index(0), name("x")}), "[0].x");
  EXPECT_EQ(DataFieldPath::text({}), "");
}

}  // namespace
}  // namespace data_field_path_test
}  // namespace vorlantic

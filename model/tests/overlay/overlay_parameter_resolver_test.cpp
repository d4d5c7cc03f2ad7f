#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "model/overlay/overlay_parameter_resolver.h"

namespace vorlantic {
namespace overlay_parameter_resolver_test {
namespace {

using Value = OverlayParameterValue;
using Resolver = OverlayParameterResolver;

// The user's locale and ICU's default zone for one test, put back after it.
class Surroundings {
 public:
  Surroundings(const char* lang, const char* zone) : zone_(icu::TimeZone::createDefault()) {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    setenv("LANG", lang, 1);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
  }
  ~Surroundings() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
    icu::TimeZone::adoptDefault(zone_.release());
  }

 private:
  std::unique_ptr<icu::TimeZone> zone_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

DataValueFormat numberFormat(std::int64_t decimals, bool groups) {
  return {DataValueFormat::Number{decimals, groups}};
}
DataValueFormat dateFormat(std::string input, std::string output) {
  return {DataValueFormat::Date{std::move(input), std::move(output)}};
}

std::optional<Value> coerce(const DataValue& data, const Value& matching,
                            std::optional<DataValueFormat> format = std::nullopt) {
  return Resolver::coerce(data, format, matching);
}

TEST(OverlayParameterResolverTest, CoercionByKind) {
  Surroundings surroundings("en_US.UTF-8", "UTC");
  const Value number = Value::number(7);
  const Value text = Value::text("t");
  const Value boolean = Value::boolean(false);
  const Value colour = Value::color("#000000");
  const Value image = Value::image(std::nullopt);
  const struct {
    const char* name;
    DataValue data;
    Value matching;
    std::optional<Value> result;
  } rows[] = {
      {"spaced number text", DataValue::text(" 42.5\t"), number, Value::number(42.5)},
      {"comma decimal", DataValue::text("42,5"), number, std::nullopt},
      {"exponent", DataValue::text("1e3"), number, Value::number(1000)},
      {"plus sign", DataValue::text("+2"), number, Value::number(2)},
      {"inf", DataValue::text("inf"), number, std::nullopt},
      {"nan", DataValue::text("nan"), number, std::nullopt},
      {"out of range", DataValue::text("1e999"), number, std::nullopt},
      {"trailing line break", DataValue::text("3\n"), number, std::nullopt},
      {"no-break space trimmed",
       DataValue::text("\xC2\xA0"
                       "3"),
       number, Value::number(3)},
      {"boolean as number", DataValue::boolean(true), number, Value::number(1)},
      {"absent", DataValue::absent(), number, std::nullopt},
      {"Yes", DataValue::text("Yes"), boolean, Value::boolean(true)},
      {"ON", DataValue::text(" ON "), boolean, Value::boolean(true)},
      {"1", DataValue::text("1"), boolean, Value::boolean(true)},
      {"off", DataValue::text("off"), boolean, Value::boolean(false)},
      {"N", DataValue::text("N"), boolean, Value::boolean(false)},
      {"0", DataValue::text("0"), boolean, Value::boolean(false)},
      {"maybe", DataValue::text("maybe"), boolean, std::nullopt},
      {"zero", DataValue::number(0), boolean, Value::boolean(false)},
      {"minus zero", DataValue::number(-0.0), boolean, Value::boolean(false)},
      {"two", DataValue::number(2), boolean, Value::boolean(true)},
      {"NaN is true", DataValue::number(std::nan("")), boolean, Value::boolean(true)},
      {"number as text", DataValue::number(3.0), text, Value::text("3")},
      {"boolean as text", DataValue::boolean(true), text, Value::text("true")},
      {"spaces only", DataValue::text("   "), text, std::nullopt},
      {"spaced text trimmed", DataValue::text(" Ann "), text, Value::text("Ann")},
      {"not a colour", DataValue::text("red"), colour, std::nullopt},
      {"image path trimmed", DataValue::text(" /logos/a.png "), image,
       Value::image("/logos/a.png")},
      {"empty image", DataValue::text(" "), image, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(coerce(row.data, row.matching), row.result) << row.name;
  // A colour in any letter case or mark comes back as OverlayColour writes it.
  const auto written = coerce(DataValue::text("#ff8800"), colour);
  ASSERT_TRUE(written);
  EXPECT_EQ(written, coerce(DataValue::text("#FF8800"), colour));
  // A number format does not change a number parameter.
  EXPECT_EQ(coerce(DataValue::text("1.5"), number, numberFormat(0, true)), Value::number(1.5));
}

TEST(OverlayParameterResolverTest, NumberFormats) {
  {
    Surroundings surroundings("en_US.UTF-8", "UTC");
    EXPECT_EQ(Resolver::formattedText(DataValue::number(1234567.125), numberFormat(2, true)),
              "1,234,567.12");  // half to even
    EXPECT_EQ(Resolver::formattedText(DataValue::number(1234567.125), numberFormat(2, false)),
              "1234567.12");
    EXPECT_EQ(Resolver::formattedText(DataValue::text("2.5"), numberFormat(9, false)), "2.500000");
    EXPECT_EQ(Resolver::formattedText(DataValue::text("2.5"), numberFormat(-1, false)), "2");
    EXPECT_EQ(Resolver::formattedText(DataValue::text(" abc "), numberFormat(2, false)), "abc");
    EXPECT_EQ(Resolver::formattedText(DataValue::text("inf"), numberFormat(2, false)), "inf");
  }
  Surroundings german("de_DE.UTF-8", "UTC");
  EXPECT_EQ(Resolver::formattedText(DataValue::number(1234567.125), numberFormat(2, true)),
            "1.234.567,12");
  EXPECT_EQ(Resolver::formattedText(DataValue::number(-3.5), numberFormat(1, false)), "-3,5");
}

TEST(OverlayParameterResolverTest, DateFormats) {
  Surroundings surroundings("fi_FI.UTF-8", "Europe/Berlin");  // two hours ahead in May
  const auto text = [](const char* value, const char* input, const char* output) {
    return Resolver::formattedText(DataValue::text(value), dateFormat(input, output));
  };
  EXPECT_EQ(text("2024-05-01T12:30:00Z", "", "HH:mm"), "14:30");
  EXPECT_EQ(text("2024-05-01T12:30:00.250Z", " ", "HH:mm"), "14:30");
  EXPECT_EQ(text("2024-05-01T12:30:00+01:00", "", "HH:mm"), "13:30");
  EXPECT_EQ(text("2024-05-01 12:30", "", "HH:mm"), "2024-05-01 12:30");
  EXPECT_EQ(text("01.05.2024", " dd.MM.yyyy ", "EEEE"), "Wednesday");
  EXPECT_EQ(text("01.05.2024x", "dd.MM.yyyy", "EEEE"), "01.05.2024x");  // all of it must read
  EXPECT_EQ(text("32.05.2024", "dd.MM.yyyy", "EEEE"), "32.05.2024");    // not lenient
  EXPECT_EQ(text("01.05.2024", "dd.MM.yyyy", ""), "");
  EXPECT_EQ(Resolver::coerce(DataValue::text("01.05.2024"), dateFormat("dd.MM.yyyy", ""),
                             Value::text("s")),
            std::nullopt);
}

TEST(OverlayParameterResolverTest, Applying) {
  Surroundings surroundings("en_US.UTF-8", "UTC");
  const Uuid source = Uuid::random();
  DataRow row;
  row.values["name"] = DataValue::text("Ann");
  row.values["score"] = DataValue::text("42,5");
  const auto lookup = [&](const Uuid& id,
                          const OverlayParameterRowSelection& selection) -> std::optional<DataRow> {
    if (id != source) return std::nullopt;
    if (const auto* fixed = std::get_if<OverlayParameterRowSelection::Row>(&selection.value))
      if (fixed->index != 0) return std::nullopt;
    return row;
  };
  const auto bound =
      [&](const std::string& field, std::optional<Value> fallback = std::nullopt,
          OverlayParameterRowSelection selection = {OverlayParameterRowSelection::FollowsCursor{}},
          Uuid id = Uuid()) {
        OverlayParameterBinding binding;
        binding.dataSourceID = id == Uuid() ? source : id;
        binding.field = field;
        binding.rowSelection = selection;
        binding.fallback = std::move(fallback);
        return binding;
      };
  const std::map<std::string, Value> values = {
      {"title", Value::text("Own")}, {"score", Value::number(1)},  {"other", Value::text("kept")},
      {"gone", Value::text("own")},  {"row5", Value::text("own")}, {"missing", Value::text("own")}};
  EXPECT_EQ(Resolver::applying({}, values, lookup), values);
  const std::map<std::string, OverlayParameterBinding> bindings = {
      {"title", bound("name")},
      {"score", bound("score", Value::number(0))},
      {"undeclared", bound("name")},
      {"gone", bound("name", Value::text("fb"), {OverlayParameterRowSelection::FollowsCursor{}},
                     Uuid::random())},
      {"row5", bound("name", std::nullopt, {OverlayParameterRowSelection::Row{5}})},
      {"missing", bound("nothing", Value::text(""))},
  };
  const auto resolved = Resolver::applying(bindings, values, lookup);
  EXPECT_EQ(resolved.at("title"), Value::text("Ann"));
  EXPECT_EQ(resolved.at("score"), Value::number(0));  // "42,5" does not parse: the fallback
  EXPECT_EQ(resolved.at("other"), Value::text("kept"));
  EXPECT_EQ(resolved.count("undeclared"), 0u);
  EXPECT_EQ(resolved.at("gone"), Value::text("fb"));
  EXPECT_EQ(resolved.at("row5"), Value::text("own"));
  EXPECT_EQ(resolved.at("missing"), Value::text(""));  // an empty fallback is used as stored
  // Without a lookup no binding finds a row.
  EXPECT_EQ(Resolver::applying(bindings, values, nullptr).at("title"), Value::text("Own"));
}

}  // namespace
}  // namespace overlay_parameter_resolver_test
}  // namespace vorlantic

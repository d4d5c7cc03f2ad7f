#include "model/coding/coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlantic {
namespace {

enum class Shade { light, dark };

}  // namespace

template <>
struct EnumStrings<Shade> {
  static constexpr std::pair<Shade, std::string_view> values[] = {{Shade::light, "light"},
                                                                  {Shade::dark, "darkMode"}};
};

namespace {

struct Lamp {
  std::string name;
  std::int64_t watts = 60;
  Shade shade = Shade::light;
  std::optional<double> dim;
  double level = 1;
  bool operator==(const Lamp&) const = default;
};

// An enumeration with values: off, or on with a level.
struct Off {
  bool operator==(const Off&) const = default;
};
struct On {
  double level;
  bool operator==(const On&) const = default;
};
using Switch = std::variant<Off, On>;

}  // namespace

template <>
struct Coding<Lamp> {
  static Lamp decode(const Decoder& d) {
    const auto c = d.keyed();
    Lamp lamp;
    lamp.name = c.require<std::string>("name");
    lamp.watts = c.read<std::int64_t>("watts", 60);
    lamp.shade = c.lenient("shade", Shade::light);
    lamp.dim = c.optional<double>("dim");
    lamp.level = c.read("level", 1.0);
    return lamp;
  }
  static void encode(Encoder& e, const Lamp& lamp) {
    auto c = e.keyed();
    c.put("name", lamp.name);
    c.put("watts", lamp.watts);
    c.put("shade", lamp.shade);
    c.put("dim", lamp.dim);
    c.putUnless("level", lamp.level, 1.0);
  }
};

template <>
struct Coding<Switch> {
  static Switch decode(const Decoder& d) {
    const auto [index, values] = d.oneOf({"off", "on"});
    if (index == 0) return Off{};
    return On{values.require<double>("_0")};
  }
  static void encode(Encoder& e, const Switch& value) {
    if (std::holds_alternative<Off>(value)) {
      e.oneOf("off");
    } else {
      e.oneOf("on").put("_0", std::get<On>(value).level);
    }
  }
};

namespace {

using Kind = DecodingError::Kind;

DecodingError decodingFailure(std::string_view json, auto decode) {
  try {
    decode(json);
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded without an error: " << json;
  return DecodingError(Kind::dataCorrupted, {}, "");
}

DecodingError lampFailure(std::string_view json) {
  return decodingFailure(json, [](std::string_view j) { decodeJson<Lamp>(j); });
}

TEST(Coding, RequiredMissingAndNullKeys) {
  const Lamp lamp = decodeJson<Lamp>(R"({"name":"desk","watts":null,"dim":null,"extra":[1]})");
  EXPECT_EQ(lamp, (Lamp{"desk", 60, Shade::light, std::nullopt, 1}));

  const DecodingError missing = lampFailure(R"({"watts":5})");
  EXPECT_EQ(missing.kind(), Kind::keyNotFound);
  EXPECT_EQ(missing.key(), "name");
  EXPECT_EQ(missing.description(), "name is missing at the top level.");

  EXPECT_EQ(lampFailure(R"({"name":null})").kind(), Kind::valueNotFound);
  const DecodingError wrong = lampFailure(R"({"name":"a","watts":"60"})");
  EXPECT_EQ(wrong.kind(), Kind::typeMismatch);
  EXPECT_EQ(wrong.description(), "watts holds the wrong kind of value.");
}

TEST(Coding, LenientAndUnknownRawValues) {
  EXPECT_EQ(decodeJson<Lamp>(R"({"name":"a","shade":"neon"})").shade, Shade::light);
  EXPECT_EQ(decodeJson<Lamp>(R"({"name":"a","shade":7})").shade, Shade::light);
  EXPECT_EQ(decodeJson<Lamp>(R"({"name":"a","shade":"darkMode"})").shade, Shade::dark);
  EXPECT_EQ(decodingFailure(R"("neon")", [](std::string_view j) { decodeJson<Shade>(j); }).kind(),
            Kind::dataCorrupted);
}

TEST(Coding, IntegersMustBeWholeAndInRange) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"16", 16},
      {"16.0", 16},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"16.9", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string json = std::string(R"({"name":"a","watts":)") + c.json + "}";
    if (c.value) {
      EXPECT_EQ(decodeJson<Lamp>(json).watts, *c.value) << c.json;
    } else {
      EXPECT_EQ(lampFailure(json).kind(), Kind::dataCorrupted) << c.json;
    }
  }
  EXPECT_EQ(decodeJson<std::uint16_t>("65535"), 65535);
  EXPECT_EQ(
      decodingFailure("65536", [](std::string_view j) { decodeJson<std::uint16_t>(j); }).kind(),
      Kind::dataCorrupted);
}

TEST(Coding, EnumerationWithValuesNeedsExactlyOneCase) {
  EXPECT_EQ(decodeJson<Switch>(R"({"on":{"_0":0.5}})"), Switch(On{0.5}));
  EXPECT_EQ(decodeJson<Switch>(R"({"off":{},"unknown":1})"), Switch(Off{}));
  for (const char* json : {R"({})", R"({"onn":{}})", R"({"on":{"_0":1},"off":{}})"}) {
    const DecodingError error =
        decodingFailure(json, [](std::string_view j) { decodeJson<Switch>(j); });
    EXPECT_EQ(error.kind(), Kind::typeMismatch) << json;
    EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
  }
  // The case's values must be an object; null is no exception.
  const std::pair<const char*, const char*> notObjects[] = {
      {R"({"off":null})", "off"}, {R"({"on":true})", "on"}, {R"({"on":[0.5]})", "on"}};
  for (const auto& [json, path] : notObjects) {
    const DecodingError error =
        decodingFailure(json, [](std::string_view j) { decodeJson<Switch>(j); });
    EXPECT_EQ(error.kind(), Kind::typeMismatch) << json;
    EXPECT_EQ(codingPathText(error.codingPath()), path) << json;
  }
  EXPECT_EQ(encodeJson(Switch(On{0.5})), "{\n  \"on\": {\n    \"_0\": 0.5\n  }\n}\n");
  EXPECT_EQ(encodeJson(Switch(Off{})), "{\n  \"off\": {}\n}\n");
}

TEST(Coding, CodingPathOfNestedFailure) {
  const DecodingError error = decodingFailure(
      R"({"lamps":[{"name":"a"},{"name":"b","watts":1.5}]})",
      [](std::string_view j) { decodeJson<std::map<std::string, std::vector<Lamp>>>(j); });
  EXPECT_EQ(codingPathText(error.codingPath()), "lamps.[1].watts");
  EXPECT_EQ(error.description(), "lamps.[1].watts could not be read.");
  EXPECT_EQ(decodingFailure("{", [](std::string_view j) { decodeJson<Lamp>(j); }).description(),
            "it is not readable JSON.");
}

TEST(Coding, WritingSortsKeysLeavesOutAbsentAndEndsWithLineFeed) {
  const std::string text = encodeJson(Lamp{"a/b", 5, Shade::dark, std::nullopt, 1});
  EXPECT_EQ(text, "{\n  \"name\": \"a/b\",\n  \"shade\": \"darkMode\",\n  \"watts\": 5\n}\n");
  EXPECT_EQ(decodeJson<Lamp>(encodeJson(Lamp{"x", 1, Shade::light, 0.25, 0.5})),
            (Lamp{"x", 1, Shade::light, 0.25, 0.5}));
}

TEST(Coding, CompactWritingIsOneLineWithSortedKeys) {
  EXPECT_EQ(encodeJson(Lamp{"a/b", 5, Shade::dark, std::nullopt, 1}, JsonLayout::compact),
            R"({"name":"a/b","shade":"darkMode","watts":5})");
}

TEST(Coding, NonFiniteDecimalFailsEncoding) {
  EXPECT_THROW(encodeJson(Lamp{"a", 1, Shade::light, std::nan(""), 1}), EncodingError);
  EXPECT_THROW(encodeJson(std::numeric_limits<double>::infinity()), EncodingError);
}

TEST(Coding, NumbersBeyondADoubleAreUnreadableData) {
  for (const char* json : {R"({"name":"a","level":1e400})", R"({"name":"a","watts":-1e400})"}) {
    const DecodingError error = lampFailure(json);
    EXPECT_EQ(error.kind(), Kind::dataCorrupted) << json;
    EXPECT_EQ(error.description(), "it is not readable JSON.") << json;
  }
}

TEST(Coding, TextThatIsNotUtf8FailsEncoding) {
  EXPECT_THROW(encodeJson(Lamp{"desk \xFF", 1, Shade::light, std::nullopt, 1}), EncodingError);
  EXPECT_THROW(encodeJson(Lamp{"desk \xFF", 1, Shade::light, std::nullopt, 1}, JsonLayout::compact),
               EncodingError);
}

TEST(Coding, UuidsBytesAndDeepNesting) {
  const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(decodeJson<Uuid>("\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""), id);
  EXPECT_EQ(encodeJson(id), "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"\n");
  EXPECT_THROW(decodeJson<Uuid>("\"E621E1F8C36C495A93FC0C247A3E6E5F\""), DecodingError);

  for (const Data& bytes : {Data{}, Data{1}, Data{1, 2}, Data{0xFF, 0xFE, 0xFD, 0}}) {
    EXPECT_EQ(decodeJson<Data>(encodeJson(bytes)), bytes);
  }
  EXPECT_EQ(encodeJson(Data{'a', 'b'}), "\"YWI=\"\n");
  EXPECT_THROW(decodeJson<Data>("\"YW=I\""), DecodingError);

  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(decodingFailure(deep, [](std::string_view j) { decodeJson<Lamp>(j); }).kind(),
            Kind::dataCorrupted);
}

}  // namespace
}  // namespace vorlantic

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/sources/overlay_parameter_value.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_overlay_parameter_value_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using Value = OverlayParameterValue;

TEST(SourcesOverlayParameterValue, EachKindReadsAndWritesItsValue) {
  struct Case {
    const char* json;
    Value value;
  };
  const Case cases[] = {
      {R"({"kind":"text","value":""})", Value::text("")},
      {R"({"kind":"number","value":-2.5})", Value::number(-2.5)},
      {R"({"kind":"color","value":"#FF8800"})", Value::color("#FF8800")},
      {R"({"kind":"boolean","value":true})", Value::boolean(true)},
      {R"({"kind":"image","value":"logos/a.png"})", Value::image("logos/a.png")},
      {R"({"kind":"image"})", Value::image(std::nullopt)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoded<Value>(c.json), c.value) << c.json;
    EXPECT_EQ(encoded(c.value), Json::parse(c.json)) << c.json;
  }
  EXPECT_EQ(decoded<Value>(R"({"kind":"image","value":null})"), Value::image(std::nullopt));
  EXPECT_EQ(decoded<Value>(R"({"kind":"number","value":3})").kind(), Value::Kind::number);
}

TEST(SourcesOverlayParameterValue, UnknownKindsAndMissingOrMistypedValuesFail) {
  struct Case {
    const char* json;
    Kind kind;
  };
  const Case cases[] = {
      {R"({"kind":"text"})", Kind::keyNotFound},
      {R"({"kind":"boolean","value":null})", Kind::valueNotFound},
      {R"({"kind":"Text","value":"a"})", Kind::dataCorrupted},
      {R"({"kind":"choice","value":"a"})", Kind::dataCorrupted},
      {R"({"value":"a"})", Kind::keyNotFound},
      {R"({"kind":"number","value":"3"})", Kind::typeMismatch},
      {R"({"kind":"color","value":255})", Kind::typeMismatch},
      {R"({"kind":"boolean","value":1})", Kind::typeMismatch},
      {R"({"kind":"image","value":false})", Kind::typeMismatch},
      {R"({"text":"a"})", Kind::keyNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(decodingError<Value>(c.json).kind(), c.kind) << c.json;
}

TEST(SourcesOverlayParameterValue, Validity) {
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Value::number(infinity).isValid());
  EXPECT_FALSE(Value::number(-infinity).isValid());
  EXPECT_FALSE(Value::number(std::nan("")).isValid());
  EXPECT_TRUE(Value::number(0).isValid());
  EXPECT_FALSE(Value::color(" \n\t\r ").isValid());
  EXPECT_FALSE(Value::color("").isValid());
  EXPECT_TRUE(Value::color("not a colour").isValid());
  EXPECT_TRUE(Value::text("").isValid());
  EXPECT_TRUE(Value::boolean(false).isValid());
  EXPECT_TRUE(Value::image(std::nullopt).isValid());
}

TEST(SourcesOverlayParameterValue, EqualityNeedsTheSameCaseAndPayload) {
  EXPECT_NE(Value::text("#FFFFFF"), Value::color("#FFFFFF"));
  EXPECT_NE(Value::number(std::nan("")), Value::number(std::nan("")));
  EXPECT_EQ(Value::image(std::nullopt), Value::image(std::nullopt));
  EXPECT_NE(Value::image(std::nullopt), Value::image(""));
  EXPECT_EQ(Value::image("a.png"), Value::image("a.png"));
  EXPECT_NE(Value::boolean(true), Value::boolean(false));
}

}  // namespace
}  // namespace sources_overlay_parameter_value_test
}  // namespace vorlantic

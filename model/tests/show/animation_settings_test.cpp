#include "model/show/show_animation_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace animation_settings_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(ShowAnimationSettings, SwitchIsAlwaysWrittenAndRequired) {
  EXPECT_TRUE(ShowAnimationSettings{}.areTransformAnimationsEnabled);
  for (const bool enabled : {true, false}) {
    const ShowAnimationSettings settings{enabled};
    EXPECT_EQ(testsupport::encoded(settings), Json({{"areTransformAnimationsEnabled", enabled}}));
    EXPECT_EQ(testsupport::roundTripped(settings), settings);
  }
  EXPECT_EQ(decodeJson<ShowAnimationSettings>(
                Json::parse(R"({"areTransformAnimationsEnabled":false,"other":true})")),
            ShowAnimationSettings{false});

  const std::pair<const char*, Kind> failures[] = {
      {R"({})", Kind::keyNotFound},
      {R"({"areTransformAnimationsEnabled":null})", Kind::valueNotFound},
      {R"({"areTransformAnimationsEnabled":1})", Kind::typeMismatch},
      {R"({"areTransformAnimationsEnabled":"true"})", Kind::typeMismatch},
      {R"(true)", Kind::typeMismatch},
  };
  for (const auto& [json, kind] : failures) {
    const auto error = testsupport::decodingFailure<ShowAnimationSettings>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(error->kind(), kind) << json;
  }
}

}  // namespace
}  // namespace animation_settings_test
}  // namespace vorlantic

#include "model/input/input_synchronization_delay.h"
#include "model/overlay/input_overlay_placement.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace overlay_placement_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(InputOverlayPlacement, IsLentIsWrittenOnlyWhenPresent) {
  struct Case {
    const char* json;
    InputOverlayPlacement placement;
    const char* written;
  };
  const Case cases[] = {
      {R"({"priority":{"value":2},"isOnAir":true})",
       {{2}, true, std::nullopt},
       R"({"priority":{"value":2},"isOnAir":true})"},
      {R"({"priority":{"value":1},"isOnAir":false,"isLent":null,"extra":0})",
       {{1}, false, std::nullopt},
       R"({"priority":{"value":1},"isOnAir":false})"},
      {R"({"priority":{"value":3},"isOnAir":false,"isLent":true})",
       {{3}, false, true},
       R"({"priority":{"value":3},"isOnAir":false,"isLent":true})"},
      {R"({"priority":{"value":3},"isOnAir":false,"isLent":false})",
       {{3}, false, false},
       R"({"priority":{"value":3},"isOnAir":false,"isLent":false})"},
      // Out-of-range priorities are left to the show check.
      {R"({"priority":{"value":0},"isOnAir":true})",
       {{0}, true, std::nullopt},
       R"({"priority":{"value":0},"isOnAir":true})"},
  };
  for (const Case& c : cases) {
    const auto placement = decodeJson<InputOverlayPlacement>(Json::parse(c.json));
    EXPECT_EQ(placement, c.placement) << c.json;
    EXPECT_EQ(testsupport::encoded(placement), Json::parse(c.written)) << c.json;
  }
  // An absent lent flag differs from an explicit false.
  EXPECT_NE((InputOverlayPlacement{{1}, false, std::nullopt}),
            (InputOverlayPlacement{{1}, false, false}));
}

TEST(InputOverlayPlacement, RequiredKeys) {
  const std::pair<const char*, const char*> failures[] = {
      {R"({"isOnAir":true})", "the top level"},
      {R"({"priority":{"value":2}})", "the top level"},
      {R"({"priority":{},"isOnAir":true})", "priority"},
      {R"({"priority":2,"isOnAir":true})", "priority"},
      {R"({"priority":{"value":2},"isOnAir":"yes"})", "isOnAir"},
      {R"({"priority":{"value":2},"isOnAir":true,"isLent":1})", "isLent"},
  };
  for (const auto& [json, path] : failures) {
    const auto error = testsupport::decodingFailure<InputOverlayPlacement>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(codingPathText(error->codingPath()), path) << json;
  }
}

TEST(InputSynchronizationDelay, MillisecondsAlwaysWritten) {
  for (const std::int64_t milliseconds : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{250}}) {
    const InputSynchronizationDelay delay{milliseconds};
    EXPECT_EQ(testsupport::encoded(delay), Json({{"milliseconds", milliseconds}}));
    EXPECT_EQ(testsupport::roundTripped(delay), delay);
  }
  const std::pair<const char*, Kind> failures[] = {
      {R"({})", Kind::keyNotFound},
      {R"({"milliseconds":null})", Kind::valueNotFound},
      {R"({"milliseconds":"5"})", Kind::typeMismatch},
      {R"({"milliseconds":1.5})", Kind::dataCorrupted},
  };
  for (const auto& [json, kind] : failures) {
    const auto error = testsupport::decodingFailure<InputSynchronizationDelay>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(error->kind(), kind) << json;
  }
}

}  // namespace
}  // namespace overlay_placement_test
}  // namespace vorlantic

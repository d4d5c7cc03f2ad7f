#include "model/overlay/overlay_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace overlay_priority_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(OverlayPriority, StoredAsItsValue) {
  EXPECT_EQ(testsupport::encoded(OverlayPriority{2}), Json::parse(R"({"value":2})"));
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-3}, std::int64_t{1} << 62})
    EXPECT_EQ(testsupport::roundTripped(OverlayPriority{value}), OverlayPriority{value});
  EXPECT_EQ(decodeJson<OverlayPriority>(Json::parse(R"({"value":4,"other":1})")),
            OverlayPriority{4});

  const std::pair<const char*, Kind> failures[] = {
      {R"({})", Kind::keyNotFound},
      {R"({"value":null})", Kind::valueNotFound},
      {R"({"value":"2"})", Kind::typeMismatch},
      {R"({"value":2.5})", Kind::dataCorrupted},
      {R"(2)", Kind::typeMismatch},
  };
  for (const auto& [json, kind] : failures) {
    const auto error = testsupport::decodingFailure<OverlayPriority>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(error->kind(), kind) << json;
  }
}

TEST(OverlayPriority, OrderedAndHashedByValue) {
  std::vector<OverlayPriority> priorities{{3}, {1}, {4}, {-1}};
  std::sort(priorities.begin(), priorities.end());
  EXPECT_EQ(priorities, (std::vector<OverlayPriority>{{-1}, {1}, {3}, {4}}));
  EXPECT_LT(OverlayPriority{1}, OverlayPriority{2});
  EXPECT_EQ(OverlayPriority{2}, OverlayPriority{2});
  EXPECT_EQ((std::unordered_set<OverlayPriority>{{2}, {1}, {2}}).size(), 2u);
}

}  // namespace
}  // namespace overlay_priority_test
}  // namespace vorlantic

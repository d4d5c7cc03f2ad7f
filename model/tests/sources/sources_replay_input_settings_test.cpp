#include <gtest/gtest.h>

#include "model/sources/replay_input_settings.h"
#include "model/tests/sources_coding_support.h"

namespace vorlantic {
namespace sources_replay_input_settings_test {
namespace {

TEST(SourcesReplayInputSettings, FolderIsOptional) {
  EXPECT_EQ(testing::decoded<ReplayInputSettings>("{}"), ReplayInputSettings{});
  EXPECT_EQ(testing::decoded<ReplayInputSettings>(R"({"folderPath":null})"), ReplayInputSettings{});
  EXPECT_EQ(testing::encoded(ReplayInputSettings{}), nlohmann::json::object());

  const ReplayInputSettings settings{"/srv/replay clips"};
  EXPECT_EQ(testing::encoded(settings),
            nlohmann::json::parse(R"({"folderPath":"/srv/replay clips"})"));
  EXPECT_EQ(testing::roundTripped(settings), settings);
  EXPECT_EQ(testing::decodingFailure<ReplayInputSettings>(R"({"folderPath":3})").kind(),
            DecodingError::Kind::typeMismatch);
}

}  // namespace
}  // namespace sources_replay_input_settings_test
}  // namespace vorlantic

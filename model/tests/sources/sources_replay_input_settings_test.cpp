#include <gtest/gtest.h>

#include "model/sources/replay_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_replay_input_settings_test {
namespace {

TEST(SourcesReplayInputSettings, FolderIsOptional) {
  EXPECT_EQ(testsupport::decoded<ReplayInputSettings>("{}"), ReplayInputSettings{});
  EXPECT_EQ(testsupport::decoded<ReplayInputSettings>(R"({"folderPath":null})"),
            ReplayInputSettings{});
  EXPECT_EQ(testsupport::encoded(ReplayInputSettings{}), nlohmann::json::object());

  const ReplayInputSettings settings{"/srv/replay clips"};
  EXPECT_EQ(testsupport::encoded(settings),
            nlohmann::json::parse(R"({"folderPath":"/srv/replay clips"})"));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  EXPECT_EQ(testsupport::decodingError<ReplayInputSettings>(R"({"folderPath":3})").kind(),
            DecodingError::Kind::typeMismatch);
}

}  // namespace
}  // namespace sources_replay_input_settings_test
}  // namespace vorlantic

// `vorlantic statistics render`: one card as published, read back by FFmpeg.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace statistics_commands_test {
namespace {

namespace fs = std::filesystem;
using tool_testing::Outcome;
using tool_testing::runProgram;

std::string rgba(const fs::path& png, const fs::path& folder) {
  const fs::path raw = folder / "card.rgba";
  EXPECT_EQ(
      runProgram("/usr/bin/ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", png.string(),
                                     "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()})
          .status,
      0);
  std::ifstream file(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(StatisticsCommand, RendersACardFromASnapshot) {
  testsupport::TemporaryFolder folder;
  const fs::path snapshot = folder.path() / "snapshot.json";
  std::ofstream(snapshot) << R"({"isStreaming":true,"destinations":[
    {"name":"Main","status":{"live":{}},"liveSeconds":725},
    {"name":"Backup","status":{"retrying":{"attempt":2}}}]})";
  const fs::path card = folder.path() / "card.png";
  const Outcome outcome =
      runProgram(testsupport::builtProgram(),
                 {"statistics", "render", "--size", "640x360", "--sections", "streams",
                  "--snapshot", snapshot.string(), "--meter", "Master=1,1,1,1", card.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::string pixels = rgba(card, folder.path());
  ASSERT_EQ(pixels.size(), 640u * 360 * 4);
  const auto at = [&pixels](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{static_cast<unsigned char>(pixels[i]),
                              static_cast<unsigned char>(pixels[i + 1]),
                              static_cast<unsigned char>(pixels[i + 2])};
  };
  // One panel, u = 18: the live dot is green, the retrying one amber (after BT.709).
  const double u = 18, m = 14.4;
  const double dotX = m + 0.8 * u + 0.275 * u;
  const double top = m + 0.7 * u + 1.6 * u;
  const auto live = at(static_cast<int>(dotX), static_cast<int>(top + u - 0.62 * u + 0.275 * u));
  EXPECT_LT(live[0], 60);
  EXPECT_GT(live[1], 200);
  const auto retrying =
      at(static_cast<int>(dotX), static_cast<int>(top + 2.5 * u - 0.62 * u + 0.275 * u));
  EXPECT_GT(retrying[0], 240);
  EXPECT_GT(retrying[1], 180);
  EXPECT_LT(retrying[2], 80);

  EXPECT_EQ(runProgram(testsupport::builtProgram(),
                       {"statistics", "render", "--sections", "charts", card.string()})
                .status,
            64);
  EXPECT_EQ(runProgram(testsupport::builtProgram(),
                       {"statistics", "render", "--meter", "Master=1,1", card.string()})
                .status,
            64);
}

}  // namespace
}  // namespace statistics_commands_test
}  // namespace vorlantic

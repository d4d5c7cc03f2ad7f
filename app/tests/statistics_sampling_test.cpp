#include "app/statistics/statistics_sampling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using StatisticsSampling::VolumeReading;
using Volume = StatisticsSnapshot::Volume;

TEST(StatisticsSampling, MergesFoldersOnOneDiskAndKeepsUnreadableOnesApart) {
  const auto reader = [](const fs::path& folder) -> std::optional<VolumeReading> {
    if (folder.string().starts_with("/fast")) return VolumeReading{"8:1", "Fast", 100, 200};
    if (folder.string().starts_with("/slow"))
      return VolumeReading{"8:2", "Slow", std::nullopt, 900};
    return std::nullopt;
  };
  const struct {
    std::vector<std::pair<std::string, fs::path>> uses;
    std::vector<Volume> expected;
  } cases[] = {
      {{{"Program recording", "/fast/rec"}, {"Replay", "/fast/replay"}},
       {{"Fast", {"Program recording", "Replay"}, 100, 200}}},
      {{{"Program recording", "/fast/rec"}, {"Input recording", "/slow/in"}, {"Replay", "/fast/r"}},
       {{"Fast", {"Program recording", "Replay"}, 100, 200},
        {"Slow", {"Input recording"}, std::nullopt, 900}}},
      {{{"Program recording", "/gone/a/rec"},
        {"Replay", "/gone/b/rec"},
        {"Input recording", "/gone/a/rec"}},
       {{"rec", {"Program recording", "Input recording"}, std::nullopt, std::nullopt},
        {"rec", {"Replay"}, std::nullopt, std::nullopt}}},
      {{{"Program recording", "/fast/a"}, {"Program recording", "/fast/b"}},
       {{"Fast", {"Program recording"}, 100, 200}}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(StatisticsSampling::volumes(c.uses, reader), c.expected);
}

TEST(StatisticsSampling, AFolderNotMadeYetIsMeasuredOnItsNearestParent) {
  testsupport::TemporaryFolder folder("volumes");
  struct stat status {};
  ASSERT_EQ(::stat(folder.path().c_str(), &status), 0);
  const std::string device =
      std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  const fs::path mountInfo = folder.path() / "mountinfo";
  std::ofstream(mountInfo) << "22 1 " << device << " / / rw - ext4 /dev/sda1 rw\n"
                           << "23 22 " << device << " / " << folder.path().parent_path().string()
                           << " rw - ext4 /dev/sda1 rw\n"
                           << "24 22 0:99 / " << folder.path().string()
                           << "/other rw - tmpfs x rw\n";
  const auto existing = StatisticsSampling::readVolume(folder.path(), mountInfo);
  const auto later = StatisticsSampling::readVolume(folder.path() / "not" / "yet", mountInfo);
  ASSERT_TRUE(existing && later);
  EXPECT_EQ(existing->identity, device);
  // The same disk; its free space may move between the two reads on a busy machine.
  EXPECT_EQ(later->identity, existing->identity);
  EXPECT_EQ(later->name, existing->name);
  EXPECT_EQ(later->totalBytes, existing->totalBytes);
  EXPECT_EQ(existing->name, folder.path().parent_path().string());
  ASSERT_TRUE(existing->totalBytes && existing->availableBytes);
  EXPECT_GT(*existing->totalBytes, 0);
  EXPECT_LE(*existing->availableBytes, *existing->totalBytes);
  EXPECT_TRUE(StatisticsSampling::readVolume("/").has_value());
}

TEST(StatisticsSnapshot, EmptyIsAllOffAndComparesFieldByField) {
  StatisticsSnapshot snapshot = StatisticsSnapshot::empty();
  EXPECT_FALSE(snapshot.isStreaming);
  EXPECT_FALSE(snapshot.cpuPercent);
  EXPECT_TRUE(snapshot.volumes.empty());
  snapshot.destinations.push_back({"Main", StatisticsSnapshot::Retrying{2}, 500, 3});
  StatisticsSnapshot other = snapshot;
  EXPECT_EQ(snapshot, other);
  other.destinations[0].status = StatisticsSnapshot::Retrying{3};
  EXPECT_NE(snapshot, other);
  other = snapshot;
  other.destinations[0].sentKilobits.reset();
  EXPECT_NE(snapshot, other);
}

}  // namespace
}  // namespace vorlantic

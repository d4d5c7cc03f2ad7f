#pragma once

// Reading the disks that hold the recording and replay folders, for the statistics card.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/statistics/statistics_snapshot.h"

namespace vorlantic {

namespace StatisticsSampling {

struct VolumeReading {
  std::string identity;  // equal for two folders on the same disk
  std::string name;
  std::optional<std::int64_t> availableBytes;
  std::optional<std::int64_t> totalBytes;
  bool operator==(const VolumeReading&) const = default;
};

using VolumeReader = std::function<std::optional<VolumeReading>(const std::filesystem::path&)>;

// The disk of `folder`, measured on its nearest existing parent when it does not exist yet;
// may block on the disk. Nothing when the disk cannot be asked.
std::optional<VolumeReading> readVolume(const std::filesystem::path& folder);
// The same, naming the disk after its mount point in `mountInfo` (/proc/self/mountinfo).
std::optional<VolumeReading> readVolume(const std::filesystem::path& folder,
                                        const std::filesystem::path& mountInfo);

// One entry per disk, in the order first met, each use once.
std::vector<StatisticsSnapshot::Volume> volumes(
    const std::vector<std::pair<std::string, std::filesystem::path>>& uses,
    const VolumeReader& reading);

}  // namespace StatisticsSampling

}  // namespace vorlantic

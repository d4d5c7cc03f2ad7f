#include "app/statistics/statistics_sampling.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace vorlantic::StatisticsSampling {

namespace fs = std::filesystem;

namespace {

// The mount point of device major:minor that holds `path` (the longest that prefixes it).
std::optional<std::string> mountPoint(const fs::path& mountInfo, unsigned major, unsigned minor,
                                      const std::string& path) {
  std::ifstream file(mountInfo);
  if (!file) return std::nullopt;
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::optional<std::string> best;
  std::string line;
  while (std::getline(file, line)) {
    // id parent major:minor root mount-point ...
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    if (!(fields >> id >> parent >> numbers >> root >> point) || numbers != device) continue;
    // Octal escapes of spaces and tabs in the mount point.
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        const std::string octal = point.substr(i + 1, 3);
        if (octal.find_first_not_of("01234567") == std::string::npos) {
          decoded += static_cast<char>(std::stoi(octal, nullptr, 8));
          i += 3;
          continue;
        }
      }
      decoded += point[i];
    }
    const bool holds = decoded == "/" || path == decoded || path.starts_with(decoded + "/");
    if (holds && (!best || decoded.size() > best->size())) best = decoded;
  }
  return best;
}

}  // namespace

std::optional<VolumeReading> readVolume(const fs::path& folder) {
  return readVolume(folder, "/proc/self/mountinfo");
}

std::optional<VolumeReading> readVolume(const fs::path& folder, const fs::path& mountInfo) {
  fs::path path = folder.lexically_normal();
  if (path.has_filename() == false && path.has_parent_path() && path != path.root_path())
    path = path.parent_path();
  std::error_code error;
  while (!fs::exists(path, error) && path.has_relative_path()) path = path.parent_path();
  struct stat status {};
  struct statvfs volume {};
  if (::stat(path.c_str(), &status) != 0 || ::statvfs(path.c_str(), &volume) != 0)
    return std::nullopt;
  VolumeReading reading;
  reading.identity =
      std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  const fs::path absolute = fs::absolute(path, error);
  const auto point = mountPoint(mountInfo, major(status.st_dev), minor(status.st_dev),
                                (error ? path : absolute).string());
  reading.name = point ? *point : path.filename().string();
  reading.availableBytes =
      static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
  reading.totalBytes =
      static_cast<std::int64_t>(volume.f_blocks) * static_cast<std::int64_t>(volume.f_frsize);
  return reading;
}

std::vector<StatisticsSnapshot::Volume> volumes(
    const std::vector<std::pair<std::string, fs::path>>& uses, const VolumeReader& reading) {
  std::vector<StatisticsSnapshot::Volume> result;
  std::map<std::string, std::size_t> positions;
  for (const auto& [use, folder] : uses) {
    std::optional<VolumeReading> read = reading(folder);
    if (!read)
      read = VolumeReading{"unreadable:" + folder.string(), folder.filename().string(),
                           std::nullopt, std::nullopt};
    if (const auto found = positions.find(read->identity); found != positions.end()) {
      auto& existing = result[found->second].uses;
      if (std::find(existing.begin(), existing.end(), use) == existing.end())
        existing.push_back(use);
      continue;
    }
    positions.emplace(read->identity, result.size());
    result.push_back({read->name, {use}, read->availableBytes, read->totalBytes});
  }
  return result;
}

}  // namespace vorlantic::StatisticsSampling

#include "audio/engine/loudness/media_loudness_cache.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "model/text/path_standardizing.h"
#include "platform/app_folders.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/log.h"

namespace vorlantic {

namespace {

using audio::MediaLoudnessCache;
namespace fs = std::filesystem;

// Half a second away from zero, in whole nanoseconds so that no rounding of a double
// can move a time that lies just beside the half.
std::int64_t roundedSeconds(const timespec& time) {
  // tv_nsec is 0 to 999,999,999 whatever the sign of tv_sec.
  const std::int64_t seconds = time.tv_sec;
  const std::int64_t nanoseconds = time.tv_nsec;
  if (seconds >= 0) return seconds + (nanoseconds >= 500'000'000 ? 1 : 0);
  // Negative: seconds + a fraction, i.e. -(|seconds| - fraction).
  return nanoseconds > 500'000'000 ? seconds + 1 : seconds;
}

std::optional<fs::path> absoluteEnvironmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

MediaLoudnessCache::Entry Coding<MediaLoudnessCache::Entry>::decode(const Decoder& d) {
  const auto c = d.keyed();
  MediaLoudnessCache::Entry entry;
  entry.integratedLUFS = c.optional<double>("integratedLUFS");
  entry.truePeakDBTP = c.require<double>("truePeakDBTP");
  return entry;
}

void Coding<MediaLoudnessCache::Entry>::encode(Encoder& e, const MediaLoudnessCache::Entry& entry) {
  auto c = e.keyed();
  c.put("integratedLUFS", entry.integratedLUFS);
  c.put("truePeakDBTP", entry.truePeakDBTP);
}

MediaLoudnessCache::Key Coding<MediaLoudnessCache::Key>::decode(const Decoder& d) {
  const auto c = d.keyed();
  MediaLoudnessCache::Key key;
  key.path = c.require<std::string>("path");
  key.byteCount = c.require<std::int64_t>("byteCount");
  key.modifiedAt = c.require<double>("modifiedAt");
  return key;
}

void Coding<MediaLoudnessCache::Key>::encode(Encoder& e, const MediaLoudnessCache::Key& key) {
  auto c = e.keyed();
  c.put("path", key.path);
  c.put("byteCount", key.byteCount);
  c.put("modifiedAt", key.modifiedAt);
}

namespace audio {

fs::path MediaLoudnessCache::applicationFolder() {
  if (auto cache = absoluteEnvironmentFolder("XDG_CACHE_HOME")) return *cache / "Vorlantic";
  const fs::path home = AppFolders::home();
  if (!home.empty()) return home / ".cache" / "Vorlantic";
  std::error_code ignored;
  const fs::path temporary = fs::temp_directory_path(ignored);
  return (temporary.empty() ? fs::path("/tmp") : temporary) / "Vorlantic";
}

std::string MediaLoudnessCache::relativePath(const fs::path& file,
                                             const std::optional<fs::path>& folder) {
  const std::string standardized = standardizedPath(file.string());
  if (!folder) return standardized;
  std::string prefix = standardizedPath(folder->string());
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  if (standardized.size() > prefix.size() && standardized.compare(0, prefix.size(), prefix) == 0) {
    return standardized.substr(prefix.size());
  }
  return standardized;
}

std::optional<MediaLoudnessCache::Key> MediaLoudnessCache::Key::make(
    const fs::path& file, const std::optional<fs::path>& relativeTo) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  Key key;
  key.path = relativePath(file, relativeTo);
  key.byteCount = static_cast<std::int64_t>(status.st_size);
  key.modifiedAt = static_cast<double>(roundedSeconds(status.st_mtim));
  return key;
}

std::string MediaLoudnessCache::identifier(const Key& key) {
  return key.path + "|" + std::to_string(key.byteCount) + "|" +
         std::to_string(static_cast<std::int64_t>(key.modifiedAt));
}

MediaLoudnessCache MediaLoudnessCache::read(const fs::path& directory) {
  MediaLoudnessCache cache;
  cache.directory = directory;
  try {
    const auto bytes = readWholeFile(directory / fileName, "MediaLoudnessCache", "loudness cache");
    if (bytes) cache.entries = decodeJson<std::map<std::string, Entry>>(std::string_view(*bytes));
  } catch (const std::exception&) {
    // Unreadable or malformed anywhere: measured again and rebuilt.
    cache.entries.clear();
  }
  return cache;
}

void MediaLoudnessCache::keepingOnly(std::span<const Key> keys) {
  std::set<std::string> kept;
  for (const Key& key : keys) kept.insert(identifier(key));
  std::erase_if(entries, [&](const auto& entry) { return !kept.count(entry.first); });
}

std::optional<std::string> MediaLoudnessCache::write() const {
  std::string description;
  try {
    std::error_code failure;
    fs::create_directories(directory, failure);
    if (failure) {
      description = "Could not create its folder: " + failure.message();
    } else {
      writeFileAtomically(directory / fileName, encodeJson(entries), "MediaLoudnessCache", "file");
      return std::nullopt;
    }
  } catch (const std::exception& error) {
    description = error.what();
  }
  VorlanticLog::audio().debug("Could not write the loudness cache: {}", description);
  return "Could not write the loudness cache: " + description;
}

}  // namespace audio
}  // namespace vorlantic

std::size_t std::hash<vorlantic::audio::MediaLoudnessCache::Key>::operator()(
    const vorlantic::audio::MediaLoudnessCache::Key& key) const noexcept {
  std::size_t h = std::hash<std::string>()(key.path);
  h ^= std::hash<std::int64_t>()(key.byteCount) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= std::hash<double>()(key.modifiedAt) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::audio {

// The loudness of media files kept between runs in "loudness.json", in a folder
// "Vorlantic Cache" beside the show (or the application's cache folder for a show without
// one). An entry is found by the file's path (relative to the show's folder when inside
// it), size and modification time, so a changed file is measured again and a show folder
// moved with its media keeps its measurements. A plain value, used on the main queue.
struct MediaLoudnessCache {
  struct Entry {
    std::optional<double> integratedLUFS;
    // -200 stands for a peak that is not finite (silence).
    double truePeakDBTP = 0;
    bool operator==(const Entry&) const = default;
  };

  struct Key {
    std::string path;
    std::int64_t byteCount = 0;
    // Seconds since 1970, a whole number.
    double modifiedAt = 0;

    // Of the file, relative to the show's folder when given and the file lies in it;
    // none when the file's size or modification time cannot be read.
    static std::optional<Key> make(const std::filesystem::path& file,
                                   const std::optional<std::filesystem::path>& relativeTo);

    bool operator==(const Key&) const = default;
  };

  static constexpr std::string_view fileName = "loudness.json";
  static constexpr std::string_view folderName = "Vorlantic Cache";

  std::map<std::string, Entry> entries;
  std::filesystem::path directory;

  // For shows without a folder: $XDG_CACHE_HOME/Vorlantic (~/.cache/Vorlantic), or the
  // temporary folder's Vorlantic without a home.
  static std::filesystem::path applicationFolder();
  // "path|bytes|seconds".
  static std::string identifier(const Key& key);
  // The file path relative to the folder when it lies inside it, else the whole
  // standardized path.
  static std::string relativePath(const std::filesystem::path& file,
                                  const std::optional<std::filesystem::path>& folder);

  // Reads the directory's file; missing, unreadable or malformed in any entry gives an
  // empty cache.
  static MediaLoudnessCache read(const std::filesystem::path& directory);

  // Drops every entry that is not one of the keys.
  void keepingOnly(std::span<const Key> keys);
  // Creates the directory and replaces the file atomically. A failure is logged at debug
  // level in the audio category and otherwise ignored; the text logged is returned.
  std::optional<std::string> write() const;

  bool operator==(const MediaLoudnessCache&) const = default;
};

}  // namespace vorlantic::audio

template <>
struct std::hash<vorlantic::audio::MediaLoudnessCache::Key> {
  std::size_t operator()(const vorlantic::audio::MediaLoudnessCache::Key& key) const noexcept;
};

namespace vorlantic {
VORLANTIC_CODABLE(audio::MediaLoudnessCache::Entry);
VORLANTIC_CODABLE(audio::MediaLoudnessCache::Key);
}  // namespace vorlantic

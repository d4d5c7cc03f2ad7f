#pragma once

// The Program recording and input recording sections: a folder, a codec and the video
// encoding each, and the rule that picks the folder the recorders write to.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"
#include "model/outputs/output_encoding_settings.h"
#include "platform/file_system.h"

namespace vorlantic {

enum class RecordingVideoCodec { hevc, h264, proRes422Proxy, proRes422LT, proRes422, proRes422HQ };

template <>
struct EnumStrings<RecordingVideoCodec> {
  static constexpr std::pair<RecordingVideoCodec, std::string_view> values[] = {
      {RecordingVideoCodec::hevc, "hevc"},
      {RecordingVideoCodec::h264, "h264"},
      {RecordingVideoCodec::proRes422Proxy, "proRes422Proxy"},
      {RecordingVideoCodec::proRes422LT, "proRes422LT"},
      {RecordingVideoCodec::proRes422, "proRes422"},
      {RecordingVideoCodec::proRes422HQ, "proRes422HQ"},
  };
};

inline constexpr std::array<RecordingVideoCodec, 6> allRecordingVideoCodecs = {
    RecordingVideoCodec::hevc,           RecordingVideoCodec::h264,
    RecordingVideoCodec::proRes422Proxy, RecordingVideoCodec::proRes422LT,
    RecordingVideoCodec::proRes422,      RecordingVideoCodec::proRes422HQ};

struct RecordingOutputSettings {
  std::optional<std::string> folderPath;      // absent: the show's or the fallback folder
  std::optional<std::string> filenamePrefix;  // absent: the show's name
  OutputVideoEncodingSettings video{std::nullopt, std::nullopt, 20000, 2.0};
  RecordingVideoCodec codec = RecordingVideoCodec::hevc;
  // true: recorded without the overlays. The setup view clears it rather than store
  // false.
  std::optional<bool> leavesOutOverlays;

  static const RecordingOutputSettings& default_();

  // "Vorlantic" in the user's videos folder, named on first use.
  static const std::filesystem::path& fallbackFolderURL();

  // The folder to record into: the chosen folder, else the show folder's "Recording",
  // when it exists as a folder or can be made in a writable folder; otherwise the
  // fallback folder. Nothing is created here.
  std::filesystem::path resolvedFolderURL(
      const std::optional<std::filesystem::path>& showFolder,
      const FileSystem& fileManager = FileSystem::standard()) const;

  bool operator==(const RecordingOutputSettings&) const = default;
};

struct InputRecordingSettings {
  std::optional<std::string> folderPath;
  RecordingVideoCodec codec = RecordingVideoCodec::hevc;
  std::int64_t videoBitrateKilobitsPerSecond = 20000;
  double keyframeIntervalSeconds = 2.0;

  static const InputRecordingSettings& default_();

  // "Inputs" in the Program recording's fallback folder.
  static const std::filesystem::path& fallbackFolderURL();

  // As for the Program recording, with the show folder's "Inputs".
  std::filesystem::path resolvedFolderURL(
      const std::optional<std::filesystem::path>& showFolder,
      const FileSystem& fileManager = FileSystem::standard()) const;

  bool operator==(const InputRecordingSettings&) const = default;
};

VORLANTIC_CODABLE(RecordingOutputSettings);
VORLANTIC_CODABLE(InputRecordingSettings);

}  // namespace vorlantic

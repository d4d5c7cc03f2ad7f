#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// One file of a media playlist; its id stays with it when the list is reordered, so
// the transport can follow the item.
struct MediaPlaylistItem {
  Uuid id;
  std::string filePath;

  bool operator==(const MediaPlaylistItem&) const = default;
};

// A media input: the playlist (or a followed folder) and its playback rules.
struct MediaFileInputSettings {
  // Ranges that validation enforces and repair brings values back into.
  static constexpr double minimumLoudnessTargetLUFS = -30;
  static constexpr double maximumLoudnessTargetLUFS = -9;
  static constexpr double maximumCrossfadeDuration = 30;  // seconds

  std::vector<MediaPlaylistItem> items;
  std::optional<std::string> folderPath;
  bool restartsPlaylistOnProgramIn = true;
  bool playsOnProgramIn = true;
  bool pausesOnProgramOut = true;
  bool shufflesFiles = false;
  bool loopsPlaylist = false;
  bool advancesToNextItem = true;
  bool playsContinuously = false;  // the three Program rules are then not applied
  bool normalizesLoudness = false;
  double loudnessTargetLUFS = -16.0;
  double crossfadeDuration = 0.0;  // seconds; 0 cuts

  bool operator==(const MediaFileInputSettings&) const = default;
};

VORLANTIC_CODABLE(MediaPlaylistItem);
VORLANTIC_CODABLE(MediaFileInputSettings);

}  // namespace vorlantic

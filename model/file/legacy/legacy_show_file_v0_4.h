#pragma once

// Show files of schemas 0 to 4, from before shows held inputs: the show's identity,
// its video format and, from schema 1 on, its audio output. Only ever read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio/audio_output_settings.h"
#include "model/coding/coding.h"
#include "model/file/legacy/legacy_show_file.h"
#include "model/show/show.h"
#include "model/show/video_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// Schema 0: one flat object.
struct LegacyShowFileV0 {
  std::int64_t schemaVersion = 0;
  Uuid id;
  std::string name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t framesPerSecond = 0;

  bool operator==(const LegacyShowFileV0&) const = default;

  Show migrated() const;
};

// The video format of schemas 1 to 3, before it chose an input conversion.
struct LegacyVideoSettingsV3 {
  std::int64_t width = 0;
  std::int64_t height = 0;
  FrameRate frameRate;
  ScanMode scanMode = ScanMode::progressive;
  VideoColorSpace colorSpace = VideoColorSpace::rec709;

  bool operator==(const LegacyVideoSettingsV3&) const = default;

  // With the input conversion every new show starts with.
  VideoSettings converted() const;
};

// Schema 1: a device UID (none: the system default) and the mix routes.
struct LegacyAudioOutputV1 {
  std::optional<std::string> deviceUID;
  std::vector<MixOutputRoute> routes;

  bool operator==(const LegacyAudioOutputV1&) const = default;

  AudioOutputSettings converted() const;
};

// "systemDefault" came later and is not one of these.
enum class LegacyAudioOutputDeviceModeV2 { builtInOutput, specificDevice };

template <>
struct EnumStrings<LegacyAudioOutputDeviceModeV2> {
  static constexpr std::pair<LegacyAudioOutputDeviceModeV2, std::string_view> values[] = {
      {LegacyAudioOutputDeviceModeV2::builtInOutput, "builtInOutput"},
      {LegacyAudioOutputDeviceModeV2::specificDevice, "specificDevice"},
  };
};

struct LegacyAudioOutputDeviceSelectionV2 {
  LegacyAudioOutputDeviceModeV2 mode = LegacyAudioOutputDeviceModeV2::builtInOutput;
  std::optional<std::string> deviceUID;

  bool operator==(const LegacyAudioOutputDeviceSelectionV2&) const = default;
};

struct LegacyAudioOutputV2 {
  LegacyAudioOutputDeviceSelectionV2 device;
  std::vector<MixOutputRoute> routes;

  bool operator==(const LegacyAudioOutputV2&) const = default;

  AudioOutputSettings converted() const;
};

struct LegacyShowV1 {
  Uuid id;
  std::string name;
  LegacyVideoSettingsV3 video;
  LegacyAudioOutputV1 audioOutput;

  bool operator==(const LegacyShowV1&) const = default;

  Show migrated() const;
};

struct LegacyShowV2 {
  Uuid id;
  std::string name;
  LegacyVideoSettingsV3 video;
  LegacyAudioOutputV2 audioOutput;

  bool operator==(const LegacyShowV2&) const = default;

  Show migrated() const;
};

struct LegacyShowV3 {
  Uuid id;
  std::string name;
  LegacyVideoSettingsV3 video;
  std::optional<AudioOutputSettings> audioOutput;

  bool operator==(const LegacyShowV3&) const = default;

  Show migrated() const;
};

struct LegacyShowV4 {
  Uuid id;
  std::string name;
  VideoSettings video;
  std::optional<AudioOutputSettings> audioOutput;

  bool operator==(const LegacyShowV4&) const = default;

  Show migrated() const;
};

using LegacyShowFileV1 = LegacyShowFile<LegacyShowV1>;
using LegacyShowFileV2 = LegacyShowFile<LegacyShowV2>;
using LegacyShowFileV3 = LegacyShowFile<LegacyShowV3>;
using LegacyShowFileV4 = LegacyShowFile<LegacyShowV4>;

VORLANTIC_LEGACY_DECODABLE(LegacyShowFileV0);
VORLANTIC_LEGACY_DECODABLE(LegacyVideoSettingsV3);
VORLANTIC_LEGACY_DECODABLE(LegacyAudioOutputV1);
VORLANTIC_LEGACY_DECODABLE(LegacyAudioOutputDeviceSelectionV2);
VORLANTIC_LEGACY_DECODABLE(LegacyAudioOutputV2);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV1);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV2);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV3);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV4);

}  // namespace vorlantic

#pragma once

// Show files of schemas 5 to 8, the first whose shows hold inputs (without sound
// settings yet); schema 7 adds the switcher's Preview and Program, schema 8 its fade
// lengths. Only ever read.

#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_output_settings.h"
#include "model/coding/coding.h"
#include "model/file/legacy/legacy_show_file.h"
#include "model/input/input_synchronization_delay.h"
#include "model/show/show.h"
#include "model/input/show_input.h"
#include "model/sources/input_source_settings.h"
#include "model/switcher/switcher_settings.h"
#include "model/show/video_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

struct LegacyShowInputWithoutAudio {
  Uuid id;
  std::string name;
  InputSourceSettings source;
  InputSynchronizationDelay synchronizationDelay;
  std::optional<InputVideoConversionDefaults> videoConversionOverride;

  bool operator==(const LegacyShowInputWithoutAudio&) const = default;

  // With the sound of a new input and none of the later picture, card or overlay
  // settings.
  ShowInput converted() const;
};

// Schema 7 kept only which inputs stood on Preview and Program.
struct LegacySwitcherSettingsV7 {
  std::optional<Uuid> previewInputID;
  std::optional<Uuid> programInputID;

  bool operator==(const LegacySwitcherSettingsV7&) const = default;

  // With the fade lengths of a new show.
  SwitcherSettings converted() const;
};

// Schemas 5 and 6 share one layout.
struct LegacyShowV5 {
  Uuid id;
  std::string name;
  VideoSettings video;
  std::optional<AudioOutputSettings> audioOutput;
  std::vector<LegacyShowInputWithoutAudio> inputs;

  bool operator==(const LegacyShowV5&) const = default;

  Show migrated() const;
};
using LegacyShowV6 = LegacyShowV5;

struct LegacyShowV7 : LegacyShowV5 {
  LegacySwitcherSettingsV7 switcher;

  bool operator==(const LegacyShowV7&) const = default;

  Show migrated() const;
};

struct LegacyShowV8 : LegacyShowV5 {
  SwitcherSettings switcher;

  bool operator==(const LegacyShowV8&) const = default;

  Show migrated() const;
};

using LegacyShowFileV5 = LegacyShowFile<LegacyShowV5>;
using LegacyShowFileV6 = LegacyShowFile<LegacyShowV6>;
using LegacyShowFileV7 = LegacyShowFile<LegacyShowV7>;
using LegacyShowFileV8 = LegacyShowFile<LegacyShowV8>;

VORLANTIC_LEGACY_DECODABLE(LegacyShowInputWithoutAudio);
VORLANTIC_LEGACY_DECODABLE(LegacySwitcherSettingsV7);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV5);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV7);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV8);

}  // namespace vorlantic

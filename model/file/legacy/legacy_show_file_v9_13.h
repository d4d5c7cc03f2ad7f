#pragma once

// Show files of schemas 9 to 13. Schemas 10 to 13 share the show layout of schema 14 and
// differ from it only in how much show audio they store; schema 9 stores no show audio
// and keeps its inputs with a smaller audio record.

#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_engine_settings.h"
#include "model/audio/audio_mix.h"
#include "model/audio/audio_output_settings.h"
#include "model/audio/audio_resampling_quality.h"
#include "model/audio/input_audio_gain.h"
#include "model/audio/input_audio_settings.h"
#include "model/audio/show_audio_settings.h"
#include "model/coding/coding.h"
#include "model/file/legacy/legacy_show_file.h"
#include "model/file/legacy/legacy_show_file_v14_18.h"
#include "model/file/legacy/legacy_show_file_v5_8.h"
#include "model/overlay/input_overlay_placement.h"
#include "model/show/show.h"
#include "model/input/show_input.h"
#include "model/sources/input_source_settings.h"
#include "model/switcher/switcher_settings.h"
#include "model/show/video_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// ---- Schema 9 ----

// The sound of one schema 9 input; every key is required.
struct LegacyInputAudioSettingsV9 {
  InputAudioGain gain;
  bool isMuted = false;
  bool followsProgram = true;
  InputAudioMixAssignments mixAssignments = InputAudioMixAssignments::default_();

  // The four stored fields, everything else as a new input's sound.
  InputAudioSettings migrated() const;

  bool operator==(const LegacyInputAudioSettingsV9&) const = default;
};

// The input of schemas 5 to 8 with its sound.
struct LegacyShowInputV9 : LegacyShowInputWithoutAudio {
  LegacyInputAudioSettingsV9 audio;

  // The stored fields; picture, placement, card and recording settings absent and no
  // automations.
  ShowInput migrated() const;

  bool operator==(const LegacyShowInputV9&) const = default;
};

struct LegacyShowV9 {
  Uuid id;
  std::string name;
  VideoSettings video;
  std::optional<AudioOutputSettings> audioOutput;
  std::vector<LegacyShowInputV9> inputs;
  SwitcherSettings switcher;

  // As the later layouts, with the default show audio in full.
  Show migrated() const;

  bool operator==(const LegacyShowV9&) const = default;
};

using LegacyShowFileV9 = LegacyShowFile<LegacyShowV9>;

// ---- Schemas 10 to 13: the show audio grows one key per version ----

struct LegacyShowAudioSettingsV10 {
  AudioSampleRate sampleRate;

  ShowAudioSettings migrated() const;
  bool operator==(const LegacyShowAudioSettingsV10&) const = default;
};

struct LegacyShowAudioSettingsV11 {
  AudioSampleRate sampleRate;
  AudioResamplingQuality resamplingQuality = AudioResamplingQuality::balancedLive;

  ShowAudioSettings migrated() const;
  bool operator==(const LegacyShowAudioSettingsV11&) const = default;
};

struct LegacyShowAudioSettingsV12 {
  AudioSampleRate sampleRate;
  AudioResamplingQuality resamplingQuality = AudioResamplingQuality::balancedLive;
  AudioPlayoutBufferDuration playoutBufferDuration;

  ShowAudioSettings migrated() const;
  bool operator==(const LegacyShowAudioSettingsV12&) const = default;
};

struct LegacyShowAudioSettingsV13 {
  AudioSampleRate sampleRate;
  AudioResamplingQuality resamplingQuality = AudioResamplingQuality::balancedLive;
  AudioPlayoutBufferDuration playoutBufferDuration;
  AudioHardwareBufferSettings hardwareBuffer;

  ShowAudioSettings migrated() const;
  bool operator==(const LegacyShowAudioSettingsV13&) const = default;
};

using LegacyShowV10 = LegacyShowLayout<LegacyShowAudioSettingsV10>;
using LegacyShowV11 = LegacyShowLayout<LegacyShowAudioSettingsV11>;
using LegacyShowV12 = LegacyShowLayout<LegacyShowAudioSettingsV12>;
using LegacyShowV13 = LegacyShowLayout<LegacyShowAudioSettingsV13>;

using LegacyShowFileV10 = LegacyShowFile<LegacyShowV10>;
using LegacyShowFileV11 = LegacyShowFile<LegacyShowV11>;
using LegacyShowFileV12 = LegacyShowFile<LegacyShowV12>;
using LegacyShowFileV13 = LegacyShowFile<LegacyShowV13>;

// Only read, never written.
VORLANTIC_LEGACY_DECODABLE(LegacyInputAudioSettingsV9);
VORLANTIC_LEGACY_DECODABLE(LegacyShowInputV9);
VORLANTIC_LEGACY_DECODABLE(LegacyShowV9);
VORLANTIC_LEGACY_DECODABLE(LegacyShowAudioSettingsV10);
VORLANTIC_LEGACY_DECODABLE(LegacyShowAudioSettingsV11);
VORLANTIC_LEGACY_DECODABLE(LegacyShowAudioSettingsV12);
VORLANTIC_LEGACY_DECODABLE(LegacyShowAudioSettingsV13);

}  // namespace vorlantic

#pragma once

// Show files of schemas 14 to 18. Schema 14 is the last older show layout and becomes a
// current show in one step; schemas 15 to 18 already hold the current show. The show
// layout here is shared with schemas 9 to 13.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_engine_settings.h"
#include "model/audio/audio_output_settings.h"
#include "model/audio/audio_resampling_quality.h"
#include "model/audio/show_audio_settings.h"
#include "model/audio/vst3_effect_chain.h"
#include "model/coding/coding.h"
#include "model/file/legacy/legacy_show_file.h"
#include "model/show/show.h"
#include "model/input/show_input.h"
#include "model/switcher/switcher_settings.h"
#include "model/show/video_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// The show audio of schema 14; every key is required.
struct LegacyShowAudioSettingsV14 {
  AudioSampleRate sampleRate;
  AudioResamplingQuality resamplingQuality = AudioResamplingQuality::balancedLive;
  AudioPlayoutBufferDuration playoutBufferDuration;
  AudioHardwareBufferSettings hardwareBuffer;
  std::vector<AudioMixEffectChain> mixEffectChains;

  // The stored fields, with the chains exactly as stored (neither completed to every mix
  // nor sorted); everything later at the value of the default show audio.
  ShowAudioSettings migrated() const;

  bool operator==(const LegacyShowAudioSettingsV14&) const = default;
};

// The show object of schemas 10 to 14: one layout whose show audio record is the
// version's own, which says how much of the show audio the version stores.
template <class Audio>
struct LegacyShowLayout {
  Uuid id;
  std::string name;
  VideoSettings video;
  Audio audio;
  std::optional<AudioOutputSettings> audioOutput;
  std::vector<ShowInput> inputs;
  SwitcherSettings switcher;

  // The stored sections unchanged, the show audio completed by its record, and every
  // section the layout does not hold as a show that never set it.
  Show migrated() const {
    Show show = legacyShowStartingFrom(id, name, video);
    show.audio = audio.migrated();
    show.inputs = inputs;
    show.switcher = switcher;
    show.legacyAudioOutput = audioOutput;
    return show;
  }

  bool operator==(const LegacyShowLayout&) const = default;
};

using LegacyShowV14 = LegacyShowLayout<LegacyShowAudioSettingsV14>;

using LegacyShowFileV14 = LegacyShowFile<LegacyShowV14>;

// Schemas 15 to 18 hold the current show under the two keys of the current envelope.
// The four files share one record and differ only in what happens after reading.
using LegacyShowFileV15 = LegacyShowFile<Show>;
using LegacyShowFileV16 = LegacyShowFileV15;
using LegacyShowFileV17 = LegacyShowFileV15;
using LegacyShowFileV18 = LegacyShowFileV15;

// What a schema 17 show becomes after reading: its stored aux bus returns into Master
// are not taken over (none returns into Master), whether stored or not.
Show withSchema17AuxBusReturnsReset(Show show);

// Older layouts are only ever read, so their records have a decoder and no encoder.
VORLANTIC_LEGACY_DECODABLE(LegacyShowAudioSettingsV14);

// Keys are read in the layout's order, so a file missing several reports the first.
template <class Audio>
struct Coding<LegacyShowLayout<Audio>> {
  static LegacyShowLayout<Audio> decode(const Decoder& d) {
    const KeyedDecoder c = d.keyed();
    LegacyShowLayout<Audio> v;
    v.id = c.require<Uuid>("id");
    v.name = c.require<std::string>("name");
    v.video = c.require<VideoSettings>("video");
    v.audio = c.require<Audio>("audio");
    v.audioOutput = c.optional<AudioOutputSettings>("audioOutput");
    v.inputs = c.require<std::vector<ShowInput>>("inputs");
    v.switcher = c.require<SwitcherSettings>("switcher");
    return v;
  }
};

}  // namespace vorlantic

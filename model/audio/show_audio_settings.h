#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/audio/audio_bus_settings.h"
#include "model/audio/audio_engine_settings.h"
#include "model/audio/audio_mix.h"
#include "model/audio/audio_resampling_quality.h"
#include "model/audio/vst3_effect_chain.h"
#include "model/coding/coding.h"
#include "model/control/control_color.h"

namespace vorlantic {

// The show-wide audio section: the engine's rate, conversion quality and buffers, the
// VST3 limits, each mix's effects, fader and mute, bus returns and the declared buses.
struct ShowAudioSettings {
  AudioSampleRate sampleRate{48000};
  AudioResamplingQuality resamplingQuality = AudioResamplingQuality::balancedLive;
  AudioPlayoutBufferDuration playoutBufferDuration{50};
  AudioHardwareBufferSettings hardwareBuffer{512};
  VST3HostingSettings vst3Hosting{512, 2000};
  // Once read, at least one chain per mix, in mix order (a second chain for a mix is
  // kept for validation to refuse).
  std::vector<AudioMixEffectChain> mixEffectChains = AudioMixEffectChain::defaults();
  // Always present once read.
  std::optional<AudioBusMasterReturnSettings> auxBusReturnsToMaster =
      AudioBusMasterReturnSettings::default_();
  AudioMixGainSettings mixGains = AudioMixGainSettings::unity();
  AudioMixMuteSettings mixMutes = AudioMixMuteSettings::none();
  std::int64_t muteFadeMilliseconds = 100;
  // Absent: the show declares no bus list and callers look at the buses in use; an empty
  // list declares none.
  std::optional<std::vector<AudioBusSettings>> buses;

  static const ShowAudioSettings& default_();

  // The buses with an entry in `buses`, once each, in mix order; Master never counts.
  std::optional<std::vector<AudioMix>> declaredBuses() const;
  // A mix's label colour: none for Master; the first entry for a bus decides, its own
  // colour or else the bus's default.
  std::optional<ControlColor> color(AudioMix of) const;

  bool operator==(const ShowAudioSettings&) const = default;
};

VORLANTIC_CODABLE(ShowAudioSettings);

}  // namespace vorlantic

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio/audio_builtin_effects.h"
#include "model/audio/audio_mix.h"
#include "model/audio/input_audio_gain.h"
#include "model/audio/input_audio_split.h"
#include "model/audio/vst3_effect_chain.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// Which channels of an input's own sound are taken: one channel on both sides, or the
// pair starting at `firstChannel` (counted from 1).
struct InputAudioChannelSelection {
  enum class Mode { mono, stereo };

  Mode mode = Mode::stereo;
  std::int64_t firstChannel = 1;

  bool operator==(const InputAudioChannelSelection&) const = default;
};

template <>
struct EnumStrings<InputAudioChannelSelection::Mode> {
  static constexpr std::pair<InputAudioChannelSelection::Mode, std::string_view> values[] = {
      {InputAudioChannelSelection::Mode::mono, "mono"},
      {InputAudioChannelSelection::Mode::stereo, "stereo"},
  };
};

// Whose sound a strip carries: its input's own, and that of every input listed.
struct InputAudioPairing {
  bool includesOwn = true;
  std::vector<Uuid> otherInputIDs;

  static const InputAudioPairing& own();
  static const InputAudioPairing& none();

  // Without every occurrence of `inputID`. A pairing left without any sound because its
  // only paired inputs went becomes `own` rather than silence.
  InputAudioPairing removing(const Uuid& inputID) const;

  bool operator==(const InputAudioPairing&) const = default;
};

// Everything the mixer keeps about one input's sound.
struct InputAudioSettings {
  InputAudioGain gain;
  bool isMuted = false;
  bool followsProgram = true;
  InputAudioMixAssignments mixAssignments = InputAudioMixAssignments::default_();
  InputAudioChannelSelection channelSelection;
  VST3EffectChain effectChain;
  AudioBuiltInEffects builtInEffects;
  InputAudioPairing pairing;
  bool isSoloed = false;
  double balance = 0;  // -1 left to +1 right
  std::optional<InputAudioSplit> split;
  // Set only on the settings the engine derives for each strip of an active split.
  std::optional<InputAudioSplitChannel> heardChannel;

  // The settings of a new input.
  static const InputAudioSettings& default_();

  struct BalanceGains {
    float left = 1;
    float right = 1;
    bool operator==(const BalanceGains&) const = default;
  };
  // The side the balance moves towards keeps unity, the other is attenuated linearly;
  // nothing is boosted.
  static BalanceGains balanceGains(double balance);
  // "C", "L 35", "R 100".
  static std::string balanceText(double balance);

  // Stereo, with the input's own sound in the pairing.
  bool canSplit() const;
  // A split is present, switched on, and the settings can split: only then are there
  // two strips.
  bool hasActiveSplit() const;
  // With the split switched on: an existing split keeps everything else; a new one gets
  // fresh strip ids and the input's gain, mute and assignments. Does not check canSplit.
  InputAudioSettings splitting() const;
  // The settings the engine runs the second strip of an active split with.
  std::optional<InputAudioSettings> secondStripSettings() const;

  bool isMutedOnEveryStrip() const;
  bool isMutedOnAnyStrip() const;
  bool isSoloedOnEveryStrip() const;
  bool isSoloedOnAnyStrip() const;

  bool operator==(const InputAudioSettings&) const = default;
};

VORLANTIC_CODABLE(InputAudioChannelSelection);
VORLANTIC_CODABLE(InputAudioPairing);
// Reads the legacy "channelPair" when "channelSelection" is missing; never writes it.
VORLANTIC_CODABLE(InputAudioSettings);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputAudioPairing> {
  std::size_t operator()(const vorlantic::InputAudioPairing& pairing) const noexcept;
};

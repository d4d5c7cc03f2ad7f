#pragma once

// The one road by which the operator's mixer surface and the automation verbs change the
// show's sound: strip mute, solo, gain, balance and mix assignments, follow-Program, the
// level and mute of the mixes, bus returns into Master, the mute fade and clearing every
// solo. Each action reads the show, changes the stored settings (or only the running
// engine, for previews), hands the change to the live engine and journals one line when
// something really changed. Built on demand around its environment; main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/audio/audio_mix.h"
#include "model/audio/audio_output_settings.h"
#include "model/audio/input_audio_gain.h"
#include "model/audio/input_audio_split.h"
#include "model/input/show_input_live_settings.h"
#include "model/journal/journal_line.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;
struct ShowAudioSettings;
struct ShowInput;

struct ShowMixerController {
  struct Environment {
    std::function<Show()> show;
    // Stores an input's live settings in the show and applies them to the running engine.
    std::function<bool(const ShowInputLiveSettings&, const Uuid&)> applyLiveSettings;
    // Applies them to the running engine only.
    std::function<void(const ShowInputLiveSettings&, const Uuid&)> previewLiveSettings;
    std::function<void(const ShowAudioSettings&)> setAudio;
    // Hands a show to the live audio output controller with the current switcher state.
    std::function<void(const Show&)> updateLiveAudio;
    std::function<AudioOutputSettings()> audioOutputSettings;
    std::function<void(const AudioOutputSettings&)> applyAudioOutputProfile;
    std::function<void(const std::optional<SoloOutputRoute>&, const std::optional<InputAudioGain>&)>
        setSolo;
    std::function<void(JournalLevel, const std::string&)> journal;
  };

  Environment environment;

  // Strip actions: the id names a strip (an input's id or its split's first strip id for
  // the first strip, the split's strip id for the second).
  void setInputMuted(const Uuid& inputID, bool isMuted) const;
  void setInputSoloed(const Uuid& inputID, bool isSoloed) const;
  void commitInputGain(const Uuid& inputID, double decibels) const;
  void previewInputGain(const Uuid& inputID, double decibels) const;
  void commitInputBalance(const Uuid& inputID, double balance) const;
  void previewInputBalance(const Uuid& inputID, double balance) const;
  void toggleInputMixAssignment(const Uuid& inputID, AudioMix mix) const;

  void setInputFollowsProgram(const Uuid& inputID, bool followsProgram) const;

  // Whole-source actions: every strip of the input with that id.
  void setSourceMuted(const Uuid& inputID, bool isMuted) const;
  void setSourceSoloed(const Uuid& inputID, bool isSoloed) const;

  // Target actions, for automation: an input's id acts on the whole source, a split
  // strip's id on that strip; an unknown id does nothing.
  void setTargetMuted(const Uuid& id, bool isMuted) const;
  void setTargetSoloed(const Uuid& id, bool isSoloed) const;
  void setTargetGain(const Uuid& id, double decibels) const;

  void commitMixGain(AudioMix mix, double decibels) const;
  void previewMixGain(AudioMix mix, double decibels) const;
  void setMixMuted(AudioMix mix, bool isMuted) const;
  void setAuxBusReturnsToMaster(AudioMix mix, bool isEnabled) const;
  void setMuteFade(std::int64_t milliseconds) const;
  void clearSolo() const;

 private:
  struct StripChange {
    std::string name;
    InputStripAudio before;
    InputStripAudio after;
  };
  std::optional<StripChange> changeStrip(const Uuid& stripID, bool preview,
                                         const std::function<void(InputStripAudio&)>& change) const;
  std::optional<ShowInput> changeSource(const Uuid& inputID,
                                        const std::function<void(InputStripAudio&)>& change) const;
  void setSourceGain(const Uuid& inputID, double decibels) const;
};

}  // namespace vorlantic

#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/audio/audio_builtin_effects.h"
#include "model/audio/audio_mix.h"
#include "model/audio/vst3_preset_library.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// A saved reference to one audio-effect class of an installed VST3 module. The plug-in
// it names is the pair (moduleIdentifier, classIdentifier); the other texts are what the
// catalog said when the effect was chosen.
struct VST3PluginReference {
  std::string moduleIdentifier;
  std::string classIdentifier;  // 32 hexadecimal digits when well formed
  std::string name;
  std::string vendor;
  std::string version;
  std::optional<std::string> modulePathHint;

  bool operator==(const VST3PluginReference&) const = default;
};

// One effect of a chain. The states are opaque, exactly as the plug-in wrote them.
struct VST3EffectSlot {
  Uuid id;
  VST3PluginReference plugin;
  bool isBypassed = false;
  std::optional<Data> componentState;
  std::optional<Data> controllerState;
  std::optional<std::string> presetName;

  bool operator==(const VST3EffectSlot&) const = default;
};

// Effects in signal order: the first processes the strip's sound first.
struct VST3EffectChain {
  std::vector<VST3EffectSlot> effects;

  static const VST3EffectChain& empty();

  // A copy whose first effect with the id has the preset's states and name; none when no
  // effect has that id. A preset without controller state clears the effect's.
  std::optional<VST3EffectChain> loadingPreset(const VST3PresetLibrary::Settings& settings,
                                               const std::string& named, const Uuid& into) const;

  // Whether processors built for one chain run the other unchanged: the same effects by
  // id and plug-in, in the same order, each bypassed alike. States and texts play no part.
  bool hasSameRuntimeConfiguration(const VST3EffectChain& other) const;
  // The bypass switches to flip on running processors, in chain order, each with this
  // chain's flag; none when the effects differ in number, order, id or plug-in.
  std::optional<std::vector<std::pair<Uuid, bool>>> bypassChanges(
      const VST3EffectChain& previous) const;
  // Each effect takes both states and the preset name of the previous chain's effect of
  // the same id and plug-in, unless its id is excepted (its state was just loaded).
  VST3EffectChain preservingOpaqueState(const VST3EffectChain& previous,
                                        const std::set<Uuid>& except) const;

  bool operator==(const VST3EffectChain&) const = default;
};

// The shape of a chain while the operator edits it, without any plug-in state.
struct VST3ChainArrangement {
  struct Slot {
    Uuid id;
    VST3PluginReference plugin;
    bool isBypassed = false;

    bool operator==(const Slot&) const = default;
  };
  std::vector<Slot> slots;

  VST3ChainArrangement() = default;
  explicit VST3ChainArrangement(const VST3EffectChain& chain);

  // The chain of exactly these slots, in this order. A slot keeps the states and preset
  // name of the given chain's effect with its id and plug-in; a slot whose plug-in was
  // replaced, or that is new, starts without.
  VST3EffectChain applied(const VST3EffectChain& to) const;

  bool operator==(const VST3ChainArrangement&) const = default;
};

// The effects of one mix; its identity is the mix.
struct AudioMixEffectChain {
  AudioMix mix = AudioMix::master;
  VST3EffectChain effectChain;
  AudioBuiltInEffects builtInEffects;

  // One chain per mix in mix order, each empty with neutral built-in effects.
  static const std::vector<AudioMixEffectChain>& defaults();
  // Sorted by mix; chains of one mix keep their relative order, none is added or removed.
  static std::vector<AudioMixEffectChain> inMixOrder(std::vector<AudioMixEffectChain> chains);

  bool operator==(const AudioMixEffectChain&) const = default;
};

VORLANTIC_CODABLE(VST3PluginReference);
VORLANTIC_CODABLE(VST3EffectSlot);
VORLANTIC_CODABLE(VST3EffectChain);
VORLANTIC_CODABLE(AudioMixEffectChain);

}  // namespace vorlantic

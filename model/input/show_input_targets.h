#pragma once

// How actions name their targets among the show's inputs: an input by its id, one strip
// of an input whose sound is split by the strip's id, or Program.

#include <optional>
#include <string>
#include <vector>

#include "model/audio/input_audio_split.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

// One strip of an input; `input` points into the list that was searched.
struct InputStrip {
  const ShowInput* input = nullptr;
  InputAudioSplitChannel side = InputAudioSplitChannel::first;
};

// The strip `id` names: an input's own id or its split's first strip id gives the first
// side, a split's strip id the second; whether the split is active does not matter.
std::optional<InputStrip> strip(const std::vector<ShowInput>& inputs, const Uuid& id);
// `id` names no input but a strip of one.
bool isStripTarget(const std::vector<ShowInput>& inputs, const Uuid& id);
// The operator name of an action target: the input's name, "Program", or a strip's
// name with its channel (" (joined)" while the split is off); none when nothing matches.
std::optional<std::string> targetName(const std::vector<ShowInput>& inputs, const Uuid& id);

// For every input whose split is active, in show order, one copy per strip: the first
// under the first strip's id with the input's own audio, the second under the split's
// strip id with the split's fader, routing, effects and solo. Each is named as its strip.
std::vector<ShowInput> stripTargets(const std::vector<ShowInput>& inputs);

// What a sound action acts on (Show::soundTarget): a whole input (no side), or one strip
// of an input whose split is active.
struct SoundTarget {
  const ShowInput* input = nullptr;  // points into the show's inputs
  std::optional<InputAudioSplitChannel> side;
};

}  // namespace vorlantic

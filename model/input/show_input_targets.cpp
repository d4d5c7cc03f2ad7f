#include "model/input/show_input_targets.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "model/automation/automation_action.h"
#include "model/show/show.h"
#include "model/input/show_input.h"

namespace vorlantic {

namespace {

const ShowInput* inputWithID(const std::vector<ShowInput>& inputs, const Uuid& id) {
  for (const ShowInput& input : inputs)
    if (input.id == id) return &input;
  return nullptr;
}

// The channel a side carries, written out; the next channel after the largest one is
// still written correctly, as no valid show holds it.
std::string channelText(std::int64_t firstChannel, InputAudioSplitChannel side) {
  if (side == InputAudioSplitChannel::second &&
      firstChannel == std::numeric_limits<std::int64_t>::max())
    return "9223372036854775808";
  const std::int64_t channel =
      side == InputAudioSplitChannel::second ? firstChannel + 1 : firstChannel;
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, channel);
  return std::string(buffer, result.ptr);
}

// The input's audio as the side's strip hears it: the second strip takes the split's
// fader, routing, effects and solo.
InputAudioSettings stripAudio(const InputAudioSettings& audio, InputAudioSplitChannel side) {
  if (side == InputAudioSplitChannel::first || !audio.split) return audio;
  InputAudioSettings strip = audio;
  const InputAudioSplit& split = *audio.split;
  strip.gain = split.gain;
  strip.isMuted = split.isMuted;
  strip.balance = split.balance;
  strip.mixAssignments = split.mixAssignments;
  strip.effectChain = split.effectChain;
  strip.builtInEffects = split.builtInEffects;
  strip.isSoloed = split.isSoloed;
  return strip;
}

std::string channelName(const ShowInput& input, InputAudioSplitChannel side) {
  return input.name + " \u00B7 Ch " + channelText(input.audio.channelSelection.firstChannel, side);
}

}  // namespace

std::vector<InputAudioSplitChannel> ShowInput::stripSides() const {
  if (audio.hasActiveSplit())
    return {InputAudioSplitChannel::first, InputAudioSplitChannel::second};
  return {InputAudioSplitChannel::first};
}

std::string ShowInput::stripName(InputAudioSplitChannel of) const {
  return audio.hasActiveSplit() ? channelName(*this, of) : name;
}

bool ShowInput::stripReachesMaster(InputAudioSplitChannel side,
                                   const AudioBusMasterReturnSettings& busReturnsToMaster) const {
  const InputAudioSettings strip = stripAudio(audio, side);
  if (strip.isMuted) return false;
  if (strip.mixAssignments[AudioMix::master]) return true;
  for (AudioMix bus : audioMixBuses)
    if (strip.mixAssignments[bus] && busReturnsToMaster[bus]) return true;
  return false;
}

std::optional<InputStrip> strip(const std::vector<ShowInput>& inputs, const Uuid& id) {
  for (const ShowInput& input : inputs)
    if (input.id == id || (input.audio.split && input.audio.split->firstStripID == id))
      return InputStrip{&input, InputAudioSplitChannel::first};
  for (const ShowInput& input : inputs)
    if (input.audio.split && input.audio.split->stripID == id)
      return InputStrip{&input, InputAudioSplitChannel::second};
  return std::nullopt;
}

bool isStripTarget(const std::vector<ShowInput>& inputs, const Uuid& id) {
  return !inputWithID(inputs, id) && strip(inputs, id).has_value();
}

std::optional<std::string> targetName(const std::vector<ShowInput>& inputs, const Uuid& id) {
  if (const ShowInput* input = inputWithID(inputs, id)) return input->name;
  if (id == AutomationAction::programTargetID()) return "Program";
  const auto found = strip(inputs, id);
  if (!found) return std::nullopt;
  const ShowInput& input = *found->input;
  std::string name = channelName(input, found->side);
  if (!input.audio.hasActiveSplit()) name += " (joined)";
  return name;
}

std::vector<ShowInput> stripTargets(const std::vector<ShowInput>& inputs) {
  std::vector<ShowInput> targets;
  for (const ShowInput& input : inputs) {
    if (!input.audio.hasActiveSplit()) continue;
    ShowInput first = input;
    first.id = input.audio.split->firstStripID;
    first.name = input.stripName(InputAudioSplitChannel::first);
    ShowInput second = input;
    second.id = input.audio.split->stripID;
    second.name = input.stripName(InputAudioSplitChannel::second);
    second.audio = stripAudio(input.audio, InputAudioSplitChannel::second);
    targets.push_back(std::move(first));
    targets.push_back(std::move(second));
  }
  return targets;
}

std::map<Uuid, ShowInput> Show::targetsByID() const {
  std::map<Uuid, ShowInput> targets;
  for (const ShowInput& input : inputs) targets.try_emplace(input.id, input);
  for (ShowInput& target : stripTargets(inputs)) targets.try_emplace(target.id, std::move(target));
  return targets;
}

std::optional<SoundTarget> Show::soundTarget(const Uuid& id) const {
  if (const ShowInput* input = inputWithID(inputs, id)) return SoundTarget{input, std::nullopt};
  const auto found = strip(inputs, id);
  if (!found || !found->input->audio.hasActiveSplit()) return std::nullopt;
  return SoundTarget{found->input, found->side};
}

}  // namespace vorlantic

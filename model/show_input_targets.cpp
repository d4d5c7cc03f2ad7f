#include "model/show_input_targets.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "model/automation/automation_action.h"
#include "model/show_input.h"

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

}  // namespace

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
  std::string name = input.name + " \u00B7 Ch " +
                     channelText(input.audio.channelSelection.firstChannel, found->side);
  if (!input.audio.hasActiveSplit()) name += " (joined)";
  return name;
}

}  // namespace vorlantic

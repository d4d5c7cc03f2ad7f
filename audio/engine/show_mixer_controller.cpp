#include "audio/engine/show_mixer_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "model/audio/audio_bus_settings.h"
#include "model/audio/show_audio_settings.h"
#include "model/input/show_input.h"
#include "model/input/show_input_targets.h"
#include "model/show/show.h"

namespace vorlantic {

namespace show_mixer_controller {

// Written so that NaN fails them.
bool isGainInRange(double decibels) {
  return decibels >= InputAudioGain::minimumDecibels && decibels <= InputAudioGain::maximumDecibels;
}
bool isBalanceInRange(double balance) { return balance >= -1 && balance <= 1; }

ShowInputLiveSettings liveSettings(const ShowInput& input) {
  ShowInputLiveSettings settings;
  settings.name = input.name;
  settings.gain = input.audio.gain;
  settings.isMuted = input.audio.isMuted;
  settings.followsProgram = input.audio.followsProgram;
  settings.mixAssignments = input.audio.mixAssignments;
  settings.isSoloed = input.audio.isSoloed;
  settings.labelColor = input.labelColor;
  settings.balance = input.audio.balance;
  settings.split = input.audio.split;
  return settings;
}

InputStripAudio stripAudio(const ShowInput& input, InputAudioSplitChannel side) {
  const InputAudioSettings& audio = input.audio;
  if (side == InputAudioSplitChannel::second && audio.split)
    return {audio.split->gain, audio.split->isMuted, audio.split->balance,
            audio.split->mixAssignments, audio.split->isSoloed};
  return {audio.gain, audio.isMuted, audio.balance, audio.mixAssignments, audio.isSoloed};
}

const ShowInput* inputWithID(const Show& show, const Uuid& inputID) {
  const auto found = std::find_if(show.inputs.begin(), show.inputs.end(),
                                  [&](const ShowInput& input) { return input.id == inputID; });
  return found == show.inputs.end() ? nullptr : &*found;
}

const char* mutedText(bool isMuted) { return isMuted ? "muted" : "unmuted"; }
const char* soloText(bool isSoloed) { return isSoloed ? "soloed" : "solo off"; }

}  // namespace show_mixer_controller

std::optional<ShowMixerController::StripChange> ShowMixerController::changeStrip(
    const Uuid& stripID, bool preview, const std::function<void(InputStripAudio&)>& change) const {
  namespace local = show_mixer_controller;
  const Show show = environment.show();
  const std::optional<InputStrip> found = strip(show.inputs, stripID);
  if (!found) return std::nullopt;
  const ShowInput& input = *found->input;
  if (found->side == InputAudioSplitChannel::second && !input.audio.split) return std::nullopt;

  ShowInputLiveSettings settings = local::liveSettings(input);
  const InputStripAudio before = local::stripAudio(input, found->side);
  InputStripAudio after = before;
  change(after);
  settings.setStrip(found->side, after);
  // Applied even when nothing changed: the engine may have been told otherwise meanwhile.
  if (preview)
    environment.previewLiveSettings(settings, input.id);
  else
    environment.applyLiveSettings(settings, input.id);
  return StripChange{input.stripName(found->side), before, after};
}

std::optional<ShowInput> ShowMixerController::changeSource(
    const Uuid& inputID, const std::function<void(InputStripAudio&)>& change) const {
  namespace local = show_mixer_controller;
  const Show show = environment.show();
  const ShowInput* input = local::inputWithID(show, inputID);
  if (!input) return std::nullopt;
  ShowInputLiveSettings settings = local::liveSettings(*input);
  for (const InputAudioSplitChannel side : input->stripSides()) {
    InputStripAudio audio = local::stripAudio(*input, side);
    change(audio);
    settings.setStrip(side, audio);
  }
  environment.applyLiveSettings(settings, input->id);
  return *input;
}

void ShowMixerController::setInputMuted(const Uuid& inputID, bool isMuted) const {
  const auto changed =
      changeStrip(inputID, false, [&](InputStripAudio& audio) { audio.isMuted = isMuted; });
  if (changed && changed->before.isMuted != changed->after.isMuted)
    environment.journal(JournalLevel::info,
                        changed->name + ": " + show_mixer_controller::mutedText(isMuted));
}

void ShowMixerController::setInputSoloed(const Uuid& inputID, bool isSoloed) const {
  const auto changed =
      changeStrip(inputID, false, [&](InputStripAudio& audio) { audio.isSoloed = isSoloed; });
  if (changed && changed->before.isSoloed != changed->after.isSoloed)
    environment.journal(JournalLevel::info,
                        changed->name + ": " + show_mixer_controller::soloText(isSoloed));
}

void ShowMixerController::commitInputGain(const Uuid& inputID, double decibels) const {
  if (!show_mixer_controller::isGainInRange(decibels)) return;
  changeStrip(inputID, false, [&](InputStripAudio& audio) { audio.gain.decibels = decibels; });
}

void ShowMixerController::previewInputGain(const Uuid& inputID, double decibels) const {
  if (!show_mixer_controller::isGainInRange(decibels)) return;
  changeStrip(inputID, true, [&](InputStripAudio& audio) { audio.gain.decibels = decibels; });
}

void ShowMixerController::commitInputBalance(const Uuid& inputID, double balance) const {
  if (!show_mixer_controller::isBalanceInRange(balance)) return;
  changeStrip(inputID, false, [&](InputStripAudio& audio) { audio.balance = balance; });
}

void ShowMixerController::previewInputBalance(const Uuid& inputID, double balance) const {
  if (!show_mixer_controller::isBalanceInRange(balance)) return;
  changeStrip(inputID, true, [&](InputStripAudio& audio) { audio.balance = balance; });
}

void ShowMixerController::toggleInputMixAssignment(const Uuid& inputID, AudioMix mix) const {
  changeStrip(inputID, false, [&](InputStripAudio& audio) {
    audio.mixAssignments[mix] = !audio.mixAssignments[mix];
  });
}

void ShowMixerController::setInputFollowsProgram(const Uuid& inputID, bool followsProgram) const {
  const Show show = environment.show();
  const std::optional<InputStrip> found = strip(show.inputs, inputID);
  if (!found) return;
  const ShowInput& input = *found->input;
  ShowInputLiveSettings settings = show_mixer_controller::liveSettings(input);
  settings.followsProgram = followsProgram;
  environment.applyLiveSettings(settings, input.id);
  if (input.audio.followsProgram != followsProgram)
    environment.journal(
        JournalLevel::info,
        input.name + (followsProgram ? ": follows Program" : ": no longer follows Program"));
}

void ShowMixerController::setSourceMuted(const Uuid& inputID, bool isMuted) const {
  const Show show = environment.show();
  const ShowInput* input = show_mixer_controller::inputWithID(show, inputID);
  if (!input) return;
  if (isMuted ? input->audio.isMutedOnEveryStrip() : !input->audio.isMutedOnAnyStrip()) return;
  const auto changed =
      changeSource(inputID, [&](InputStripAudio& audio) { audio.isMuted = isMuted; });
  if (changed)
    environment.journal(JournalLevel::info,
                        changed->name + ": " + show_mixer_controller::mutedText(isMuted));
}

void ShowMixerController::setSourceSoloed(const Uuid& inputID, bool isSoloed) const {
  const Show show = environment.show();
  const ShowInput* input = show_mixer_controller::inputWithID(show, inputID);
  if (!input) return;
  if (isSoloed ? input->audio.isSoloedOnEveryStrip() : !input->audio.isSoloedOnAnyStrip()) return;
  const auto changed =
      changeSource(inputID, [&](InputStripAudio& audio) { audio.isSoloed = isSoloed; });
  if (changed)
    environment.journal(JournalLevel::info,
                        changed->name + ": " + show_mixer_controller::soloText(isSoloed));
}

void ShowMixerController::setSourceGain(const Uuid& inputID, double decibels) const {
  if (!show_mixer_controller::isGainInRange(decibels)) return;
  changeSource(inputID, [&](InputStripAudio& audio) { audio.gain.decibels = decibels; });
}

void ShowMixerController::setTargetMuted(const Uuid& id, bool isMuted) const {
  const Show show = environment.show();
  const std::optional<SoundTarget> target = show.soundTarget(id);
  if (!target) return;
  const ShowInput& input = *target->input;
  if (!target->side)
    setSourceMuted(input.id, isMuted);
  else if (*target->side == InputAudioSplitChannel::first || !input.audio.split)
    setInputMuted(input.id, isMuted);
  else
    setInputMuted(input.audio.split->stripID, isMuted);
}

void ShowMixerController::setTargetSoloed(const Uuid& id, bool isSoloed) const {
  const Show show = environment.show();
  const std::optional<SoundTarget> target = show.soundTarget(id);
  if (!target) return;
  const ShowInput& input = *target->input;
  if (!target->side)
    setSourceSoloed(input.id, isSoloed);
  else if (*target->side == InputAudioSplitChannel::first || !input.audio.split)
    setInputSoloed(input.id, isSoloed);
  else
    setInputSoloed(input.audio.split->stripID, isSoloed);
}

void ShowMixerController::setTargetGain(const Uuid& id, double decibels) const {
  const Show show = environment.show();
  const std::optional<SoundTarget> target = show.soundTarget(id);
  if (!target) return;
  const ShowInput& input = *target->input;
  if (!target->side)
    setSourceGain(input.id, decibels);
  else if (*target->side == InputAudioSplitChannel::first || !input.audio.split)
    commitInputGain(input.id, decibels);
  else
    commitInputGain(input.audio.split->stripID, decibels);
}

void ShowMixerController::commitMixGain(AudioMix mix, double decibels) const {
  if (!show_mixer_controller::isGainInRange(decibels)) return;
  const Show show = environment.show();
  if (show.audio.mixGains[mix].decibels == decibels) return;
  ShowAudioSettings audio = show.audio;
  audio.mixGains[mix].decibels = decibels;
  environment.setAudio(audio);
  environment.updateLiveAudio(environment.show());
  environment.journal(JournalLevel::info,
                      name(mix, audio.buses) + ": level " + InputAudioGain::journalText(decibels));
}

void ShowMixerController::previewMixGain(AudioMix mix, double decibels) const {
  if (!show_mixer_controller::isGainInRange(decibels)) return;
  Show show = environment.show();
  show.audio.mixGains[mix].decibels = decibels;
  environment.updateLiveAudio(show);
}

void ShowMixerController::setMixMuted(AudioMix mix, bool isMuted) const {
  const Show show = environment.show();
  if (show.audio.mixMutes[mix] == isMuted) return;
  ShowAudioSettings audio = show.audio;
  audio.mixMutes[mix] = isMuted;
  environment.setAudio(audio);
  environment.updateLiveAudio(environment.show());
  environment.journal(JournalLevel::notice,
                      name(mix, audio.buses) + ": " + show_mixer_controller::mutedText(isMuted));
}

void ShowMixerController::setAuxBusReturnsToMaster(AudioMix mix, bool isEnabled) const {
  if (mix == AudioMix::master) return;
  const Show show = environment.show();
  AudioBusMasterReturnSettings returns =
      show.audio.auxBusReturnsToMaster.value_or(AudioBusMasterReturnSettings::default_());
  if (returns[mix] == isEnabled) return;
  returns[mix] = isEnabled;
  ShowAudioSettings audio = show.audio;
  audio.auxBusReturnsToMaster = returns;
  environment.setAudio(audio);
  environment.updateLiveAudio(environment.show());
  environment.journal(JournalLevel::info,
                      name(mix, audio.buses) +
                          (isEnabled ? ": returns to Master" : ": no longer returns to Master"));
}

void ShowMixerController::setMuteFade(std::int64_t milliseconds) const {
  const Show show = environment.show();
  if (show.audio.muteFadeMilliseconds == milliseconds) return;
  ShowAudioSettings audio = show.audio;
  audio.muteFadeMilliseconds = milliseconds;
  environment.setAudio(audio);
  environment.updateLiveAudio(environment.show());
  environment.journal(JournalLevel::info, fmt::format("Mute fade: {} ms", milliseconds));
}

void ShowMixerController::clearSolo() const {
  const Show show = environment.show();
  std::vector<Uuid> soloed;
  std::vector<std::string> names;
  for (const ShowInput& input : show.inputs)
    if (input.audio.isSoloedOnAnyStrip()) {
      soloed.push_back(input.id);
      names.push_back(input.name);
    }
  if (soloed.empty()) return;
  for (const Uuid& inputID : soloed)
    changeSource(inputID, [](InputStripAudio& audio) { audio.isSoloed = false; });
  environment.journal(JournalLevel::info, fmt::format("Solo cleared: {}", fmt::join(names, ", ")));
}

}  // namespace vorlantic

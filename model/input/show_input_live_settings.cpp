#include "model/input/show_input_live_settings.h"

#include <type_traits>
#include <variant>

#include "model/input/show_input.h"

namespace vorlantic {

namespace {

bool restartsBetween(const NetworkInputSettings& a, NetworkInputSettings b) {
  // The tally key only names the input to the phone's tally light.
  b.tallyKey = a.tallyKey;
  return !(a == b);
}

}  // namespace

void ShowInputLiveSettings::setStrip(InputAudioSplitChannel side, const InputStripAudio& audio) {
  if (side == InputAudioSplitChannel::first) {
    gain = audio.gain;
    isMuted = audio.isMuted;
    balance = audio.balance;
    mixAssignments = audio.mixAssignments;
    isSoloed = audio.isSoloed;
  } else if (split) {
    split->gain = audio.gain;
    split->isMuted = audio.isMuted;
    split->balance = audio.balance;
    split->mixAssignments = audio.mixAssignments;
    split->isSoloed = audio.isSoloed;
  }
}

ShowInput ShowInput::replacingLiveSettings(const ShowInputLiveSettings& settings) const {
  ShowInput input = *this;
  input.name = settings.name;
  input.audio.gain = settings.gain;
  input.audio.isMuted = settings.isMuted;
  input.audio.followsProgram = settings.followsProgram;
  input.audio.mixAssignments = settings.mixAssignments;
  input.audio.isSoloed = settings.isSoloed;
  input.labelColor = settings.labelColor;
  input.audio.balance = settings.balance;
  // A live change neither adds nor removes a split, nor switches it or renames its strip.
  if (settings.split && input.audio.split) {
    InputAudioSplit split = *settings.split;
    split.isEnabled = input.audio.split->isEnabled;
    split.stripID = input.audio.split->stripID;
    input.audio.split = split;
  }
  return input;
}

bool ShowInput::requiresCaptureRestart(const ShowInput& comparedTo) const {
  const InputSourceSettings::Value& a = source.value();
  const InputSourceSettings::Value& b = comparedTo.source.value();
  if (a.index() != b.index()) return true;
  return std::visit(
      [&]<class Settings>(const Settings& mine) -> bool {
        const Settings& theirs = std::get<Settings>(b);
        if constexpr (std::is_same_v<Settings, CompositeInputSettings> ||
                      std::is_same_v<Settings, ImageInputSettings>) {
          return false;
        } else if constexpr (std::is_same_v<Settings, MediaFileInputSettings>) {
          return mine.items != theirs.items;
        } else if constexpr (std::is_same_v<Settings, NetworkInputSettings>) {
          return restartsBetween(mine, theirs);
        } else if constexpr (std::is_same_v<Settings, LocalHTMLOverlaySettings>) {
          return mine.packageDirectoryPath != theirs.packageDirectoryPath;
        } else {
          if (!(mine == theirs)) return true;
          if constexpr (std::is_same_v<Settings, AudioDeviceInputSettings>) {
            const auto& x = audio.channelSelection;
            const auto& y = comparedTo.audio.channelSelection;
            return x.mode != y.mode || x.firstChannel != y.firstChannel;
          }
          return false;
        }
      },
      a);
}

}  // namespace vorlantic

#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// The event of a rule's own input that starts the rule.
enum class AutomationTrigger {
  reachedProgram,
  leftProgram,
  overlayIn,
  overlayOut,
  mediaPlaybackFinished,
  playlistFinished,
  carouselFinished,
  replayPlayoutFinished,
};

template <>
struct EnumStrings<AutomationTrigger> {
  static constexpr std::pair<AutomationTrigger, std::string_view> values[] = {
      {AutomationTrigger::reachedProgram, "reachedProgram"},
      {AutomationTrigger::leftProgram, "leftProgram"},
      {AutomationTrigger::overlayIn, "overlayIn"},
      {AutomationTrigger::overlayOut, "overlayOut"},
      {AutomationTrigger::mediaPlaybackFinished, "mediaPlaybackFinished"},
      {AutomationTrigger::playlistFinished, "playlistFinished"},
      {AutomationTrigger::carouselFinished, "carouselFinished"},
      {AutomationTrigger::replayPlayoutFinished, "replayPlayoutFinished"},
  };
};

inline constexpr std::array<AutomationTrigger, 8> allAutomationTriggers = {
    AutomationTrigger::reachedProgram,
    AutomationTrigger::leftProgram,
    AutomationTrigger::overlayIn,
    AutomationTrigger::overlayOut,
    AutomationTrigger::mediaPlaybackFinished,
    AutomationTrigger::playlistFinished,
    AutomationTrigger::carouselFinished,
    AutomationTrigger::replayPlayoutFinished,
};

}  // namespace vorlantic

#pragma once

// What the running show is doing (switcher, outputs, replay), as the control state and
// the web remote's key lights need it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/switcher/switcher_runtime_state.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ControlRunningFacts {
  std::optional<Uuid> programInputID;
  std::optional<Uuid> previewInputID;
  bool isStreaming = false;
  bool isRecording = false;
  bool isRecordingInputs = false;
  bool isNDIOutputRunning = false;
  std::int64_t ndiConnectionCount = 0;
  bool isReplayPlaying = false;
  bool isFadedToBlack = false;
  bool isAutoDirectorRunning = false;
  bool isQuickOverlayUp = false;
  bool isExternalOutputRunning = false;
  bool isTransitioning = false;
  std::optional<SwitcherTransition::Button> transitionButton;
  std::optional<Uuid> selectedReplayBucketID;
  std::optional<std::string> lastReplayClipName;
  std::optional<std::string> selectedReplayClipName;
  std::map<Uuid, std::int64_t> replayClipCounts;

  bool operator==(const ControlRunningFacts&) const = default;
};

}  // namespace vorlantic

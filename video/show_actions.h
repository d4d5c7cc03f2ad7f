#pragma once

// The show-level actions that automation, control clients and the show window call:
// overlay takes and the quick overlay, the automatic director's switch, and the switches
// of an input's, a layer's or Program's picture state. Small values made when needed;
// the state lives in the switcher, the director, the stores and the document. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/input/show_input.h"
#include "model/journal/journal_line.h"
#include "model/media/media_timing.h"
#include "model/overlay/overlay_priority.h"
#include "model/picture/input_video_effects.h"
#include "model/show/show.h"

namespace vorlantic {

class CompositeRenderConfigurationStore;
class ShowAutoDirector;
class SwitcherController;

namespace QuickOverlayTarget {
// The input with that id while its overlay is on air.
std::optional<ShowInput> activeQuickOverlayInput(const std::optional<Uuid>& inputID,
                                                 const std::vector<ShowInput>& in);
}  // namespace QuickOverlayTarget

struct ShowDirectingController {
  struct Environment {
    std::function<Show()> show;
    std::function<std::optional<Uuid>()> quickOverlayInputID;
    std::function<void(std::optional<Uuid>)> setQuickOverlayInputID;
    std::function<OverlayPriority()> pendingQuickOverlayPriority;
    std::function<bool(const ShowInput&)> commitInputUpdate;
  };

  SwitcherController& switcher;
  ShowAutoDirector& autoDirector;
  Environment environment;

  void takeOverlay(const Uuid& inputID);
  void takeQuickOverlay();
  std::optional<ShowInput> overlayUpForQuickButton() const;
  void returnLentPlacement(const Uuid& inputID);
  void toggleAutoDirectorIfItCanRun();
};

struct ShowSourceStateController {
  struct Environment {
    std::function<Show()> show;
    std::function<bool(const ShowInput&)> commitInputUpdate;
    std::function<void(std::optional<InputVideoEffects>)> updateProgramVideoEffects;
    std::function<void(bool)> setTransformAnimationsEnabled;
    std::function<MediaTimestamp()> currentTimestamp;  // may throw
    std::function<void(JournalLevel, std::string)> journal;
  };

  CompositeRenderConfigurationStore& compositeRenderConfiguration;
  Environment environment;

  void setInputTransformAnimationEnabled(const Uuid& inputID, bool isEnabled);
  void setVideoEffectOn(const Uuid& inputID, InputVideoEffects::Kind effect, bool isOn);
  void setCompositeLayerVisible(const Uuid& compositeID, const Uuid& layerID, bool isVisible);
  void recallFramingPreset(const Uuid& inputID, const std::optional<Uuid>& layerID,
                           const Uuid& presetID, std::int64_t milliseconds);
  void setTransformAnimationsEnabled(bool enabled);
  std::optional<std::string> noiseReductionRefusal(const Uuid& inputID) const;
};

}  // namespace vorlantic

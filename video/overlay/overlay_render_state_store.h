#pragma once

// How each overlay input is drawn over Program at a moment: its visibility transitions
// on and off air, and the enter and exit transitions its package declares.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "model/input/input_transform.h"
#include "model/input/show_input.h"
#include "model/media/media_timing.h"
#include "model/overlay/local_html_overlay_transition.h"
#include "platform/uuid.h"
#include "video/image/image.h"
#include "video/monitor/monitor_input_framing.h"

namespace vorlantic {

struct OverlayPresentation {
  double opacity = 1;
  InputTransform transform;
  std::optional<ImagePoint> scrollTranslation;

  bool operator==(const OverlayPresentation&) const = default;

  // The first and last presentation of a take.
  static OverlayPresentation starting(bool isOnAir, const LocalHTMLOverlayTransition& transition,
                                      const InputTransform& framing);
  static OverlayPresentation target(bool isOnAir, const LocalHTMLOverlayTransition& transition,
                                    const InputTransform& framing);
  // Between two presentations: centre and size blended, the rest of the target kept.
  static OverlayPresentation interpolated(const OverlayPresentation& from,
                                          const OverlayPresentation& to, double progress);
};

struct OverlayVisibilityTransition {
  MediaTimestamp startedAt;
  std::int64_t delayNanoseconds = 0;
  std::int64_t durationNanoseconds = 0;
  OverlayPresentation startingPresentation;
  OverlayPresentation targetPresentation;
  LocalHTMLOverlayTransition::Easing easing = LocalHTMLOverlayTransition::Easing::linear;

  bool operator==(const OverlayVisibilityTransition&) const = default;

  double easedProgress(MediaTimestamp at) const;
  // Still waiting out its delay or moving at `at`.
  bool isRunning(MediaTimestamp at) const;
};

class OverlayRenderStateStore {
 public:
  using Framing = std::function<InputTransform(const ShowInput&)>;

  std::mutex& lock() { return lock_; }

  // Takes lock. An overlay taken again mid-way continues from where it is.
  void transition(const Uuid& inputID, bool to, const LocalHTMLOverlayTransition& transition,
                  const InputTransform& framing, MediaTimestamp at);
  // With lock held for the whole call; framing must not call back into the store. An
  // overlay that must not be drawn has no entry.
  std::map<Uuid, OverlayPresentation> presentation(const std::vector<ShowInput>& inputs,
                                                   MediaTimestamp at, const Framing& framing);
  // Into `into` (cleared first, its storage kept): the same without allocating once warm.
  void presentation(const std::vector<ShowInput>& inputs, MediaTimestamp at, const Framing& framing,
                    std::vector<std::pair<Uuid, OverlayPresentation>>& into);

  // The scroll offset of the input's page at `at`; none while it has no scroll plan
  // (no overlay scrolls yet). Takes lock.
  std::optional<ImagePoint> scrollTranslation(const Uuid& inputID, MediaTimestamp at);
  // For monitors and the multiview: a scrolling page's framing as Program shows it, none
  // for every input that does not scroll. Callable from any thread.
  std::function<std::optional<MonitorInputFraming>(const Uuid&)> scrollFraming(
      const VideoSettings& video);

  // For tests: the running transition of an input, under lock.
  std::optional<OverlayVisibilityTransition> runningTransition(const Uuid& inputID);

 private:
  std::mutex lock_;
  std::map<Uuid, OverlayVisibilityTransition> transitions_;
};

// The enter and exit transitions overlay packages declare, by input. Main thread.
class OverlayTransitionStore {
 public:
  std::optional<LocalHTMLOverlayTransitionDefinition> definition(const Uuid& inputID) const;
  void setDefinition(const Uuid& inputID,
                     std::optional<LocalHTMLOverlayTransitionDefinition> definition);
  void removeDefinition(const Uuid& inputID);

 private:
  std::map<Uuid, LocalHTMLOverlayTransitionDefinition> definitions_;
};

}  // namespace vorlantic

#pragma once

// The open show's layout as render queues read it: the configuration rebuilt on every
// new show value and every change of the live picture preview (whose uncommitted edits
// it applies), and the framing glides of preset recalls. Every access takes lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "model/media/media_timing.h"
#include "model/picture/framing_preset.h"
#include "model/show/show.h"
#include "video/monitor/monitor_input_framing.h"
#include "video/program/composite_render_configuration.h"

namespace vorlantic {

class LivePicturePreview;

class CompositeRenderConfigurationStore {
 public:
  // Over the shared preview unless another is given; it must outlive the store.
  explicit CompositeRenderConfigurationStore(const Show& show);
  CompositeRenderConfigurationStore(const Show& show, LivePicturePreview& preview);

  std::mutex& lock() { return lock_; }

  // Stores the show and rebuilds, keeping the glides still running.
  void update(const Show& show);
  // Rebuilds from the stored show, for a changed preview.
  void refreshPreview();
  // A copy taken under lock.
  CompositeRenderConfiguration configuration();
  // With lock held: the configuration itself, for a reader that copies what it needs.
  const CompositeRenderConfiguration& configurationLocked() const { return configuration_; }

  // Starts, replaces or removes the target's glide; true when it has one afterwards. A
  // duration beyond what nanoseconds hold is held at the largest.
  bool glide(const FramingGlide::Target& target, const InputTransform& to,
             std::int64_t milliseconds, MediaTimestamp at);

  // The framing a monitor should draw for an input while its own framing glides: none
  // when it has no glide, is not in the show, moves by its transform animation, or the
  // clock fails. The store must outlive the function.
  std::function<std::optional<MonitorInputFraming>(const Uuid& inputID)> glidingMonitorFraming();

  // Milliseconds as nanoseconds, saturated instead of overflowing.
  static std::int64_t glideNanoseconds(std::int64_t milliseconds);

 private:
  void rebuildLocked(const std::optional<MediaTimestamp>& now);

  std::mutex lock_;
  CompositeRenderConfiguration configuration_;
  Show show_;
  LivePicturePreview& preview_;
};

}  // namespace vorlantic

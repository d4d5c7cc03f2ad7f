#pragma once

// The multiview resolved for drawing: which window shows what, its caption, its tally and
// the colour its input is drawn with, and how each input is placed on its own canvas.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/multiview/multiview_frame.h"
#include "model/picture/input_color_adjustment.h"
#include "platform/uuid.h"
#include "video/monitor/monitor_drawable.h"
#include "video/monitor/monitor_render_frame.h"

namespace vorlantic {

struct MultiviewRenderPlan {
  enum class Tally { none, program, preview };

  struct Window {
    MultiviewFrame frame;  // y from the top edge; the height fraction is the width's
    bool showsProgram = false;
    std::optional<Uuid> inputID;
    std::string label;  // empty: no label
    Tally tally = Tally::none;
    std::optional<InputColorAdjustment> color;

    bool operator==(const Window&) const = default;
  };

  // Called on the renderers' queues: it may read only what it captured.
  using Framing = std::function<std::optional<MonitorInputFraming>(const Uuid&)>;

  std::vector<Window> windows;  // later windows over earlier ones
  Framing framing;

  // No windows and no framing: the starting plan of every renderer.
  static const MultiviewRenderPlan& empty();
};

// What a multiview picture was drawn from, so that an unchanged one is not drawn again.
// The frames' colour adjustments are not part of it.
struct MultiviewDrawnState {
  std::vector<std::optional<std::uint64_t>> identities;
  std::vector<std::optional<MonitorInputFraming>> framings;
  std::uint64_t generation = 0;
  MonitorDrawableSize size;

  bool operator==(const MultiviewDrawnState&) const = default;

  static MultiviewDrawnState make(const std::vector<std::optional<MonitorRenderFrame>>& frames,
                                  std::uint64_t generation, MonitorDrawableSize size);
};

}  // namespace vorlantic

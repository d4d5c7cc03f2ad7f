#pragma once

// The one function that turns the open show and the switcher's Program and Preview into
// the multiview plan its renderers draw: windows, captions, tallies, colours and framing.

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "model/show/show.h"
#include "video/monitor/multiview_render_plan.h"

namespace vorlantic::MultiviewRenderPlanMaker {

using ScrollFraming = std::function<std::optional<MonitorInputFraming>(const Uuid&)>;

// The show's windows (the standard layout when it has none); for each input, the scroll
// framing when the caller's function gives one, else its animated framing.
MultiviewRenderPlan make(const Show& show, const std::set<Uuid>& programInputIDs,
                         const std::optional<Uuid>& previewInputID,
                         const ScrollFraming& overlayScrollFraming);

MultiviewRenderPlan make(const ShowMultiview& multiview, const std::vector<ShowInput>& inputs,
                         const std::set<Uuid>& programInputIDs,
                         const std::optional<Uuid>& previewInputID,
                         MultiviewRenderPlan::Framing framing);

}  // namespace vorlantic::MultiviewRenderPlanMaker

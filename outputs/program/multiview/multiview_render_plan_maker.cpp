#include "outputs/program/multiview/multiview_render_plan_maker.h"

#include <unordered_map>

#include "outputs/program/multiview/preview_monitor_presentation.h"
#include "video/picture/input_picture_join.h"

namespace vorlantic::MultiviewRenderPlanMaker {

namespace {

std::optional<InputColorAdjustment> joinedAdjustment(const ShowInput& input) {
  return InputPictureJoin::join(input.colorAdjustment, input.chromaKey, input.videoEffects);
}

}  // namespace

MultiviewRenderPlan make(const ShowMultiview& multiview, const std::vector<ShowInput>& inputs,
                         const std::set<Uuid>& programInputIDs,
                         const std::optional<Uuid>& previewInputID,
                         MultiviewRenderPlan::Framing framing) {
  std::unordered_map<Uuid, const ShowInput*> byID;
  byID.reserve(inputs.size());
  for (const ShowInput& input : inputs) byID.emplace(input.id, &input);  // the first wins
  const auto find = [&](const std::optional<Uuid>& id) -> const ShowInput* {
    if (!id) return nullptr;
    const auto found = byID.find(*id);
    return found == byID.end() ? nullptr : found->second;
  };
  using Tally = MultiviewRenderPlan::Tally;
  MultiviewRenderPlan plan;
  plan.framing = std::move(framing);
  plan.windows.reserve(multiview.windows.size());
  for (const MultiviewWindow& window : multiview.windows) {
    MultiviewRenderPlan::Window w;
    w.frame = window.frame;
    if (!window.source) {
      plan.windows.push_back(std::move(w));
      continue;
    }
    std::visit(
        [&](const auto& source) {
          using Source = std::decay_t<decltype(source)>;
          if constexpr (std::is_same_v<Source, MultiviewSource::Program>) {
            w.showsProgram = true;
            w.label = "PROGRAM";
            w.tally = Tally::program;
          } else if constexpr (std::is_same_v<Source, MultiviewSource::Preview>) {
            w.inputID = previewInputID;
            w.tally = Tally::preview;
            if (const ShowInput* input = find(previewInputID)) {
              w.label = "PREVIEW \u00b7 " + input->name;
              w.color = joinedAdjustment(*input);
            } else {
              w.label = "PREVIEW";
            }
          } else {
            const ShowInput* input = find(source.id);
            if (input) {
              w.inputID = source.id;
              w.label = input->name;
              w.color = joinedAdjustment(*input);
            }
            w.tally = programInputIDs.contains(source.id) ? Tally::program
                      : previewInputID == source.id       ? Tally::preview
                                                          : Tally::none;
          }
        },
        window.source->value);
    plan.windows.push_back(std::move(w));
  }
  return plan;
}

MultiviewRenderPlan make(const Show& show, const std::set<Uuid>& programInputIDs,
                         const std::optional<Uuid>& previewInputID,
                         const ScrollFraming& overlayScrollFraming) {
  const auto animated =
      PreviewMonitorPresentation::animatedFraming(show.inputs, show.video, show.animations);
  MultiviewRenderPlan::Framing framing = [animated, scroll = overlayScrollFraming](
                                             const Uuid& id) -> std::optional<MonitorInputFraming> {
    if (scroll)
      if (std::optional<MonitorInputFraming> scrolled = scroll(id)) return scrolled;
    return animated(id);
  };
  if (show.multiview.windows.empty())
    return make(ShowMultiview::standard(show.inputs), show.inputs, programInputIDs, previewInputID,
                std::move(framing));
  return make(show.multiview, show.inputs, programInputIDs, previewInputID, std::move(framing));
}

}  // namespace vorlantic::MultiviewRenderPlanMaker

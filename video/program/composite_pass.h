#pragma once

// What one composite tick draws: the layers whose inputs have a picture, in drawing
// order, and a signature that is equal exactly when the drawn picture would be the same.

#include <functional>
#include <optional>
#include <vector>

#include "model/input/input_transform.h"
#include "model/picture/input_color_adjustment.h"
#include "model/show/video_settings.h"
#include "model/sources/composite_input_settings.h"
#include "platform/media_host_clock.h"
#include "platform/uuid.h"
#include "video/hub/live_video_frame.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

struct CompositeRenderConfiguration;

struct CompositePassSignature {
  struct Layer {
    Uuid inputID;
    std::uint64_t revision = 0;
    VideoPresentationMode presentationMode = VideoPresentationMode::fit;
    double opacity = 1;
    InputTransform transform;
    std::optional<InputColorAdjustment> color;

    bool operator==(const Layer&) const = default;
  };

  VideoSettings video;
  std::vector<Layer> layers;

  bool operator==(const CompositePassSignature&) const = default;
};

struct CompositePass {
  using Snapshot = std::function<std::optional<LiveVideoRenderSnapshot>(const Uuid& inputID)>;

  std::vector<ProgramCompositeLayer> layers;
  CompositePassSignature signature;

  CompositePass() = default;
  // A layer is drawn when it is visible, more than transparent and its input has a
  // picture; a glide of the layer is taken at `at` when both the composite and the time
  // are given.
  CompositePass(const CompositeInputSettings& settings,
                const CompositeRenderConfiguration& configuration,
                const std::optional<Uuid>& compositeID, const std::optional<MediaTimestamp>& at,
                const Snapshot& snapshot);
};

}  // namespace vorlantic

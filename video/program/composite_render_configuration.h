#pragma once

// The parts of a show that decide how pictures are laid out, as one value that render
// queues copy once per tick, and what an input looks like on Program at a frame's time.

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/input/show_input.h"
#include "model/picture/framing_preset.h"
#include "model/picture/input_color_adjustment.h"
#include "model/show/show.h"
#include "model/show/show_animation_settings.h"
#include "model/show/video_settings.h"

namespace vorlantic {

struct CompositeRenderConfiguration {
  VideoSettings video;
  std::vector<ShowInput> inputs;
  std::unordered_map<Uuid, ShowInput> inputsByID;
  ShowAnimationSettings animations;
  std::optional<InputColorAdjustment> programPicture;
  std::map<FramingGlide::Target, FramingGlide> glides;

  bool operator==(const CompositeRenderConfiguration&) const = default;

  CompositeRenderConfiguration() = default;
  // From a show with its preview edits applied. Glides stay only where their target still
  // rests at the glide's destination.
  CompositeRenderConfiguration(const Show& show,
                               const std::map<FramingGlide::Target, FramingGlide>& glides);

  // The target's stored framing without glides: none for an input that is not in the
  // show, a sound-only input, or a layer the composite does not have.
  static std::optional<InputTransform> restingFraming(
      const FramingGlide::Target& target, const std::unordered_map<Uuid, ShowInput>& inputsByID);
};

// An input's framing, joined picture settings and presentation mode on Program.
struct ProgramInputAppearance {
  std::optional<InputTransform> transform;
  std::optional<InputColorAdjustment> color;
  std::optional<VideoPresentationMode> presentationMode;

  bool operator==(const ProgramInputAppearance&) const = default;

  // Nothing for an input not in the configuration, or one drawn with the defaults.
  static std::optional<ProgramInputAppearance> make(const Uuid& inputID,
                                                    const CompositeRenderConfiguration& in,
                                                    MediaTimestamp at);
};

}  // namespace vorlantic

#pragma once

// Named framings stored in the show, and the glide from one framing to another that a
// recall starts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/coding/coding.h"
#include "model/input/input_transform.h"
#include "model/media/media_timing.h"
#include "platform/uuid.h"

namespace vorlantic {

struct FramingPreset {
  Uuid id;
  std::string name;
  InputTransform framing;

  bool operator==(const FramingPreset&) const = default;
};

// A preset with its number, its 1-based position in the show's list.
struct NumberedFramingPreset {
  std::int64_t number = 0;
  FramingPreset preset;

  bool operator==(const NumberedFramingPreset&) const = default;
};

// The show's list of presets; the first preset with an id is the one meant.
std::optional<NumberedFramingPreset> numbered(const std::vector<FramingPreset>& presets,
                                              const Uuid& id);
// The number and the quoted name: 2 'Wide'.
std::optional<std::string> label(const std::vector<FramingPreset>& presets, const Uuid& id);
// Moved by the offset, held at the first and last place; unchanged for an unknown id.
std::vector<FramingPreset> moving(const std::vector<FramingPreset>& presets, const Uuid& id,
                                  std::int64_t by);
// Moved into the place of `onto`; unchanged unless both are in the list.
std::vector<FramingPreset> moving(const std::vector<FramingPreset>& presets, const Uuid& id,
                                  const Uuid& onto);
// A new preset at the end with a fresh id; a blank name becomes "Preset " and its number.
std::vector<FramingPreset> adding(const std::vector<FramingPreset>& presets, std::string_view name,
                                  const InputTransform& framing);

// A framing moving from `from` to `to`, eased in and out; before its start it stays at
// `from`, after its end at `to`.
struct FramingGlide {
  // An input's own framing, or with a layer id that layer of a composite input.
  struct Target {
    Uuid inputID;
    std::optional<Uuid> layerID;

    bool operator==(const Target&) const = default;
    auto operator<=>(const Target&) const = default;
  };

  InputTransform from;
  InputTransform to;
  std::int64_t startNanoseconds = 0;  // host clock
  std::int64_t durationNanoseconds = 0;

  bool operator==(const FramingGlide&) const = default;

  InputTransform framing(MediaTimestamp at) const;
};

VORLANTIC_CODABLE(FramingPreset);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::FramingGlide::Target> {
  std::size_t operator()(const vorlantic::FramingGlide::Target& target) const noexcept;
};

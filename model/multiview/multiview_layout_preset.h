#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/multiview/multiview_frame.h"
#include "platform/uuid.h"

namespace vorlantic {

// A named layout that the multiview builder offers; it carries places, not sources.
// Saved ones are kept in "MultiviewLayouts.json".
struct MultiviewLayoutPreset {
  Uuid id;
  std::string name;
  std::vector<MultiviewFrame> frames;

  bool operator==(const MultiviewLayoutPreset&) const = default;

  // `columns` × `columns` equal windows, row by row; none for zero or fewer columns.
  static std::vector<MultiviewFrame> grid(std::int64_t columns);
  // The four layouts that come with the builder, with fixed ids.
  static const std::vector<MultiviewLayoutPreset>& builtIn();
};

VORLANTIC_CODABLE(MultiviewLayoutPreset);

}  // namespace vorlantic

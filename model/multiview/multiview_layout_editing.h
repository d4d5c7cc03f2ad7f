#pragma once

// The geometry of the multiview layout builder: windows on a 16:9 canvas that snap to a
// grid and to each other, never overlap, and grow only into free space. `among` is the
// other windows' frames, never the one being edited.

#include <optional>
#include <vector>

#include "model/multiview/multiview_frame.h"

namespace vorlantic::MultiviewLayoutEditing {

inline constexpr double tolerance = 0.000001;
inline constexpr double smallestWidth = 1.0 / 12.0;
inline constexpr double gridStep = 1.0 / 48.0;
inline constexpr double snapDistance = 0.012;
inline constexpr double standardWidths[] = {1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6};
inline constexpr int searchHalvings = 30;

bool fits(const MultiviewFrame& frame, const std::vector<MultiviewFrame>& among);
MultiviewFrame snapped(const MultiviewFrame& frame, const std::vector<MultiviewFrame>& among);
MultiviewFrame furthest(const MultiviewFrame& from, const MultiviewFrame& toward,
                        const std::vector<MultiviewFrame>& among);
std::optional<MultiviewFrame> resizing(const MultiviewFrame& frame, double toWidth,
                                       const std::vector<MultiviewFrame>& among);
std::optional<MultiviewFrame> placing(double width, const std::vector<MultiviewFrame>& among);

}  // namespace vorlantic::MultiviewLayoutEditing

#pragma once

#include <optional>

#include "model/coding/coding.h"
#include "model/multiview/multiview_frame.h"
#include "model/multiview/multiview_source.h"
#include "platform/uuid.h"

namespace vorlantic {

// One window of the multiview. The open repair replaces the id of a later window that
// repeats an earlier one.
struct MultiviewWindow {
  Uuid id;
  MultiviewFrame frame;
  std::optional<MultiviewSource> source;  // absent: an empty window

  bool operator==(const MultiviewWindow&) const = default;
};

VORLANTIC_CODABLE(MultiviewWindow);

}  // namespace vorlantic

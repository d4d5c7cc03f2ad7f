#pragma once

#include <set>
#include <vector>

#include "model/coding/coding.h"
#include "model/multiview/multiview_click_action.h"
#include "model/multiview/multiview_frame.h"
#include "model/multiview/multiview_window.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

// The show's multiview layout: its windows and what a click on one does. With no
// windows the show has no layout of its own and the standard layout of its inputs is
// shown instead.
struct ShowMultiview {
  std::vector<MultiviewWindow> windows;
  MultiviewClickAction clickAction = MultiviewClickAction::none;

  bool operator==(const ShowMultiview&) const = default;

  // No windows, no click action: the multiview of a new show.
  static const ShowMultiview& empty();
  // Preview, Program and the first eight inputs with a picture of their own (neither
  // audio devices nor overlays) in the "Preview and Program, 8 sources" frames; the
  // window ids are the same on every call.
  static ShowMultiview standard(const std::vector<ShowInput>& inputs);

  // The sources carried over, in reading order, onto `frames` in reading order; every
  // window gets a new id and sources beyond the new frames are dropped.
  ShowMultiview applying(std::vector<MultiviewFrame> frames) const;
  // Windows that show the input are emptied; nothing else changes.
  void forget(const Uuid& inputID);
  std::set<Uuid> shownInputIDs() const;
};

// The click action is read leniently: a value that cannot be read is none, which is
// then not written.
VORLANTIC_CODABLE(ShowMultiview);

}  // namespace vorlantic

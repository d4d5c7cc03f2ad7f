#include "model/multiview/multiview_click_action.h"

#include <optional>

namespace vorlantic {

namespace {

AutomationAction clickAction(std::optional<Uuid> target, AutomationActionKind kind) {
  AutomationAction action;
  action.id = Uuid::random();
  action.targetInputID = target;
  action.kind = std::move(kind);
  return action;
}

}  // namespace

bool goesToProgram(MultiviewClickAction action) {
  switch (action) {
    case MultiviewClickAction::none:
    case MultiviewClickAction::preview:
      return false;
    case MultiviewClickAction::cut:
    case MultiviewClickAction::fade:
    case MultiviewClickAction::fade2:
    case MultiviewClickAction::dip:
      return true;
  }
  return false;
}

std::vector<AutomationAction> actions(MultiviewClickAction action, const Uuid& inputID) {
  using Kind = AutomationActionKind;
  switch (action) {
    case MultiviewClickAction::none:
      return {};
    case MultiviewClickAction::preview:
      return {clickAction(inputID, Kind::SetPreview{})};
    case MultiviewClickAction::cut:
      return {clickAction(inputID, Kind::Cut{})};
    case MultiviewClickAction::fade:
      return {clickAction(inputID, Kind::Fade{})};
    case MultiviewClickAction::fade2:
      return {clickAction(inputID, Kind::SetPreview{}),
              clickAction(std::nullopt, Kind::Fade2Preview{})};
    case MultiviewClickAction::dip:
      return {clickAction(inputID, Kind::SetPreview{}),
              clickAction(std::nullopt, Kind::DipPreview{})};
  }
  return {};
}

}  // namespace vorlantic

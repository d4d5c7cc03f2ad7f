#pragma once

// How much capturing each HTML overlay and web page input needs right now: its pictures
// (full), only its card (card), or nothing (idle).

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/enum_strings.h"
#include "model/input/show_input.h"
#include "platform/uuid.h"

namespace vorlantic {

struct SwitcherRuntimeState;

enum class OverlaySourceCaptureDemand { full, card, idle };

template <>
struct EnumStrings<OverlaySourceCaptureDemand> {
  static constexpr std::pair<OverlaySourceCaptureDemand, std::string_view> values[] = {
      {OverlaySourceCaptureDemand::full, "full"},
      {OverlaySourceCaptureDemand::card, "card"},
      {OverlaySourceCaptureDemand::idle, "idle"},
  };
};

// The per-input summary whose change means the demands must be computed again.
struct OverlayCaptureDemandKey {
  Uuid id;
  bool isCardCollapsed = false;
  bool isOverlayOnAir = false;
  std::vector<Uuid> compositeLayerIDs;  // the visible layers' inputs, for a composite

  static OverlayCaptureDemandKey of(const ShowInput& input);

  bool operator==(const OverlayCaptureDemandKey&) const = default;
};

namespace OverlayCaptureDemandResolver {

// The Program input and a running transition's target; composites are not followed.
std::set<Uuid> programInputIDs(const SwitcherRuntimeState& in);

std::map<Uuid, OverlaySourceCaptureDemand> demands(const std::vector<ShowInput>& inputs,
                                                   const std::optional<Uuid>& previewInputID,
                                                   const std::set<Uuid>& programInputIDs,
                                                   const std::set<Uuid>& transitioningInputIDs,
                                                   const std::set<Uuid>& multiviewInputIDs);

}  // namespace OverlayCaptureDemandResolver

}  // namespace vorlantic

#pragma once

// The replay commands of the transport strip and the switcher deck. Main queue only.

#include <functional>

#include "platform/uuid.h"
#include "sources/replay/replay_clip.h"

namespace vorlantic {

struct ReplayTransportActions {
  std::function<void()> playSelected;
  std::function<void()> stop;
  std::function<void()> selectNext;
  std::function<void()> selectPrevious;
  std::function<void(const Uuid&, const ReplayTrimEdit&)> trim;
};

}  // namespace vorlantic

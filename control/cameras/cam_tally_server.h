#pragma once

// The tally and camera-control server for phones. Not in this build: it never listens,
// so no phone ever calls its callbacks; what the show tells it is kept for reading.

#include <functional>
#include <optional>
#include <set>

#include "control/cameras/cam_values.h"
#include "platform/uuid.h"

namespace vorlantic {

class CamTallyServer {
 public:
  struct Tally {
    bool program = false;
    bool preview = false;
    bool operator==(const Tally&) const = default;
  };

  std::function<void(const Uuid&, const std::optional<CamState>&)> cameraChanged;
  std::function<void(const Uuid&, bool)> phonePresenceChanged;
  std::function<Tally(const Uuid&)> tallyProvider;

  void tallyChanged(const std::set<Uuid>& inputIDs) { lastTallyChange_ = inputIDs; }
  void send(const CamControl&, const Uuid& /*to*/) {}
  void stop() {}

  const std::optional<std::set<Uuid>>& lastTallyChange() const { return lastTallyChange_; }

 private:
  std::optional<std::set<Uuid>> lastTallyChange_;
};

}  // namespace vorlantic

#pragma once

// Which camera inputs each connection has set moving and not yet stopped, so that a
// server can stop them when the connection goes away between key down and key up.

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "control/surfaces/control_protocol.h"
#include "platform/uuid.h"

namespace vorlantic {

template <class Key>
class ControlPTZHolds {
 public:
  // Called only for a request that was carried out.
  void record(const CompanionRequest& request, const Key& from) {
    const auto* ptz = std::get_if<CompanionRequest::PTZ>(&request.value);
    if (!ptz) return;
    switch (ptz->move) {
      case PTZMove::home:
        return;
      case PTZMove::stop:
        if (const auto found = moving_.find(from); found != moving_.end())
          found->second.erase(ptz->inputID);
        return;
      default:
        moving_[from].insert(ptz->inputID);
    }
  }

  // The connection's held inputs, sorted by their identifier text; the entry is gone.
  std::vector<Uuid> release(const Key& key) {
    const auto found = moving_.find(key);
    if (found == moving_.end()) return {};
    std::vector<Uuid> inputs(found->second.begin(), found->second.end());
    moving_.erase(found);
    std::sort(inputs.begin(), inputs.end(),
              [](const Uuid& a, const Uuid& b) { return a.string() < b.string(); });
    return inputs;
  }

  const std::map<Key, std::set<Uuid>>& moving() const { return moving_; }

 private:
  std::map<Key, std::set<Uuid>> moving_;
};

}  // namespace vorlantic

#pragma once

// Program, buses and the multiview sent over NDI. Not in this build: nothing is sent.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/observation.h"

namespace vorlantic {

class LiveOutputRegistry;

struct NDIOutputStatistics {
  struct Source {
    std::string name;
    std::int64_t connectionCount = 0;
    bool operator==(const Source&) const = default;
  };
  std::vector<Source> sources;

  bool operator==(const NDIOutputStatistics&) const = default;
};

class NDIOutputController {
 public:
  explicit NDIOutputController(std::shared_ptr<LiveOutputRegistry> liveOutputs)
      : liveOutputs_(std::move(liveOutputs)) {}

  bool isRunning() const { return isRunning_.get(); }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  NDIOutputStatistics statistics() const { return {}; }
  void stop() {}

 private:
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic

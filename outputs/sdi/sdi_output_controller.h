#pragma once

// Program played out of DeckLink connectors. Not in this build: no connector runs.

#include <vector>

#include "model/journal/show_heartbeat.h"
#include "platform/observation.h"

namespace vorlantic {

class SDIOutputController {
 public:
  bool isRunning() const { return isRunning_.get(); }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  // One per running connector, each since the previous take.
  std::vector<SDIOutputMinuteReading> takeMinuteReadings() { return {}; }
  void stop() {}

 private:
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic

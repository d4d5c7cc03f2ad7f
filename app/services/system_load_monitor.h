#pragma once

// The processor and graphics load of the machine. Not in this build: the load stays
// unknown, though the monitor can be started and stopped.

#include "model/journal/show_heartbeat.h"
#include "platform/observation.h"

namespace vorlantic {

class SystemLoadMonitor {
 public:
  const Observable<SystemLoad>& load() const { return load_; }
  bool isRunning() const { return isRunning_; }
  void start() { isRunning_ = true; }
  void stop() { isRunning_ = false; }

 private:
  Observable<SystemLoad> load_;
  bool isRunning_ = false;
};

}  // namespace vorlantic

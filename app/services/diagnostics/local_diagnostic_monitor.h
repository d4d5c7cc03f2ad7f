#pragma once

// Collects diagnostic reports about this application and hands them to the store. Nothing
// produces them on this system yet: the monitor starts, stops and logs, and didReceive is
// the entry for a producer.

#include <memory>
#include <string>
#include <vector>

#include "app/services/diagnostics/diagnostic_report_store.h"

namespace vorlantic {

class LocalDiagnosticMonitor {
 public:
  explicit LocalDiagnosticMonitor(std::shared_ptr<DiagnosticReportStore> store);

  bool isStarted() const { return isStarted_; }
  // Main thread; both do nothing when already in that state.
  void start();
  void stop();
  // Any thread: the reports are saved on the store's queue; the caller does not wait.
  void didReceive(std::vector<std::string> payloads);

 private:
  std::shared_ptr<DiagnosticReportStore> store_;
  bool isStarted_ = false;
};

}  // namespace vorlantic

#include "app/services/diagnostics/local_diagnostic_monitor.h"

#include <stdexcept>

#include "platform/log.h"
#include "platform/serial_queue.h"

namespace vorlantic {

LocalDiagnosticMonitor::LocalDiagnosticMonitor(std::shared_ptr<DiagnosticReportStore> store)
    : store_(std::move(store)) {
  if (!store_) throw std::invalid_argument("A diagnostic monitor needs a store.");
}

void LocalDiagnosticMonitor::start() {
  if (isStarted_) return;
  isStarted_ = true;
  VorlanticLog::diagnostics().info("Local diagnostic monitoring started");
}

void LocalDiagnosticMonitor::stop() {
  if (!isStarted_) return;
  isStarted_ = false;
  VorlanticLog::diagnostics().info("Local diagnostic monitoring stopped");
}

void LocalDiagnosticMonitor::didReceive(std::vector<std::string> payloads) {
  if (payloads.empty()) return;
  store_->queue().async([store = store_, payloads = std::move(payloads)] {
    try {
      store->save(payloads, DiagnosticReportStore::Clock::now());
      VorlanticLog::diagnostics().info("Stored local diagnostic payloads");
    } catch (const std::exception& error) {
      // The error may name the user's folders: logged only as its hash.
      VorlanticLog::diagnostics().error("Could not store diagnostics: {}",
                                        VorlanticLog::Private(error.what()));
    }
  });
}

}  // namespace vorlantic

#pragma once

// The outputs of the process that are on air, asked before a show closes or the
// application quits. Until an output can go on air there is nothing to warn about or
// finish.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "model/document/live_output_registry_interface.h"

namespace vorlantic {

class LiveOutputRegistry final : public LiveOutputRegistryInterface {
 public:
  // The application's one registry.
  static const std::shared_ptr<LiveOutputRegistry>& shared() {
    static const auto registry = std::make_shared<LiveOutputRegistry>();
    return registry;
  }

  std::optional<InterruptionWarning> interruptionWarning(std::string_view) const override {
    return std::nullopt;
  }
  bool hasConfirmedInterruption() const override { return confirmed_; }
  void setHasConfirmedInterruption(bool confirmed) override { confirmed_ = confirmed; }
  void finalizeAll(std::function<void()> done) override {
    if (done) done();
  }

 private:
  bool confirmed_ = false;
};

}  // namespace vorlantic

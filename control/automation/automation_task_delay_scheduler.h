#pragma once

// The delays of automation rules and hotkey steps, on main-queue timers (so on the host
// clock, which tests replace with virtual time).

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlantic {

class AutomationDelayHandle {
 public:
  explicit AutomationDelayHandle(std::function<void()> cancellation = {})
      : cancellation(std::move(cancellation)) {}

  std::function<void()> cancellation;

  // Runs the cancellation once; again does nothing.
  void cancel() {
    auto taken = std::move(cancellation);
    cancellation = nullptr;
    if (taken) taken();
  }
};

class AutomationDelayScheduling {
 public:
  virtual ~AutomationDelayScheduling() = default;
  // work runs on the main queue after the delay unless the handle is cancelled first.
  virtual std::shared_ptr<AutomationDelayHandle> schedule(std::int64_t afterMilliseconds,
                                                          std::function<void()> perform) = 0;
};

class AutomationTaskDelayScheduler final : public AutomationDelayScheduling {
 public:
  std::shared_ptr<AutomationDelayHandle> schedule(std::int64_t afterMilliseconds,
                                                  std::function<void()> perform) override;
};

}  // namespace vorlantic

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlantic {

// What the show document and its controller ask of the live outputs of the process
// before they close a show.
class LiveOutputRegistryInterface {
 public:
  struct InterruptionWarning {
    std::string message;
    std::string detail;
    bool operator==(const InterruptionWarning&) const = default;
  };

  virtual ~LiveOutputRegistryInterface() = default;

  // None while nothing is on air; otherwise the texts of a confirmation alert before
  // the action ("quit", "start a new Show", "open " and a file name). Stops nothing.
  virtual std::optional<InterruptionWarning> interruptionWarning(std::string_view before) const = 0;
  // The operator agreed to stop what is on air; the quit handling reads it.
  virtual bool hasConfirmedInterruption() const = 0;
  virtual void setHasConfirmedInterruption(bool confirmed) = 0;
  // Finishes every live output, one after another, then calls `done` on the main queue.
  virtual void finalizeAll(std::function<void()> done) = 0;
};

// The registry while no output can go on air: nothing to warn about or finish.
class NothingOnAirRegistry final : public LiveOutputRegistryInterface {
 public:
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

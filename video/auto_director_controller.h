#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/switcher/show_auto_director_settings.h"
#include "model/switcher/switcher_command.h"
#include "platform/observation.h"
#include "platform/uuid.h"
#include "video/auto_director_sleeper.h"
#include "video/show_auto_director.h"

namespace vorlantic {

// Takes the inputs of the show's rotation to Program by itself: puts the next step's
// input on Preview, takes it with the step's transition, waits the step's dwell and goes
// on, passing over inputs without a picture. Any command that does not come from the
// director stops it, so the operator is never overridden. Main thread only; the waits
// are timers on the main queue and never block it.
class AutoDirectorController final : public ShowAutoDirector {
 public:
  using Send = std::function<void(const SwitcherCommand&)>;
  using SourcesWithPicture = std::function<std::unordered_set<Uuid>()>;
  using Steps = std::function<std::vector<ShowAutoDirectorStep>()>;

  static constexpr std::string_view waitingText =
      "Waiting: no source in the rotation has a picture";
  static constexpr std::string_view otherOriginReason = "a take arrived from somewhere else";
  // How often a holding director looks again.
  static constexpr std::chrono::nanoseconds holdInterval = std::chrono::seconds(1);

  // Waits on the boot clock with main-queue timers.
  AutoDirectorController();
  explicit AutoDirectorController(std::unique_ptr<AutoDirectorSleeper> sleeper);
  ~AutoDirectorController() override;
  AutoDirectorController(const AutoDirectorController&) = delete;
  AutoDirectorController& operator=(const AutoDirectorController&) = delete;

  // The wiring; until set, sending does nothing and the other two give empty values.
  void setSend(Send send);
  void setSourcesWithPicture(SourcesWithPicture sourcesWithPicture);
  void setSteps(Steps steps);

  bool isRunning() const override { return isRunning_.get(); }
  std::optional<std::string> statusText() const { return statusText_.get(); }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  const Observable<std::optional<std::string>>& statusTextValue() const { return statusText_; }

  // Begins the rotation at step 0; nothing when already running.
  void start() override;
  // Nothing when not running.
  void stop(std::optional<std::string> reason) override;
  // Every command the switcher receives, with its origin.
  void switcherCommandWasSent(SwitcherCommandOrigin origin);

  // The step tried next.
  std::size_t nextIndex() const { return nextIndex_; }

  // A step's dwell as a wait: a negative dwell is no wait, and a dwell too long for
  // 64-bit nanoseconds waits as long as they can count.
  static std::chrono::nanoseconds dwell(std::int64_t milliseconds) noexcept;

 private:
  void run();
  void step(std::uint64_t rotation);
  std::chrono::nanoseconds takeNext();

  Observable<bool> isRunning_{false};
  Observable<std::optional<std::string>> statusText_;
  Send send_;
  SourcesWithPicture sourcesWithPicture_;
  Steps steps_;
  std::unique_ptr<AutoDirectorSleeper> sleeper_;
  std::uint64_t rotation_ = 0;  // of the running rotation; a stale wake sees another
  std::size_t nextIndex_ = 0;
};

}  // namespace vorlantic

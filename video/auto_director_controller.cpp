#include "video/auto_director_controller.h"

#include <limits>
#include <utility>

#include "model/journal/show_journal.h"
#include "platform/log.h"
#include "video/auto_director_schedule.h"

namespace vorlantic {

AutoDirectorController::AutoDirectorController()
    : AutoDirectorController(std::make_unique<BootTimeSleeper>()) {}

AutoDirectorController::AutoDirectorController(std::unique_ptr<AutoDirectorSleeper> sleeper)
    : sleeper_(std::move(sleeper)) {}

AutoDirectorController::~AutoDirectorController() { sleeper_->cancel(); }

void AutoDirectorController::setSend(Send send) { send_ = std::move(send); }

void AutoDirectorController::setSourcesWithPicture(SourcesWithPicture sourcesWithPicture) {
  sourcesWithPicture_ = std::move(sourcesWithPicture);
}

void AutoDirectorController::setSteps(Steps steps) { steps_ = std::move(steps); }

std::chrono::nanoseconds AutoDirectorController::dwell(std::int64_t milliseconds) noexcept {
  if (milliseconds <= 0) return std::chrono::nanoseconds::zero();
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(milliseconds, std::int64_t{1'000'000}, &nanoseconds))
    nanoseconds = std::numeric_limits<std::int64_t>::max();
  return std::chrono::nanoseconds(nanoseconds);
}

void AutoDirectorController::start() {
  if (isRunning()) return;
  nextIndex_ = 0;
  isRunning_.set(true);
  statusText_.set(std::nullopt);
  ShowJournal::record(JournalLevel::info, "Auto Director on");
  run();
}

void AutoDirectorController::stop(std::optional<std::string> reason) {
  if (!isRunning()) return;
  sleeper_->cancel();
  ++rotation_;
  isRunning_.set(false);
  statusText_.set(std::nullopt);
  ShowJournal::record(JournalLevel::info,
                      reason ? "Auto Director off: " + *reason : std::string("Auto Director off"));
}

void AutoDirectorController::switcherCommandWasSent(SwitcherCommandOrigin origin) {
  if (isRunning() && origin != SwitcherCommandOrigin::director)
    stop(std::string(otherOriginReason));
}

void AutoDirectorController::run() {
  sleeper_->cancel();
  const std::uint64_t rotation = ++rotation_;
  // The first step too is taken on the main queue's next turn, never inside start().
  sleeper_->sleep(std::chrono::nanoseconds::zero(), [this, rotation] { step(rotation); });
}

void AutoDirectorController::step(std::uint64_t rotation) {
  if (rotation != rotation_ || !isRunning()) return;
  const std::chrono::nanoseconds wait = takeNext();
  // Sending may have stopped the director, or stopped and started it again.
  if (rotation != rotation_ || !isRunning()) return;
  sleeper_->sleep(wait, [this, rotation] { step(rotation); });
}

std::chrono::nanoseconds AutoDirectorController::takeNext() {
  const std::unordered_set<Uuid> withPicture =
      sourcesWithPicture_ ? sourcesWithPicture_() : std::unordered_set<Uuid>{};
  const AutoDirectorSchedule schedule{steps_ ? steps_() : std::vector<ShowAutoDirectorStep>{}};
  const auto start = static_cast<std::ptrdiff_t>(nextIndex_);

  const std::size_t skipped = schedule.skipped(start, withPicture).size();
  if (skipped > 0)
    VorlanticLog::controls().default_("Auto director skipped {} source(s) with no picture",
                                      skipped);

  const AutoDirectorSchedule::Decision decision = schedule.decision(start, withPicture);
  if (const auto* take = decision.take()) {
    if (statusText()) statusText_.set(std::nullopt);
    nextIndex_ = take->nextIndex;
    if (send_) {
      send_(SwitcherCommand::SelectPreview{take->step.inputID});
      send_(take->step.transition.command());
    }
    return dwell(take->step.dwellMilliseconds);
  }
  if (statusText() != waitingText) statusText_.set(std::string(waitingText));
  return holdInterval;
}

}  // namespace vorlantic

#pragma once

// What the show document's tests share: a clock and timers driven by hand, a recording
// presenter, a registry that can be on air, and (from the platform's test support) a
// folder of each test's own.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/document/last_show_store.h"
#include "model/document/live_output_registry_interface.h"
#include "model/document/show_document.h"
#include "model/document/show_document_presenter.h"
#include "platform/file_io.h"
#include "platform/main_queue.h"
#include "platform/tests/test_support.h"

namespace vorlantic::documenttesting {

namespace fs = std::filesystem;

// The whole file, or nothing where it is missing.
inline std::string contents(const fs::path& path) {
  return readWholeFile(path, "test", "file").value_or("");
}

// Monotonic seconds and repeating timers that move only when the test says.
class FakeTime {
 public:
  double now = 1000;

  std::unique_ptr<DocumentTimer> start(std::chrono::nanoseconds interval,
                                       std::function<void()> tick) {
    auto timer = std::make_shared<Timer>();
    timer->interval = std::chrono::duration<double>(interval).count();
    timer->next = now + timer->interval;
    timer->tick = std::move(tick);
    timers_.push_back(timer);
    return std::make_unique<Handle>(timer);
  }

  std::size_t activeTimers() const {
    std::size_t count = 0;
    for (const auto& timer : timers_) count += timer->active ? 1 : 0;
    return count;
  }

  // Moves time on, firing each tick that falls due in order; `afterTick` runs after each.
  void advance(double seconds, const std::function<void()>& afterTick = {}) {
    const double target = now + seconds;
    for (;;) {
      std::shared_ptr<Timer> due;
      for (const auto& timer : timers_)
        if (timer->active && timer->next <= target + 1e-9 && (!due || timer->next < due->next))
          due = timer;
      if (!due) break;
      now = due->next;
      due->next += due->interval;
      auto tick = due->tick;  // the tick may stop its own timer
      tick();
      if (afterTick) afterTick();
    }
    now = target;
  }

 private:
  struct Timer {
    double interval = 1;
    double next = 0;
    std::function<void()> tick;
    bool active = true;
  };
  struct Handle final : DocumentTimer {
    explicit Handle(std::shared_ptr<Timer> timer) : timer(std::move(timer)) {}
    ~Handle() override { timer->active = false; }
    std::shared_ptr<Timer> timer;
  };
  std::vector<std::shared_ptr<Timer>> timers_;
};

class RecordingPresenter final : public ShowDocumentPresenter {
 public:
  std::vector<ShowDocumentAlert> alerts;
  // Scripted answers, in order; without one, Return (the alert's Return button).
  std::deque<std::size_t> alertAnswers;
  // Without one, the review is held in `heldReviews` until the test answers it.
  std::deque<UnsavedChangesChoice> reviewAnswers;
  std::vector<std::function<void(UnsavedChangesChoice)>> heldReviews;
  std::size_t reviews = 0;
  std::vector<std::string> errors;  // recovery suggestions of the errors presented
  std::vector<const ShowDocument*> windowsMade;
  std::size_t windowsShown = 0;
  std::size_t windowsClosed = 0;
  std::size_t activations = 0;
  std::size_t terminations = 0;
  std::optional<std::vector<fs::path>> openPanelAnswer;
  std::vector<std::string> openPanelTypes;
  bool openPanelAllowedMultiple = true;
  std::optional<fs::path> savePanelAnswer;

  std::size_t runAlert(const ShowDocumentAlert& alert) override {
    alerts.push_back(alert);
    if (alertAnswers.empty()) return alert.returnButton;
    const std::size_t answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
  }
  void reviewUnsavedChanges(ShowDocument&,
                            std::function<void(UnsavedChangesChoice)> answer) override {
    ++reviews;
    if (reviewAnswers.empty()) {
      heldReviews.push_back(std::move(answer));
      return;
    }
    const UnsavedChangesChoice choice = reviewAnswers.front();
    reviewAnswers.pop_front();
    answer(choice);
  }
  void presentError(const ShowDocumentError& error) override {
    errors.push_back(error.recoverySuggestion());
  }
  void makeWindow(ShowDocument& document) override { windowsMade.push_back(&document); }
  void showWindows(ShowDocument&) override { ++windowsShown; }
  void closeWindows(ShowDocument&) override { ++windowsClosed; }
  void activateApplication() override { ++activations; }
  void runOpenPanel(const std::vector<std::string>& types, bool allowsMultipleSelection,
                    std::function<void(std::optional<std::vector<fs::path>>)> completion) override {
    openPanelTypes = types;
    openPanelAllowedMultiple = allowsMultipleSelection;
    completion(openPanelAnswer);
  }
  void runSavePanel(const std::string&,
                    std::function<void(std::optional<fs::path>)> completion) override {
    completion(savePanelAnswer);
  }
  void requestTermination() override { ++terminations; }
};

// A registry with something on air when the test says so.
class FakeRegistry final : public LiveOutputRegistryInterface {
 public:
  std::optional<InterruptionWarning> warning;
  mutable std::vector<std::string> askedBefore;
  bool confirmed = false;
  std::size_t finalized = 0;
  bool holdFinalize = false;
  std::vector<std::function<void()>> heldFinalizes;

  std::optional<InterruptionWarning> interruptionWarning(std::string_view before) const override {
    askedBefore.emplace_back(before);
    return warning;
  }
  bool hasConfirmedInterruption() const override { return confirmed; }
  void setHasConfirmedInterruption(bool value) override { confirmed = value; }
  void finalizeAll(std::function<void()> done) override {
    ++finalized;
    if (holdFinalize) {
      heldFinalizes.push_back(std::move(done));
      return;
    }
    done();
  }
};

// Everything a document under test takes, kept together.
struct Harness {
  FakeTime time;
  std::shared_ptr<LastShowStore> store;
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::vector<JournalLine> journal;
  std::vector<double> writesStarted;  // monotonic times at which Last Show writes began

  ShowDocumentEnvironment environment() {
    ShowDocumentEnvironment environment;
    environment.monotonicSeconds = [this] { return time.now; };
    environment.wallClock = [this] {
      writesStarted.push_back(time.now);
      return std::chrono::system_clock::time_point(std::chrono::seconds(1740852245));
    };
    environment.startRepeatingTimer = [this](std::chrono::nanoseconds interval,
                                             std::function<void()> tick) {
      return time.start(interval, std::move(tick));
    };
    environment.lastShowStore = [this] { return store; };
    environment.mainQueue = &MainQueue::shared();
    environment.journal = [this](JournalLine line) { journal.push_back(std::move(line)); };
    environment.presenter = presenter;
    environment.liveOutputs = registry;
    return environment;
  }
};

// Runs the ends of the document's Last Show writes on the main queue.
inline void settle(const ShowDocument& document) {
  MainQueue::shared().runUntil([&] { return !document.autosaveScheduler().isWriteInFlight(); },
                               std::chrono::seconds(20));
  MainQueue::shared().runUntilIdle();
}

}  // namespace vorlantic::documenttesting

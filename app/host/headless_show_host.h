#pragma once

// Runs one show's live engine without windows: opens the show as the document does,
// builds the engine and starts what the show window starts, runs the main queue for a
// while or until SIGINT, SIGTERM, SIGHUP or SIGQUIT, and tears the show down in the show
// window's order, finishing the outputs first. SIGUSR1 takes a cut mark and SIGUSR2 asks
// for Stop the Show, whose questions the run's answer answers. What it says goes to a
// text sink (standard error).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/engine/show_editor_runtime.h"
#include "outputs/program/show_outputs_controller.h"

namespace vorlantic {

class HeadlessMonitors;
class PixelBuffer;
class ShowDocument;
class ShowReplayController;
struct ConfirmationQuestion;

class HeadlessShowHost {
 public:
  struct Options {
    std::filesystem::path show;
    std::optional<std::chrono::nanoseconds> runFor;  // none: until a signal
    bool record = false;
    bool stream = false;
    bool recordInputs = false;
    // One JSON line per transport snapshot and per automation trigger.
    bool transport = false;
    // One JSON line per finished data source read and per cursor move.
    bool data = false;
    // How every stop question is answered, there being nobody to ask.
    bool answersConfirm = false;
    // Where the Program, Preview and multiview monitors' pictures go; none: no monitors.
    std::optional<std::filesystem::path> monitors;
    // Inputs, by name, whose Start is pressed once the show is open.
    std::vector<std::string> startInputs;
  };

  // Exit statuses.
  static constexpr int cleanEnd = 0;
  static constexpr int failed = 1;  // the show could not be read, or teardown took too long
  static constexpr int outputCouldNotStart = 2;
  static constexpr int outputStoppedWithError = 3;
  static constexpr int usage = 64;  // an input to start that the show does not have

  // From the signal (or the end of the run's time) to the end of the teardown.
  static constexpr std::chrono::seconds teardownLimit{10};

  struct Environment {
    std::function<void(const std::string&)> say;  // one line, without its line feed
    ShowEditorRuntimeEnvironment engine = ShowEditorRuntimeEnvironment::live();
    // Reads the stop signals (blocked before any thread starts) onto the main queue.
    bool handlesSignals = true;
    // Writes a monitor's picture as a file (the monitors need one).
    std::function<void(const PixelBuffer&, const std::filesystem::path&)> writePicture;
  };

  explicit HeadlessShowHost(Environment environment);
  ~HeadlessShowHost();
  HeadlessShowHost(const HeadlessShowHost&) = delete;
  HeadlessShowHost& operator=(const HeadlessShowHost&) = delete;

  // Blocks SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 (a cut mark) and SIGUSR2 (Stop the
  // Show) in the calling thread, and so in every thread it starts later, and ignores SIGPIPE; call
  // before any other thread exists.
  static void blockStopSignals();

  // The whole run, on the main thread; returns the exit status.
  int run(const Options& options);

  // Asks the running show to end, as a signal does (main thread).
  void requestStop();

  const std::shared_ptr<ShowEditorRuntime>& engine() const { return engine_; }
  const std::shared_ptr<ShowDocument>& document() const { return document_; }

 private:
  bool open(const std::filesystem::path& path);
  void start();
  bool startOutputs(const Options& options);
  // A fresh one at every use, as the show window makes it.
  ShowOutputsController outputsController() const;
  void followInputs();
  void followOutputs();
  void followStream();
  void followTransport(std::uint64_t runBegan);
  // Until the show has a session object of its own, the host fills the dispatcher's record.
  void installAutomationVerbs();
  void serveControlSurfaces();
  void followData(std::uint64_t runBegan);
  // Stops the show's parts in the show window's order; names the part that was being
  // stopped when the deadline (host clock) passed, if one was.
  std::vector<std::string> teardownShow(std::uint64_t deadline);
  bool signalled() const;
  std::vector<std::string> stillRunning() const;
  void say(const std::string& text) const;
  std::string masked(std::string text) const;
  void saveOperatorStopped(const Uuid& inputID, bool isStopped);
  // The replay's deletion and clearing questions, answered as the run says.
  std::function<void(const ConfirmationQuestion&, std::function<void()>)> replayQuestions() const;

  struct SignalReader;

  Environment environment_;
  std::shared_ptr<ShowDocument> document_;
  std::shared_ptr<ShowEditorRuntime> engine_;
  std::vector<Subscription> subscriptions_;
  std::unique_ptr<SignalReader> signals_;
  bool stopRequested_ = false;
  bool isStopping_ = false;
  bool outputFailed_ = false;
  bool recordingStarted_ = false;
  bool streamStarted_ = false;
  bool answersConfirm_ = false;
  // The replay actions of the verbs.
  std::shared_ptr<ShowReplayController> replay_;
  std::optional<Uuid> quickOverlayInputID_;
  std::optional<std::filesystem::path> showFolder_;
  std::unique_ptr<HeadlessMonitors> monitors_;
};

}  // namespace vorlantic

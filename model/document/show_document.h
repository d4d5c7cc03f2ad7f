#pragma once

// The open show as a document: read and written through the show file codec, changed
// through edits that mark it edited, copied to the Last Show after every pause, closed
// into quit. Lives on the main queue; every operation runs there.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio/audio_builtin_effects.h"
#include "model/audio/live_audio_vst3_state_capture.h"
#include "model/audio/vst3_effect_chain.h"
#include "model/audio/vst3_effect_chain_target.h"
#include "model/audio/vst3_preset_library.h"
#include "model/coding/coding.h"
#include "model/document/autosave_scheduler.h"
#include "model/document/draft_commits.h"
#include "model/document/show_document_error.h"
#include "model/file/show_open_report.h"
#include "model/journal/journal_line.h"
#include "model/show/show.h"
#include "platform/observation.h"
#include "platform/task_queue.h"

namespace vorlantic {

class LastShowStore;
class LiveOutputRegistryInterface;
class ShowDocumentPresenter;
class DecodingError;
template <class T>
class ShowBinding;

namespace ShowInputTypeChange {
struct Plan;
}

// A running repeating timer; destroying it stops the timer.
class DocumentTimer {
 public:
  virtual ~DocumentTimer() = default;
};

// What a document takes from its surroundings, so that tests can drive time by hand.
struct ShowDocumentEnvironment {
  // Seconds on the monotonic clock.
  std::function<double()> monotonicSeconds;
  // The wall clock, for the Last Show's time stamp.
  std::function<Date()> wallClock;
  // Starts a repeating timer on the main queue.
  std::function<std::unique_ptr<DocumentTimer>(std::chrono::nanoseconds interval,
                                               std::function<void()> tick)>
      startRepeatingTimer;
  // The Last Show store, asked the first time a write is attempted; none turns the Last
  // Show off for the run.
  std::function<std::shared_ptr<LastShowStore>()> lastShowStore;
  // Where the end of a Last Show write is handled: the main queue.
  TaskQueue* mainQueue = nullptr;
  // Adds a line to the show journal.
  std::function<void(JournalLine)> journal;
  std::shared_ptr<ShowDocumentPresenter> presenter;
  std::shared_ptr<LiveOutputRegistryInterface> liveOutputs;
  // Whether the keyring holds an RTMP destination's stream key, so that the open report
  // does not ask for one it has; none: the keyring is not asked.
  std::function<bool(const Uuid& destinationID)> streamKeyIsStored;

  // The host's clocks, main-queue timers, the shared journal and the process's one
  // Last Show store in the user's data folder.
  static ShowDocumentEnvironment live(std::shared_ptr<ShowDocumentPresenter> presenter,
                                      std::shared_ptr<LiveOutputRegistryInterface> liveOutputs);
  // The process's Last Show store, made once; none when it cannot be made.
  static std::shared_ptr<LastShowStore> sharedLastShowStore();
};

class ShowDocument : public std::enable_shared_from_this<ShowDocument> {
 public:
  // The platform's kinds of change-count update.
  enum class ChangeKind {
    done,
    undone,
    redone,
    cleared,
    readOtherContents,
    autosaved,
    discardable
  };

  using StateCaptureProvider =
      std::function<void(std::function<void(std::optional<LiveAudioVST3StateCapture>)> completion)>;
  // The answer of a close check: the document and whether it may close.
  using CloseAnswer = std::function<void(ShowDocument&, bool shouldClose)>;
  // Null on success.
  using SaveCompletion = std::function<void(std::exception_ptr failure)>;

  static constexpr std::string_view typeIdentifier = "fi.quolbaxen.vorlantic.show";
  static constexpr std::string_view fileExtension = "vorlantic";
  static constexpr double autosaveCheckSeconds = 1;

  // A new untitled document with a new show.
  static std::shared_ptr<ShowDocument> make(ShowDocumentEnvironment environment);
  ~ShowDocument();
  ShowDocument(const ShowDocument&) = delete;
  ShowDocument& operator=(const ShowDocument&) = delete;

  // ---- State ----

  const Show& show() const { return show_; }
  // Publishes the show; marks nothing.
  void setShow(Show show);
  const std::optional<std::filesystem::path>& folderURL() const { return folderURL_; }
  const std::optional<ShowOpenReport>& openReport() const { return openReport_; }
  // Told on the observer's queue after each change of show, folderURL or openReport.
  const Subject<>& showChanges() const { return showChanges_; }
  const Subject<>& folderChanges() const { return folderChanges_; }
  const Subject<>& reportChanges() const { return reportChanges_; }

  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
  void setFileURL(std::optional<std::filesystem::path> url) { fileURL_ = std::move(url); }
  // The file's name without its extension; "Untitled" without a file.
  std::string name() const;
  std::int64_t changeCount() const { return changeCount_; }
  bool isDocumentEdited() const { return changeCount_ != 0; }

  void setLiveVST3StateProvider(StateCaptureProvider provider) {
    liveVST3StateProvider_ = std::move(provider);
  }
  DraftCommits& draftCommits() { return draftCommits_; }
  bool isClosingIntoQuit() const { return isClosingIntoQuit_; }
  bool isClosingForReplacement() const { return isClosingForReplacement_; }
  void setClosingForReplacement(bool closing) { isClosingForReplacement_ = closing; }
  const std::optional<std::filesystem::path>& saveDestinationFolder() const {
    return saveDestinationFolder_;
  }
  const AutosaveScheduler& autosaveScheduler() const { return autosaveScheduler_; }
  bool hasAutosaveTimer() const { return autosaveTimer_ != nullptr; }
  bool hasWindow() const { return hasWindow_; }

  // ---- Reading and writing ----

  // Reads a show file; on success the folder becomes the file's. Throws the reading
  // error as it is, or a ShowDocumentError of code 2; a failure changes nothing.
  void read(const std::filesystem::path& url);
  // Reads show-file bytes that come without a location; the folder stays.
  void readData(std::string_view bytes);
  // The show file with every path absolute; throws a ShowDocumentError of code 1.
  std::string data() const;

  // The save command: commits the drafts, stores the running plug-ins' states, then
  // saves to the document's file (or where the save panel says for an untitled one).
  void save(SaveCompletion completion = {});
  // Writes with `saveDestinationFolder` set to the destination's folder; the folder
  // becomes it on success.
  void writeSafely(const std::filesystem::path& url);
  // Writes the show file relative to the destination folder, replacing it atomically;
  // a failure leaves the file as it was and throws a ShowDocumentError of code 1.
  void write(const std::filesystem::path& url);

  static ShowDocumentError presentableOpenError(
      const std::exception& error, std::exception_ptr underlying = std::current_exception());
  static ShowDocumentError presentableSaveError(
      const std::exception& error, const Show* show,
      std::exception_ptr underlying = std::current_exception());
  static std::string describe(const DecodingError& error);
  // Input, data source and control mapping ids replaced by their names.
  static std::string namingThings(std::string text, const Show& show);

  // ---- Closing and the window ----

  // Asks before the show closes (and with it the application); the answer is given
  // through `answer`, which may be empty.
  void canClose(CloseAnswer answer);
  // Makes the show window; a show repaired when read is then marked edited.
  void makeWindowControllers();
  void showWindows();
  // Ends the document: its timer stops, its windows close.
  void close();
  // Called once when the document closes.
  void setCloseHandler(std::function<void(ShowDocument&)> handler) {
    closeHandler_ = std::move(handler);
  }
  // Forgets the windows without closing the document.
  void removeWindows();

  // ---- Edits ----

  void addInput(ShowInput input);
  bool moveInput(const Uuid& id, const Uuid& relativeTo, bool placingAfterDestination);
  std::optional<ShowInput> updateInput(const ShowInput& input);
  void changeInputType(const ShowInputTypeChange::Plan& plan);
  bool removeInput(const Uuid& id);
  void updateSwitcherSelections(const std::optional<Uuid>& previewInputID,
                                const std::optional<Uuid>& programInputID);
  std::optional<VST3EffectChain> vst3EffectChain(const VST3EffectChainTarget& target) const;
  void setBuiltInEffects(const AudioBuiltInEffects& effects, const VST3EffectChainTarget& target);
  void setVST3EffectSettings(const VST3PresetLibrary::Settings& settings,
                             const std::string& presetName, const Uuid& effectID,
                             const VST3EffectChainTarget& target);
  void setVST3EffectPresetName(const std::optional<std::string>& presetName, const Uuid& effectID,
                               const VST3EffectChainTarget& target);
  // The number of effect slots whose state changed.
  std::int64_t applyVST3StateCapture(const LiveAudioVST3StateCapture& capture,
                                     bool marksDocumentEdited);
  void replaceShowForRecovery(Show show, std::vector<std::string> repairs);
  void applyRelinkedShow(Show show);

  // A two-way binding to one place in the show; each write marks the document edited.
  template <class T>
  ShowBinding<T> binding(std::function<T&(Show&)> projection);

  // ---- The change count and the Last Show ----

  void updateChangeCount(ChangeKind kind);
  void startAutosaveTimerIfNeeded();
  void autosaveIfDue();
  void stopAutosaveTimerIfIdle();
  void writeLastShow();

 private:
  template <class T>
  friend class ShowBinding;

  explicit ShowDocument(ShowDocumentEnvironment environment);
  void decode(std::string_view bytes, const std::optional<std::filesystem::path>& folder);
  void platformSave(SaveCompletion completion);
  void saveTo(const std::filesystem::path& url, SaveCompletion completion);
  void platformCanClose(CloseAnswer answer);
  void markEdited() { updateChangeCount(ChangeKind::done); }
  bool mutateVST3EffectChain(const VST3EffectChainTarget& target,
                             const std::function<void(VST3EffectChain&)>& mutation);
  void publishShow() { showChanges_.send(); }

  ShowDocumentEnvironment environment_;
  Show show_;
  std::optional<std::filesystem::path> folderURL_;
  std::optional<ShowOpenReport> openReport_;
  StateCaptureProvider liveVST3StateProvider_;
  DraftCommits draftCommits_;
  bool isClosingIntoQuit_ = false;
  bool isClosingForReplacement_ = false;
  std::optional<std::filesystem::path> saveDestinationFolder_;
  AutosaveScheduler autosaveScheduler_;
  std::unique_ptr<DocumentTimer> autosaveTimer_;

  std::optional<std::filesystem::path> fileURL_;
  std::int64_t changeCount_ = 0;
  bool hasWindow_ = false;
  bool isClosed_ = false;
  std::function<void(ShowDocument&)> closeHandler_;
  Subject<> showChanges_;
  Subject<> folderChanges_;
  Subject<> reportChanges_;
};

// Reads and writes one place in the document's current show, so it follows the show
// when the show is replaced as a whole. A write is not compared with what was there: it
// always marks the document edited.
template <class T>
class ShowBinding {
 public:
  ShowBinding(std::shared_ptr<ShowDocument> document, std::function<T&(Show&)> projection)
      : document_(std::move(document)), projection_(std::move(projection)) {}

  const T& get() const { return projection_(document_->show_); }
  void set(T value) const {
    projection_(document_->show_) = std::move(value);
    document_->publishShow();
    document_->markEdited();
  }

 private:
  std::shared_ptr<ShowDocument> document_;
  std::function<T&(Show&)> projection_;
};

template <class T>
ShowBinding<T> ShowDocument::binding(std::function<T&(Show&)> projection) {
  return ShowBinding<T>(shared_from_this(), std::move(projection));
}

}  // namespace vorlantic

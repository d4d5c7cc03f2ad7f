#include "model/document/show_document.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "model/document/last_show_store.h"
#include "model/document/live_output_registry_interface.h"
#include "model/document/show_document_presenter.h"
#include "model/file/secret_scrubbing.h"
#include "model/file/show_file_codec.h"
#include "model/input/input_kind_change.h"
#include "model/journal/show_journal.h"
#include "model/show/show_validation_error.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"

namespace vorlantic {

namespace fs = std::filesystem;
using VorlanticLog::Private;

namespace {

const std::string kDocumentRole = "ShowDocument";

const VorlanticLog::Logger& log() { return VorlanticLog::documents(); }

class MainQueueTimer final : public DocumentTimer {
 public:
  explicit MainQueueTimer(RepeatingTimer timer) : timer_(std::move(timer)) {}

 private:
  RepeatingTimer timer_;
};

std::string fullDescription(const std::exception& error) { return error.what(); }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

}  // namespace

// ---- Environment ----

std::shared_ptr<LastShowStore> ShowDocumentEnvironment::sharedLastShowStore() {
  static const std::shared_ptr<LastShowStore> store = []() -> std::shared_ptr<LastShowStore> {
    try {
      return LastShowStore::live();
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return store;
}

ShowDocumentEnvironment ShowDocumentEnvironment::live(
    std::shared_ptr<ShowDocumentPresenter> presenter,
    std::shared_ptr<LiveOutputRegistryInterface> liveOutputs) {
  ShowDocumentEnvironment environment;
  environment.monotonicSeconds = [] { return static_cast<double>(hostClockNanoseconds()) / 1e9; };
  environment.wallClock = [] { return std::chrono::system_clock::now(); };
  environment.startRepeatingTimer = [](std::chrono::nanoseconds interval,
                                       std::function<void()> tick) {
    // The leeway lets the system batch the check with other wake-ups.
    return std::unique_ptr<DocumentTimer>(std::make_unique<MainQueueTimer>(
        MainQueue::shared().every(interval, interval / 10, std::move(tick))));
  };
  environment.lastShowStore = [] { return sharedLastShowStore(); };
  environment.mainQueue = &MainQueue::shared();
  environment.journal = [](JournalLine line) {
    ShowJournal::shared().buffer().enqueue(std::move(line));
  };
  environment.presenter = std::move(presenter);
  environment.liveOutputs = std::move(liveOutputs);
  return environment;
}

// ---- Creation and state ----

ShowDocument::ShowDocument(ShowDocumentEnvironment environment)
    : environment_(std::move(environment)), show_(Show::new_(Uuid::random())) {
  if (!environment_.liveOutputs)
    environment_.liveOutputs = std::make_shared<NothingOnAirRegistry>();
  if (!environment_.mainQueue) environment_.mainQueue = &MainQueue::shared();
}

std::shared_ptr<ShowDocument> ShowDocument::make(ShowDocumentEnvironment environment) {
  std::shared_ptr<ShowDocument> document(new ShowDocument(std::move(environment)));
  log().info("Created an untitled Show document");
  return document;
}

ShowDocument::~ShowDocument() = default;

void ShowDocument::setShow(Show show) {
  show_ = std::move(show);
  publishShow();
}

std::string ShowDocument::name() const {
  if (fileURL_) return fileURL_->stem().string();
  return "Untitled";
}

// ---- Reading ----

void ShowDocument::read(const fs::path& url) {
  const std::optional<std::string> bytes =
      readWholeFile(url, kDocumentRole, "Show file", ShowFileCodec::maximumFileSize);
  if (!bytes)
    throw SystemError::fromErrno(kDocumentRole, ENOENT,
                                 "Could not read the Show file " + url.string());
  const fs::path folder = fs::absolute(url).parent_path();
  decode(*bytes, folder);
  folderURL_ = folder;
  folderChanges_.send();
}

void ShowDocument::readData(std::string_view bytes) { decode(bytes, std::nullopt); }

void ShowDocument::decode(std::string_view bytes, const std::optional<fs::path>& folder) {
  ShowOpenRepair::Result result;
  try {
    result = ShowFileCodec::decodeRepairing(bytes, folder);
  } catch (const std::exception& error) {
    log().error("Could not decode a Show document: {}", fullDescription(error));
    throw presentableOpenError(error);
  }
  const std::size_t repairs = result.changes.size();
  show_ = std::move(result.show);
  publishShow();
  openReport_ =
      ShowOpenReport::make(std::move(result.changes), show_, environment_.streamKeyIsStored);
  reportChanges_.send();
  if (repairs > 0)
    log().default_("Decoded a Show document and made {} repairs", repairs);
  else
    log().info("Decoded a Show document");
}

ShowDocumentError ShowDocument::presentableOpenError(const std::exception& error,
                                                     std::exception_ptr underlying) {
  std::string sentence;
  if (const auto* file = dynamic_cast<const ShowFileError*>(&error);
      file && file->kind() == ShowFileError::Kind::unsupportedSchemaVersion) {
    sentence = "It was saved by a newer version of Vorlantic (Show format " +
               std::to_string(file->version()) + "); this version reads up to format " +
               std::to_string(ShowFileCodec::currentSchemaVersion) +
               ". Update Vorlantic to open it.";
  } else if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
    sentence = "The file is damaged or is not a Show: " + describe(*decoding);
  } else if (const auto* validation = dynamic_cast<const ShowValidationError*>(&error)) {
    sentence = validation->description() + " Opening could not repair this.";
  } else if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    sentence = "There is not enough memory to open this Show.";
  } else {
    sentence = error.what();
  }
  return ShowDocumentError(ShowDocumentError::openFailed, "The Show could not be opened.",
                           std::move(sentence), std::move(underlying));
}

std::string ShowDocument::describe(const DecodingError& error) {
  const std::string path = codingPathText(error.codingPath());
  switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
      return path + " holds the wrong kind of value.";
    case DecodingError::Kind::valueNotFound:
      return "a value is missing at " + path + ".";
    case DecodingError::Kind::keyNotFound:
      return error.key() + " is missing at " + path + ".";
    case DecodingError::Kind::dataCorrupted:
      if (error.codingPath().empty()) return "it is not readable JSON.";
      return path + " could not be read.";
  }
  return error.what();
}

// ---- Writing ----

ShowDocumentError ShowDocument::presentableSaveError(const std::exception& error, const Show* show,
                                                     std::exception_ptr underlying) {
  std::string text = error.what();
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
    text = "There is not enough memory to save this Show.";
  else if (show) {
    text = namingThings(std::move(text), *show);
    // Validation messages may quote a stream key, a passphrase or a password.
    text = scrubbingSecrets(std::move(text), *show);
  }
  return ShowDocumentError(ShowDocumentError::saveFailed, "The Show could not be saved.",
                           std::move(text), std::move(underlying));
}

std::string ShowDocument::namingThings(std::string text, const Show& show) {
  for (const ShowInput& input : show.inputs)
    replaceAll(text, input.id.string(), quoted(input.name));
  for (const ShowDataSource& source : show.dataSources)
    replaceAll(text, source.id.string(), quoted(source.name));
  for (const ShowControlMapping& mapping : show.controlMappings)
    replaceAll(text, mapping.id.string(), mapping.name.empty() ? "a hotkey" : quoted(mapping.name));
  return text;
}

std::string ShowDocument::data() const {
  try {
    std::string bytes = ShowFileCodec::encode(show_, std::nullopt);
    log().debug("Encoded a Show document");
    return bytes;
  } catch (const std::exception& error) {
    log().error("Could not encode a Show document: {}", Private(fullDescription(error)));
    throw presentableSaveError(error, &show_);
  }
}

void ShowDocument::writeSafely(const fs::path& url) {
  const fs::path destination = fs::absolute(url).parent_path();
  saveDestinationFolder_ = destination;
  try {
    write(url);
  } catch (...) {
    saveDestinationFolder_.reset();
    throw;
  }
  saveDestinationFolder_.reset();
  folderURL_ = destination;
  folderChanges_.send();
}

void ShowDocument::write(const fs::path& url) {
  const fs::path folder =
      saveDestinationFolder_ ? *saveDestinationFolder_ : fs::absolute(url).parent_path();
  try {
    const std::string bytes = ShowFileCodec::encode(show_, folder);
    writeFileAtomically(url, bytes, kDocumentRole, "Show file");
  } catch (const std::exception& error) {
    log().error("Could not write a Show document to {}: {}", url.string(),
                scrubbingSecrets(fullDescription(error), show_));
    ShowDocumentError presentable = presentableSaveError(error, &show_);
    const std::string& suggestion = presentable.recoverySuggestion();
    if (environment_.journal)
      environment_.journal(
          JournalLine{std::chrono::system_clock::now(), JournalLevel::error,
                      "Show could not be saved: " + (suggestion.empty() ? "unknown" : suggestion)});
    throw presentable;
  }
}

void ShowDocument::save(SaveCompletion completion) {
  draftCommits_.commitAll();
  if (!liveVST3StateProvider_) {
    platformSave(std::move(completion));
    return;
  }
  std::shared_ptr<ShowDocument> self = shared_from_this();
  liveVST3StateProvider_(
      [self, completion = std::move(completion)](std::optional<LiveAudioVST3StateCapture> capture) {
        if (capture) self->applyVST3StateCapture(*capture, false);
        self->platformSave(completion);
      });
}

void ShowDocument::platformSave(SaveCompletion completion) {
  if (fileURL_) {
    saveTo(*fileURL_, std::move(completion));
    return;
  }
  if (!environment_.presenter) {
    if (completion) completion(std::make_exception_ptr(UserCancelledError()));
    return;
  }
  // The presenter keeps what it is to answer; a strong hold would tie the document to it.
  std::weak_ptr<ShowDocument> weak = weak_from_this();
  environment_.presenter->runSavePanel(
      name(), [weak, completion = std::move(completion)](std::optional<fs::path> destination) {
        const std::shared_ptr<ShowDocument> self = weak.lock();
        if (!self || !destination) {
          if (completion) completion(std::make_exception_ptr(UserCancelledError()));
          return;
        }
        self->saveTo(*destination, completion);
      });
}

void ShowDocument::saveTo(const fs::path& url, SaveCompletion completion) {
  try {
    writeSafely(url);
  } catch (const ShowDocumentError& error) {
    if (environment_.presenter) environment_.presenter->presentError(error);
    if (completion) completion(std::current_exception());
    return;
  }
  fileURL_ = url;
  updateChangeCount(ChangeKind::cleared);
  if (completion) completion(nullptr);
}

// ---- Closing and the window ----

void ShowDocument::canClose(CloseAnswer answer) {
  draftCommits_.commitAll();
  if (isClosingIntoQuit_ || isClosingForReplacement_) {
    platformCanClose(std::move(answer));
    return;
  }
  const auto warning = environment_.liveOutputs->interruptionWarning("quit");
  const ShowDocumentAlert alert = ShowDocumentAlert::confirmation(
      warning, {"Stop and Quit", "Keep Broadcasting"}, "Close this Show and quit Vorlantic?",
      "Closing the Show quits the application. Unsaved changes are asked about next.",
      {"Close and Quit", "Cancel"});
  const std::size_t chosen = environment_.presenter ? environment_.presenter->runAlert(alert) : 1;
  if (chosen == 0) {
    if (warning) environment_.liveOutputs->setHasConfirmedInterruption(true);
    isClosingIntoQuit_ = true;
    if (answer) answer(*this, false);
    if (environment_.presenter) environment_.presenter->requestTermination();
    return;
  }
  log().info("Show close cancelled");
  if (answer) answer(*this, false);
}

void ShowDocument::platformCanClose(CloseAnswer answer) {
  if (!isDocumentEdited() || !environment_.presenter) {
    if (answer) answer(*this, !isDocumentEdited());
    return;
  }
  std::weak_ptr<ShowDocument> weak = weak_from_this();
  environment_.presenter->reviewUnsavedChanges(
      *this,
      [weak, answer = std::move(answer)](ShowDocumentPresenter::UnsavedChangesChoice choice) {
        const std::shared_ptr<ShowDocument> self = weak.lock();
        if (!self) return;
        switch (choice) {
          case ShowDocumentPresenter::UnsavedChangesChoice::save:
            self->save([self, answer](std::exception_ptr failure) {
              if (answer) answer(*self, failure == nullptr);
            });
            return;
          case ShowDocumentPresenter::UnsavedChangesChoice::discard:
            if (answer) answer(*self, true);
            return;
          case ShowDocumentPresenter::UnsavedChangesChoice::cancel:
            if (answer) answer(*self, false);
            return;
        }
      });
}

void ShowDocument::makeWindowControllers() {
  if (environment_.presenter) environment_.presenter->makeWindow(*this);
  hasWindow_ = true;
  // A repaired show must be saved, and the Last Show copy comes soon.
  if (openReport_ && !openReport_->changes.empty()) markEdited();
}

void ShowDocument::showWindows() {
  if (environment_.presenter && hasWindow_) environment_.presenter->showWindows(*this);
}

void ShowDocument::removeWindows() {
  if (environment_.presenter && hasWindow_) environment_.presenter->closeWindows(*this);
  hasWindow_ = false;
}

void ShowDocument::close() {
  if (isClosed_) return;
  isClosed_ = true;
  autosaveTimer_.reset();
  removeWindows();
  if (auto handler = std::exchange(closeHandler_, {})) handler(*this);
}

// ---- Edits ----

void ShowDocument::addInput(ShowInput input) {
  for (const ShowInput& existing : show_.inputs)
    if (existing.id == input.id) return;
  show_.inputs.push_back(std::move(input));
  publishShow();
  markEdited();
}

bool ShowDocument::moveInput(const Uuid& id, const Uuid& relativeTo, bool placingAfterDestination) {
  if (id == relativeTo) return false;
  auto& inputs = show_.inputs;
  const auto moving = std::find_if(inputs.begin(), inputs.end(),
                                   [&](const ShowInput& input) { return input.id == id; });
  if (moving == inputs.end()) return false;
  const auto from = moving - inputs.begin();
  ShowInput removed = std::move(*moving);
  inputs.erase(moving);
  const auto destination = std::find_if(
      inputs.begin(), inputs.end(), [&](const ShowInput& input) { return input.id == relativeTo; });
  if (destination == inputs.end()) {
    inputs.insert(inputs.begin() + from, std::move(removed));
    publishShow();
    return false;
  }
  inputs.insert(placingAfterDestination ? destination + 1 : destination, std::move(removed));
  publishShow();
  markEdited();
  return true;
}

std::optional<ShowInput> ShowDocument::updateInput(const ShowInput& input) {
  for (ShowInput& stored : show_.inputs) {
    if (!(stored.id == input.id)) continue;
    ShowInput previous = stored;
    if (!(stored == input)) {
      stored = input;
      publishShow();
      markEdited();
    }
    return previous;
  }
  return std::nullopt;
}

void ShowDocument::changeInputType(const ShowInputTypeChange::Plan& plan) {
  show_.applyTypeChange(plan);
  publishShow();
  markEdited();
}

bool ShowDocument::removeInput(const Uuid& id) {
  const bool removed = show_.removeInputAndCompositeReferences(id);
  if (removed) {
    publishShow();
    markEdited();
  }
  return removed;
}

void ShowDocument::updateSwitcherSelections(const std::optional<Uuid>& previewInputID,
                                            const std::optional<Uuid>& programInputID) {
  if (show_.switcher.previewInputID == previewInputID &&
      show_.switcher.programInputID == programInputID)
    return;
  show_.switcher.previewInputID = previewInputID;
  show_.switcher.programInputID = programInputID;
  publishShow();
  markEdited();
}

std::optional<VST3EffectChain> ShowDocument::vst3EffectChain(
    const VST3EffectChainTarget& target) const {
  if (const auto* mix = target.asMix()) {
    for (const AudioMixEffectChain& entry : show_.audio.mixEffectChains)
      if (entry.mix == mix->mix) return entry.effectChain;
    return std::nullopt;
  }
  const std::optional<InputStrip> found = strip(show_.inputs, target.asSource()->id);
  if (!found) return std::nullopt;
  if (found->side == InputAudioSplitChannel::first) return found->input->audio.effectChain;
  return found->input->audio.split->effectChain;
}

bool ShowDocument::mutateVST3EffectChain(const VST3EffectChainTarget& target,
                                         const std::function<void(VST3EffectChain&)>& mutation) {
  VST3EffectChain* chain = nullptr;
  if (const auto* mix = target.asMix()) {
    for (AudioMixEffectChain& entry : show_.audio.mixEffectChains)
      if (entry.mix == mix->mix) {
        chain = &entry.effectChain;
        break;
      }
  } else if (const std::optional<InputStrip> found = strip(show_.inputs, target.asSource()->id)) {
    // Found as reading finds it, so a split's first strip id reaches the input's own chain.
    ShowInput& input = show_.inputs[static_cast<std::size_t>(found->input - show_.inputs.data())];
    chain = found->side == InputAudioSplitChannel::first ? &input.audio.effectChain
                                                         : &input.audio.split->effectChain;
  }
  if (!chain) return false;
  const VST3EffectChain before = *chain;
  mutation(*chain);
  if (*chain == before) return false;
  publishShow();
  markEdited();
  return true;
}

void ShowDocument::setBuiltInEffects(const AudioBuiltInEffects& effects,
                                     const VST3EffectChainTarget& target) {
  const std::optional<AudioBuiltInEffects> before = show_.builtInEffects(target);
  show_.setBuiltInEffects(effects, target);
  // Only the strip's effects can have changed.
  if (show_.builtInEffects(target) == before) return;
  publishShow();
  markEdited();
}

void ShowDocument::setVST3EffectSettings(const VST3PresetLibrary::Settings& settings,
                                         const std::string& presetName, const Uuid& effectID,
                                         const VST3EffectChainTarget& target) {
  mutateVST3EffectChain(target, [&](VST3EffectChain& chain) {
    if (auto loaded = chain.loadingPreset(settings, presetName, effectID))
      chain = std::move(*loaded);
  });
}

void ShowDocument::setVST3EffectPresetName(const std::optional<std::string>& presetName,
                                           const Uuid& effectID,
                                           const VST3EffectChainTarget& target) {
  mutateVST3EffectChain(target, [&](VST3EffectChain& chain) {
    for (VST3EffectSlot& slot : chain.effects)
      if (slot.id == effectID) {
        slot.presetName = presetName;
        return;
      }
  });
}

std::int64_t ShowDocument::applyVST3StateCapture(const LiveAudioVST3StateCapture& capture,
                                                 bool marksDocumentEdited) {
  const std::int64_t count = capture.write(show_);
  // A slot counts only when its state changed, so the count says whether the show did.
  if (count > 0) {
    publishShow();
    if (marksDocumentEdited) markEdited();
  }
  return count;
}

void ShowDocument::replaceShowForRecovery(Show show, std::vector<std::string> repairs) {
  show_ = std::move(show);
  publishShow();
  openReport_ = ShowOpenReport::make(std::move(repairs), show_, environment_.streamKeyIsStored);
  reportChanges_.send();
  markEdited();
}

void ShowDocument::applyRelinkedShow(Show show) {
  if (show == show_) return;
  show_ = std::move(show);
  publishShow();
  markEdited();
  log().info("Relinked missing Show references");
}

// ---- The change count and the Last Show ----

void ShowDocument::updateChangeCount(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::done:
    case ChangeKind::redone:
      ++changeCount_;
      autosaveScheduler_.recordChange(environment_.monotonicSeconds());
      startAutosaveTimerIfNeeded();
      return;
    case ChangeKind::undone:
      --changeCount_;
      return;
    case ChangeKind::cleared:
      changeCount_ = 0;
      writeLastShow();
      return;
    case ChangeKind::readOtherContents:
      changeCount_ = 0;
      return;
    case ChangeKind::autosaved:
    case ChangeKind::discardable:
      return;
  }
}

void ShowDocument::startAutosaveTimerIfNeeded() {
  if (autosaveTimer_ || isClosed_ || !environment_.startRepeatingTimer) return;
  std::weak_ptr<ShowDocument> weak = weak_from_this();
  autosaveTimer_ =
      environment_.startRepeatingTimer(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::duration<double>(autosaveCheckSeconds)),
                                       [weak] {
                                         if (std::shared_ptr<ShowDocument> self = weak.lock())
                                           self->autosaveIfDue();
                                       });
}

void ShowDocument::autosaveIfDue() {
  if (autosaveScheduler_.isDue(environment_.monotonicSeconds())) writeLastShow();
}

void ShowDocument::stopAutosaveTimerIfIdle() {
  if (!autosaveScheduler_.firstUnsavedChange && !autosaveScheduler_.isWriteInFlight())
    autosaveTimer_.reset();
}

void ShowDocument::writeLastShow() {
  const std::shared_ptr<LastShowStore> store =
      environment_.lastShowStore ? environment_.lastShowStore() : nullptr;
  if (!store) {
    autosaveScheduler_.disable();
    stopAutosaveTimerIfIdle();
    return;
  }
  const std::uint64_t token = autosaveScheduler_.beginSave();
  const Date stamp =
      environment_.wallClock ? environment_.wallClock() : std::chrono::system_clock::now();
  std::shared_ptr<ShowDocument> self = shared_from_this();  // alive until the write ends
  store->save(show_, fileURL_, stamp, *environment_.mainQueue,
              [self, token](std::exception_ptr failure) {
                if (!failure) {
                  self->autosaveScheduler_.recordSaveSucceeded(token);
                } else {
                  try {
                    std::rethrow_exception(failure);
                  } catch (const std::exception& error) {
                    log().debug("Retrying a Last Show autosave: {}",
                                scrubbingSecrets(error.what(), self->show_));
                  } catch (...) {
                  }
                  self->autosaveScheduler_.recordSaveFailed(self->environment_.monotonicSeconds());
                }
                self->startAutosaveTimerIfNeeded();
                self->stopAutosaveTimerIfIdle();
              });
}

}  // namespace vorlantic

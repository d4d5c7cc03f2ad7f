#include "model/document/document_controller.h"

#include <algorithm>
#include <system_error>

#include "model/document/live_output_registry_interface.h"
#include "model/document/show_document_error.h"
#include "model/document/show_document_presenter.h"
#include "platform/log.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

const VorlanticLog::Logger& log() { return VorlanticLog::documents(); }

std::exception_ptr userCancelled() { return std::make_exception_ptr(UserCancelledError()); }

}  // namespace

VorlanticDocumentController::VorlanticDocumentController(ShowDocumentEnvironment environment)
    : environment_(std::move(environment)),
      alive_(std::make_shared<VorlanticDocumentController*>(this)) {
  if (!environment_.liveOutputs)
    environment_.liveOutputs = std::make_shared<NothingOnAirRegistry>();
}

VorlanticDocumentController::~VorlanticDocumentController() {
  *alive_ = nullptr;
  for (const auto& document : documents_) document->setCloseHandler({});
}

bool VorlanticDocumentController::isSameFile(const fs::path& a, const fs::path& b) {
  std::error_code errorA;
  std::error_code errorB;
  const fs::path canonicalA = fs::canonical(a, errorA);
  const fs::path canonicalB = fs::canonical(b, errorB);
  if (errorA || errorB)
    return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
  return canonicalA == canonicalB;
}

// ---- What the platform's controller does ----

void VorlanticDocumentController::addDocument(const std::shared_ptr<ShowDocument>& document) {
  documents_.push_back(document);
  std::weak_ptr<VorlanticDocumentController*> alive = alive_;
  document->setCloseHandler([alive](ShowDocument& closed) {
    const auto controller = alive.lock();
    if (!controller || !*controller) return;
    auto& list = (*controller)->documents_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& document) { return document.get() == &closed; }),
               list.end());
  });
}

void VorlanticDocumentController::baseOpenDocument(const fs::path& url, bool display,
                                                   OpenCompletion completion) {
  for (const auto& document : documents_) {
    if (document->fileURL() && isSameFile(*document->fileURL(), url)) {
      if (display) document->showWindows();
      if (completion) completion(document, true, nullptr);
      return;
    }
  }
  std::shared_ptr<ShowDocument> document = ShowDocument::make(environment_);
  try {
    document->read(url);
  } catch (...) {
    if (completion) completion(nullptr, false, std::current_exception());
    return;
  }
  document->setFileURL(fs::absolute(url));
  addDocument(document);
  if (display) {
    document->makeWindowControllers();
    document->showWindows();
  }
  if (completion) completion(document, false, nullptr);
}

std::shared_ptr<ShowDocument> VorlanticDocumentController::baseOpenUntitledDocument(bool display) {
  std::shared_ptr<ShowDocument> document = ShowDocument::make(environment_);
  addDocument(document);
  if (display) {
    document->makeWindowControllers();
    document->showWindows();
  }
  return document;
}

// ---- Opening ----

void VorlanticDocumentController::openDocument(const fs::path& url, bool display,
                                               OpenCompletion completion) {
  hasReceivedExplicitDocumentOpenRequest_ = true;
  discardReplaceableInitialUntitledDocument();
  if (documents_.empty()) {
    baseOpenDocument(url, display, std::move(completion));
    return;
  }
  const std::shared_ptr<ShowDocument> document = documents_.front();
  if (document->fileURL() && isSameFile(*document->fileURL(), url)) {
    document->showWindows();
    if (completion) completion(document, true, nullptr);
    return;
  }
  if (pendingOpen_) {
    if (completion) completion(nullptr, false, userCancelled());
    return;
  }
  if (const auto warning =
          environment_.liveOutputs->interruptionWarning("open " + url.stem().string())) {
    const ShowDocumentAlert alert = ShowDocumentAlert::confirmation(
        warning, {"Stop and Open", "Keep Broadcasting"}, {}, {}, {});
    const std::size_t chosen = environment_.presenter ? environment_.presenter->runAlert(alert) : 1;
    if (chosen != 0) {
      log().info("Open cancelled: something was on air");
      if (completion) completion(nullptr, false, userCancelled());
      return;
    }
  }
  pendingOpen_ = PendingOpen{url, display, std::move(completion)};
  document->setClosingForReplacement(true);
  document->canClose(
      [this, alive = std::weak_ptr(alive_)](ShowDocument& closing, bool shouldClose) {
        if (const auto controller = alive.lock(); controller && *controller)
          shouldCloseForOpen(closing, shouldClose);
      });
}

void VorlanticDocumentController::shouldCloseForOpen(ShowDocument& document, bool shouldClose) {
  if (!pendingOpen_) return;
  if (shouldClose) {
    // The registry keeps what it is to call; the list holds the document meanwhile.
    std::weak_ptr<ShowDocument> closing = document.weak_from_this();
    environment_.liveOutputs->finalizeAll([this, alive = std::weak_ptr(alive_), closing] {
      const auto controller = alive.lock();
      if (!controller || !*controller) return;
      if (const auto old = closing.lock()) old->close();
      if (!pendingOpen_) return;
      PendingOpen pending = std::move(*pendingOpen_);
      pendingOpen_.reset();
      openReplacing(std::move(pending));
    });
    return;
  }
  PendingOpen pending = std::move(*pendingOpen_);
  pendingOpen_.reset();
  log().info("Open abandoned at the unsaved-changes review");
  document.setClosingForReplacement(false);
  if (pending.completion) pending.completion(nullptr, false, userCancelled());
}

void VorlanticDocumentController::openReplacing(PendingOpen pending) {
  baseOpenDocument(
      pending.url, pending.display,
      [this, alive = std::weak_ptr(alive_), completion = std::move(pending.completion)](
          std::shared_ptr<ShowDocument> document, bool wasOpen, std::exception_ptr error) {
        if (completion) completion(document, wasOpen, error);
        const auto controller = alive.lock();
        if (!controller || !*controller) return;
        if (!document && documents_.empty()) {
          log().default_("The Show chosen to open could not be opened; an empty Show opens");
          openNewShow();
        }
      });
}

void VorlanticDocumentController::openDocumentFromPanel() {
  beginOpenPanel([this, alive = std::weak_ptr(alive_)](std::optional<std::vector<fs::path>> urls) {
    const auto controller = alive.lock();
    if (!controller || !*controller || !urls) return;
    for (const fs::path& url : *urls)
      openDocument(url, true,
                   [presenter = environment_.presenter](std::shared_ptr<ShowDocument>, bool,
                                                        std::exception_ptr error) {
                     if (!error || !presenter) return;
                     try {
                       std::rethrow_exception(error);
                     } catch (const ShowDocumentError& presentable) {
                       presenter->presentError(presentable);
                     } catch (const UserCancelledError&) {
                     } catch (const std::exception& other) {
                       presenter->presentError(
                           ShowDocument::presentableOpenError(other, std::current_exception()));
                     }
                   });
  });
}

void VorlanticDocumentController::beginOpenPanel(
    std::function<void(std::optional<std::vector<fs::path>>)> completion) {
  auto wrapped = [this, alive = std::weak_ptr(alive_),
                  completion = std::move(completion)](std::optional<std::vector<fs::path>> urls) {
    const auto controller = alive.lock();
    if (controller && *controller && urls && !urls->empty()) {
      hasReceivedExplicitDocumentOpenRequest_ = true;
      discardReplaceableInitialUntitledDocument();
    }
    if (completion) completion(std::move(urls));
  };
  if (!environment_.presenter) {
    wrapped(std::nullopt);
    return;
  }
  environment_.presenter->runOpenPanel({std::string(ShowDocument::typeIdentifier)}, false,
                                       std::move(wrapped));
}

// ---- New and untitled shows ----

void VorlanticDocumentController::newDocument() {
  if (documents_.empty()) {
    openNewShow();
    return;
  }
  const std::shared_ptr<ShowDocument> document = documents_.front();
  const auto warning = environment_.liveOutputs->interruptionWarning("start a new Show");
  const ShowDocumentAlert alert = ShowDocumentAlert::confirmation(
      warning, {"Stop and Start a New Show", "Keep Broadcasting"},
      "Close this Show and start a new one?",
      "The Show closes and an empty one opens. Unsaved changes are asked about next.",
      {"New Show", "Cancel"});
  const std::size_t chosen = environment_.presenter ? environment_.presenter->runAlert(alert) : 1;
  if (chosen != 0) {
    log().info("New Show cancelled");
    return;
  }
  document->setClosingForReplacement(true);
  document->canClose(
      [this, alive = std::weak_ptr(alive_)](ShowDocument& closing, bool shouldClose) {
        if (const auto controller = alive.lock(); controller && *controller)
          shouldCloseForNewShow(closing, shouldClose);
      });
}

void VorlanticDocumentController::shouldCloseForNewShow(ShowDocument& document, bool shouldClose) {
  if (!shouldClose) {
    log().info("New Show abandoned at the unsaved-changes review");
    document.setClosingForReplacement(false);
    return;
  }
  std::weak_ptr<ShowDocument> closing = document.weak_from_this();
  environment_.liveOutputs->finalizeAll([this, alive = std::weak_ptr(alive_), closing] {
    const auto controller = alive.lock();
    if (!controller || !*controller) return;
    if (const auto old = closing.lock()) old->close();
    openNewShow();
  });
}

void VorlanticDocumentController::openNewShow() {
  try {
    openInitialUntitledDocument(true);
    log().info("Opened a new empty Show");
  } catch (const std::exception& error) {
    log().error("Could not open a new Show: {}", error.what());
    if (environment_.presenter)
      environment_.presenter->presentError(ShowDocumentError(
          ShowDocumentError::openFailed, error.what(), {}, std::current_exception()));
  }
}

std::shared_ptr<ShowDocument> VorlanticDocumentController::openUntitledDocumentAndDisplay(
    bool display) {
  if (!documents_.empty()) {
    log().info("Reusing the existing Show for an untitled-document request");
    if (display) documents_.front()->showWindows();
    return documents_.front();
  }
  std::shared_ptr<ShowDocument> document = baseOpenUntitledDocument(display);
  trackInitialUntitledDocument(document);
  return document;
}

std::shared_ptr<ShowDocument> VorlanticDocumentController::openInitialUntitledDocument(
    bool display) {
  std::shared_ptr<ShowDocument> document = baseOpenUntitledDocument(display);
  trackInitialUntitledDocument(document);
  return document;
}

std::shared_ptr<ShowDocument> VorlanticDocumentController::openRecoveredShow(
    const Show& show, const std::vector<std::string>& repairs) {
  std::shared_ptr<ShowDocument> document = openInitialUntitledDocument(false);
  document->replaceShowForRecovery(show, repairs);
  if (!document->hasWindow()) document->makeWindowControllers();
  document->showWindows();
  log().info("Opened the recovered Last Show as an untitled document");
  return document;
}

bool VorlanticDocumentController::focusExistingShow() {
  if (documents_.empty()) return false;
  documents_.front()->showWindows();
  if (environment_.presenter) environment_.presenter->activateApplication();
  return true;
}

// ---- The launch show ----

void VorlanticDocumentController::trackInitialUntitledDocument(
    const std::shared_ptr<ShowDocument>& document) {
  initialUntitledDocument_ = document;
  initialUntitledShowSnapshot_ = document ? std::optional<Show>(document->show()) : std::nullopt;
}

void VorlanticDocumentController::discardReplaceableInitialUntitledDocument() {
  if (!initialUntitledDocument_) return;
  std::shared_ptr<ShowDocument> document = std::move(initialUntitledDocument_);
  std::optional<Show> snapshot = std::move(initialUntitledShowSnapshot_);
  initialUntitledDocument_.reset();
  initialUntitledShowSnapshot_.reset();
  if (document->fileURL()) return;
  if (!isLaunchFallbackContentUnchanged(*document, snapshot)) return;
  log().info("Closing the unedited launch fallback before an explicit document open");
  document->setCloseHandler({});
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
  document->removeWindows();
  document->close();
}

bool VorlanticDocumentController::isLaunchFallbackContentUnchanged(
    const ShowDocument& document, const std::optional<Show>& initialShowSnapshot) {
  return initialShowSnapshot && *initialShowSnapshot == document.show();
}

}  // namespace vorlantic

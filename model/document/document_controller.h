#pragma once

// The application's documents: one show open at a time. Opening a file replaces the
// open show after asking (on air first, then the show's unsaved changes), the new-show
// command does the same for an empty show, and the empty show of the launch is dropped
// silently when a file is opened while it is still as it was made. Main queue only.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/document/show_document.h"
#include "model/show/show.h"

namespace vorlantic {

class VorlanticDocumentController {
 public:
  // The opened document (or none), whether it was already open, and the error (or null).
  using OpenCompletion = std::function<void(std::shared_ptr<ShowDocument>,
                                            bool documentWasAlreadyOpen, std::exception_ptr error)>;

  explicit VorlanticDocumentController(ShowDocumentEnvironment environment);
  ~VorlanticDocumentController();
  VorlanticDocumentController(const VorlanticDocumentController&) = delete;
  VorlanticDocumentController& operator=(const VorlanticDocumentController&) = delete;

  const std::vector<std::shared_ptr<ShowDocument>>& documents() const { return documents_; }
  bool hasReceivedExplicitDocumentOpenRequest() const {
    return hasReceivedExplicitDocumentOpenRequest_;
  }
  bool hasPendingOpen() const { return pendingOpen_.has_value(); }

  // Opens a show file, replacing the open show.
  void openDocument(const std::filesystem::path& url, bool display, OpenCompletion completion);
  // The File menu's open command: the open panel, then the chosen file.
  void openDocumentFromPanel();
  // The new-show command.
  void newDocument();
  // The open show when there is one; otherwise a new untitled show, tracked as the
  // launch show.
  std::shared_ptr<ShowDocument> openUntitledDocumentAndDisplay(bool display);
  // The open panel for one show file; a choice of a file counts as an explicit open.
  void beginOpenPanel(
      std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion);

  // A new untitled show, tracked as the launch show.
  std::shared_ptr<ShowDocument> openInitialUntitledDocument(bool display);
  // The Last Show as an untitled document, marked edited, with its repairs reported.
  std::shared_ptr<ShowDocument> openRecoveredShow(const Show& show,
                                                  const std::vector<std::string>& repairs);
  // Brings the open show forward; false when there is none.
  bool focusExistingShow();

 private:
  struct PendingOpen {
    std::filesystem::path url;
    bool display = false;
    OpenCompletion completion;
  };

  // What the platform's document controller does itself.
  void baseOpenDocument(const std::filesystem::path& url, bool display, OpenCompletion completion);
  std::shared_ptr<ShowDocument> baseOpenUntitledDocument(bool display);
  void addDocument(const std::shared_ptr<ShowDocument>& document);

  void openNewShow();
  void openReplacing(PendingOpen pending);
  void trackInitialUntitledDocument(const std::shared_ptr<ShowDocument>& document);
  void discardReplaceableInitialUntitledDocument();
  static bool isLaunchFallbackContentUnchanged(const ShowDocument& document,
                                               const std::optional<Show>& initialShowSnapshot);
  // Two paths name one file when their canonical forms are equal.
  static bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
  void shouldCloseForNewShow(ShowDocument& document, bool shouldClose);
  void shouldCloseForOpen(ShowDocument& document, bool shouldClose);

  ShowDocumentEnvironment environment_;
  std::shared_ptr<ShowDocument> initialUntitledDocument_;
  std::optional<Show> initialUntitledShowSnapshot_;
  bool hasReceivedExplicitDocumentOpenRequest_ = false;
  std::optional<PendingOpen> pendingOpen_;
  std::vector<std::shared_ptr<ShowDocument>> documents_;
  // Cleared when the controller goes, so that callbacks still queued do nothing.
  std::shared_ptr<VorlanticDocumentController*> alive_;
};

}  // namespace vorlantic

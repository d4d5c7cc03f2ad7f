#pragma once

// What the show document and its controller need of the desktop: modal alerts, the
// unsaved-changes review, the show window, the open and save panels and the
// application's end. The desktop front end implements it with windows; a headless host
// answers without asking.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/document/live_output_registry_interface.h"

namespace vorlantic {

class ShowDocument;
class ShowDocumentError;

struct ShowDocumentAlert {
  enum class Style { informational, warning, critical };

  Style style = Style::warning;
  std::string messageText;
  std::string informativeText;
  std::array<std::string, 2> buttons;  // the confirming action first, the safe choice second
  // The button that Return chooses; the other has no key.
  std::size_t returnButton = 1;

  bool operator==(const ShowDocumentAlert&) const = default;

  // The confirmation before a live show is destroyed: critical with the registry's texts
  // and the on-air buttons while something is on air, else a warning with its own texts.
  static ShowDocumentAlert confirmation(
      const std::optional<LiveOutputRegistryInterface::InterruptionWarning>& warning,
      std::array<std::string, 2> onAirButtons, std::string messageText, std::string informativeText,
      std::array<std::string, 2> buttons) {
    ShowDocumentAlert alert;
    if (warning) {
      alert.style = Style::critical;
      alert.messageText = warning->message;
      alert.informativeText = warning->detail;
      alert.buttons = std::move(onAirButtons);
    } else {
      alert.style = Style::warning;
      alert.messageText = std::move(messageText);
      alert.informativeText = std::move(informativeText);
      alert.buttons = std::move(buttons);
    }
    alert.returnButton = 1;
    return alert;
  }
};

class ShowDocumentPresenter {
 public:
  enum class UnsavedChangesChoice { save, discard, cancel };

  virtual ~ShowDocumentPresenter() = default;

  // Runs the alert modally; the index of the button chosen.
  virtual std::size_t runAlert(const ShowDocumentAlert& alert) = 0;
  // The platform's question about unsaved changes of an edited document.
  virtual void reviewUnsavedChanges(ShowDocument& document,
                                    std::function<void(UnsavedChangesChoice)> answer) = 0;
  // Shows an error that a command could not handle itself.
  virtual void presentError(const ShowDocumentError& error) = 0;

  // The show window of a document: made once when it is displayed, brought forward, and
  // closed with the document.
  virtual void makeWindow(ShowDocument& document) = 0;
  virtual void showWindows(ShowDocument& document) = 0;
  virtual void closeWindows(ShowDocument& document) = 0;
  virtual void activateApplication() = 0;

  // The open panel for one show file of the given types; none when cancelled.
  virtual void runOpenPanel(
      const std::vector<std::string>& types, bool allowsMultipleSelection,
      std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) = 0;
  // Where an untitled show is saved; none when cancelled.
  virtual void runSavePanel(
      const std::string& suggestedName,
      std::function<void(std::optional<std::filesystem::path>)> completion) = 0;

  // Asks the application to end; its quit handling decides whether and when.
  virtual void requestTermination() = 0;
};

}  // namespace vorlantic

#pragma once

// Watches the open show of a document and journals the changes of its built-in effects,
// VST3 effect chains, framing presets, meeting outputs, multiview and Program picture. The
// first show it sees writes nothing (the show-opened block has described it); each later one is
// compared with the one before, section by section, and every line goes to the journal
// at info. Runs on the document's queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/observation.h"

namespace vorlantic {

class ShowDocument;
class ShowJournal;
class TaskQueue;
struct Show;
struct ShowInput;
struct MeetingOutputSettings;

class ShowJournalWatcher {
 public:
  // What the show window's parts want told besides the journal; each may be empty.
  struct Callbacks {
    // On every change of the Program picture, before its lines are written.
    std::function<void()> programDidChange;
    // The Program look file, when first watched and whenever it changes.
    std::function<void(const std::optional<std::string>& lookPath)> keepLook;
    // The meeting settings with the show's inputs, when first watched and whenever the
    // settings, the inputs or the sample rate change.
    std::function<void(const MeetingOutputSettings& settings, const std::vector<ShowInput>& inputs)>
        pushMeetingOutputs;
  };

  ShowJournalWatcher(std::shared_ptr<ShowDocument> document, ShowJournal& journal, TaskQueue& queue,
                     Callbacks callbacks = {});
  ~ShowJournalWatcher();
  ShowJournalWatcher(const ShowJournalWatcher&) = delete;
  ShowJournalWatcher& operator=(const ShowJournalWatcher&) = delete;

  // Compares the show with the one seen last, journals the difference and keeps the show.
  // The document's changes call it; a caller that changed the show itself may too.
  void observe(const Show& show);

 private:
  struct Seen;

  std::shared_ptr<ShowDocument> document_;
  ShowJournal& journal_;
  Callbacks callbacks_;
  std::unique_ptr<Seen> seen_;
  Subscription subscription_;  // last: ended before the rest goes
};

}  // namespace vorlantic

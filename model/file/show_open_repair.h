#pragma once

// Turns a decoded show into one that validates, fixing one validation fault per round
// and saying in one operator sentence what each fix changed.

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "platform/uuid.h"

namespace vorlantic {

// List elements whose identifier the repair may replace.
template <class T>
concept MutableIdentifiable = requires(T& element) {
  { element.id } -> std::same_as<Uuid&>;
};

struct ShowOpenRepair {
  ShowOpenRepair() = delete;

  struct Result {
    Show show;  // valid
    // One line per change, in the order made; a fix applied twice gives its line twice.
    std::vector<std::string> changes;

    bool operator==(const Result&) const = default;
  };

  // Throws the ShowValidationError that the fixes cannot clear (reported three times in
  // a row, or still there after 5000 fixes), and any other error of validation as it is.
  static Result repair(const Show& show);

  // The two key clean-ups that validation does not report; each returns its lines.
  static std::vector<std::string> retireStreamDeckKeys(Show& show);
  static std::vector<std::string> resolveSharedPresses(Show& show);

  // The fix of one fault. Never fails: when what the error names is not there, nothing
  // changes and the line is still returned.
  static std::string apply(const ShowValidationError& error, Show& show);

  // ---- Helpers shared by the fixes ----

  // The trimmed name of the first input with the id; "A source" when there is none or
  // its name is blank.
  static std::string inputName(const Uuid& inputID, const Show& show);
  // "not a number" when not finite, else at most two fraction digits, halves away from
  // zero, with a point.
  static std::string describe(double value);

  // The first element with the id keeps it; every later one gets its own new id.
  template <MutableIdentifiable T>
  static void renewSecondOccurrence(const Uuid& id, std::vector<T>& list) {
    bool seen = false;
    for (T& element : list) {
      if (!(element.id == id)) continue;
      if (seen) element.id = Uuid::random();
      seen = true;
    }
  }

  // Of the elements whose stored path names the same file as `path` (a path as the
  // duplicate-file check reports it), the first stays and the later ones go.
  template <class T>
  static void removeLaterDuplicates(std::string_view path, std::vector<T>& list,
                                    std::string T::*field) {
    bool seen = false;
    std::erase_if(list, [&](const T& element) {
      if (!namesSameFile(element.*field, path)) return false;
      return std::exchange(seen, true);
    });
  }

  // Removes every input with the id and nothing else.
  static void removeInput(const Uuid& inputID, Show& show);

  // Each runs the change on the first input with the id, and only when that input is of
  // the kind the helper names.
  static void mutateComposite(const Uuid& inputID, Show& show,
                              const std::function<void(CompositeInputSettings&)>& change);
  // Every layer with the layer id of that composite.
  static void mutateCompositeLayer(const Uuid& layerID, const Uuid& inputID, Show& show,
                                   const std::function<void(CompositeLayer&)>& change);
  static void mutateMedia(const Uuid& inputID, Show& show,
                          const std::function<void(MediaFileInputSettings&)>& change);
  static void mutateImage(const Uuid& inputID, Show& show,
                          const std::function<void(ImageInputSettings&)>& change);
  static void mutateOverlay(const Uuid& inputID, Show& show,
                            const std::function<void(LocalHTMLOverlaySettings&)>& change);
  // The kind of every action of every automation of the first input with the id.
  static void mutateAutomationActions(const Uuid& inputID, Show& show,
                                      const std::function<void(AutomationActionKind&)>& change);
  // Every effect chain in the order validation walks them: the mixes' chains, then each
  // input's chain and its second strip's chain. The flag starts false and is shared by
  // all the runs.
  static void mutateEffects(Show& show,
                            const std::function<void(VST3EffectChain&, bool& flag)>& change);

 private:
  // The stored path, standardized as validation does, and the reported path compared
  // with canonically equivalent Unicode counting as equal.
  static bool namesSameFile(std::string_view storedPath, std::string_view reportedPath);
};

}  // namespace vorlantic

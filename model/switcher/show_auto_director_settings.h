#pragma once

// The automatic director's stored rotation: which inputs it takes to Program, for how
// long, and how. Nothing here ties a step to an input of the show; steps that cannot
// run are dropped only when the rotation is resolved.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/coding/coding.h"
#include "model/switcher/switcher_command.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

class ShowAutoDirectorTransition {
 public:
  struct Cut {
    bool operator==(const Cut&) const = default;
  };
  // Absent milliseconds: the show's fade duration.
  struct Fade {
    std::optional<std::int64_t> milliseconds;
    bool operator==(const Fade&) const = default;
  };
  // Absent milliseconds: the show's dip duration.
  struct Dip {
    std::optional<std::int64_t> milliseconds;
    bool operator==(const Dip&) const = default;
  };

  using Value = std::variant<Cut, Fade, Dip>;

  ShowAutoDirectorTransition() = default;  // a cut
  template <class Case>
  requires std::is_constructible_v<Value, Case> ShowAutoDirectorTransition(
      Case transition)  // NOLINT: a case is its own transition
      : value_(std::move(transition)) {}

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }

  // The switcher command that takes the step's input to Program.
  SwitcherCommand command() const;

  bool operator==(const ShowAutoDirectorTransition&) const = default;

 private:
  Value value_;
};

struct ShowAutoDirectorStep {
  Uuid id;
  Uuid inputID;
  std::int64_t dwellMilliseconds = 0;  // how long the step stays on Program
  ShowAutoDirectorTransition transition;

  bool operator==(const ShowAutoDirectorStep&) const = default;
};

struct ShowAutoDirectorSettings {
  std::vector<ShowAutoDirectorStep> steps;  // in the order they are taken

  // No steps.
  static const ShowAutoDirectorSettings& default_();

  // The steps that can run with these inputs, in stored order: those of inputs that
  // have a picture and are not overlays. Repeats are kept.
  ShowAutoDirectorSettings resolving(const std::vector<ShowInput>& against) const;

  bool operator==(const ShowAutoDirectorSettings&) const = default;
};

VORLANTIC_CODABLE(ShowAutoDirectorTransition);
VORLANTIC_CODABLE(ShowAutoDirectorStep);
VORLANTIC_CODABLE(ShowAutoDirectorSettings);

}  // namespace vorlantic

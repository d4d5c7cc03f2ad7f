#pragma once

// What carrying out one control request came to.

#include <optional>
#include <string>
#include <variant>

namespace vorlantic {

struct CompanionCommandOutcome {
  struct Refused {
    std::string reason;
    std::optional<std::string> field;
    bool operator==(const Refused&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Stale {
    bool operator==(const Stale&) const = default;
  };
  std::variant<Refused, Done, Stale> value;

  static CompanionCommandOutcome done() { return {Done{}}; }
  static CompanionCommandOutcome stale() { return {Stale{}}; }
  static CompanionCommandOutcome refused(std::string reason,
                                         std::optional<std::string> field = std::nullopt) {
    return {Refused{std::move(reason), std::move(field)}};
  }
  bool operator==(const CompanionCommandOutcome&) const = default;
};

}  // namespace vorlantic

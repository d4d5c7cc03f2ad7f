#pragma once

// One short message over the operator window: what happened, or why it did not.

#include <string>

namespace vorlantic {

struct OperatorToast {
  enum class Tone { done, refused };
  std::string text;
  Tone tone = Tone::done;
  bool operator==(const OperatorToast&) const = default;
};

}  // namespace vorlantic

#pragma once

// Short messages over the operator window, one at a time.

#include <optional>
#include <string>
#include <utility>

#include "platform/observation.h"

namespace vorlantic {

struct OperatorToast {
  enum class Tone { done, refused };
  std::string text;
  Tone tone = Tone::done;
  bool operator==(const OperatorToast&) const = default;
};

class OperatorToastCenter {
 public:
  double displaySeconds = 2.5;

  const Observable<std::optional<OperatorToast>>& current() const { return current_; }
  void show(std::string text, OperatorToast::Tone tone) {
    current_.set(OperatorToast{std::move(text), tone});
  }

 private:
  Observable<std::optional<OperatorToast>> current_;
};

}  // namespace vorlantic

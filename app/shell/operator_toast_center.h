#pragma once

// Short messages over the operator window, one at a time.

#include <optional>
#include <string>
#include <utility>

#include "outputs/program/operator_toast.h"
#include "platform/observation.h"

namespace vorlantic {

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

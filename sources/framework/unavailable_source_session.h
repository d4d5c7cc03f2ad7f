#pragma once

// The session of an input kind this build cannot run yet: it goes offline when started
// and reports stopped when stopped.

#include <utility>

#include "sources/framework/operator_source_session.h"

namespace vorlantic {

class UnavailableSourceSession final : public OperatorSourceSession {
 public:
  static constexpr const char* unavailableText =
      "This kind of input is not available in this build.";

  explicit UnavailableSourceSession(OperatorSourceStatusHandler statusHandler)
      : statusHandler_(std::move(statusHandler)) {}

  void start() override {
    if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::offline(unavailableText));
  }
  void stop() override {
    if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::stopped());
  }

 private:
  OperatorSourceStatusHandler statusHandler_;
};

}  // namespace vorlantic

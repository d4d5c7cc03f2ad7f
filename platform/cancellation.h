#pragma once

// Cooperative cancellation of work that runs off the caller's thread: the work checks a
// std::stop_token at points of its own choosing and throws CancellationError there.

#include <stop_token>

#include "platform/error.h"

namespace vorlantic {

class CancellationError : public Error {
 public:
  CancellationError() : Error("The operation was cancelled.") {}
};

inline void throwIfCancelled(const std::stop_token& token) {
  if (token.stop_requested()) throw CancellationError();
}

}  // namespace vorlantic

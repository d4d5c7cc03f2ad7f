#pragma once

// How long an input's picture and sound are held back to line up with the other sources.

#include <cstdint>

#include "model/coding/coding.h"

namespace vorlantic {

struct InputSynchronizationDelay {
  std::int64_t milliseconds = 0;

  bool operator==(const InputSynchronizationDelay&) const = default;
};

VORLANTIC_CODABLE(InputSynchronizationDelay);

}  // namespace vorlantic

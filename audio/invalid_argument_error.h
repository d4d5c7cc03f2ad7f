#pragma once

#include <string>

#include "platform/error.h"

namespace vorlantic::audio {

// A kernel object was asked to be built with arguments it cannot work with.
class InvalidArgumentError : public Error {
 public:
  using Error::Error;
};

}  // namespace vorlantic::audio

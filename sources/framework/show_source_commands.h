#pragma once

// The operator's commands to the show's sources that automation gives: the runtime of an
// input, whose session takes the media transport, and the reloads.

#include <memory>

#include "platform/uuid.h"

namespace vorlantic {

class OperatorSourceRuntime;

class ShowSourceCommands {
 public:
  virtual ~ShowSourceCommands() = default;
  // None when the show has no such input.
  virtual std::shared_ptr<OperatorSourceRuntime> runtime(const Uuid& for_) const = 0;
  virtual void reloadOverlayPackage(const Uuid& inputID) = 0;
  virtual void reloadWebPage(const Uuid& inputID, bool fromOrigin) = 0;
  virtual void refreshImages(const Uuid& inputID) = 0;
};

}  // namespace vorlantic

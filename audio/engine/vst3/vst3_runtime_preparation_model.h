#pragma once

// The VST3 catalog and the preparation of effect chains. Not in this build: the catalog
// is empty and nothing needs preparing.

#include <memory>

namespace vorlantic {

class VST3RuntimePreparationModel {
 public:
  // A new model over the live catalog.
  static std::shared_ptr<VST3RuntimePreparationModel> live() {
    return std::make_shared<VST3RuntimePreparationModel>();
  }
};

}  // namespace vorlantic

#pragma once

// The camera list and delay-proof camera preview of the setup views. Not in this build:
// it lists no camera and previews nothing.

#include "sources/framework/source_delay_configuration.h"

namespace vorlantic {

class CameraPreviewModel {
 public:
  explicit CameraPreviewModel(SourceDelayProofConfiguration delayProofConfiguration)
      : delayProofConfiguration_(delayProofConfiguration) {}

  const SourceDelayProofConfiguration& delayProofConfiguration() const {
    return delayProofConfiguration_;
  }
  void stop() {}

 private:
  SourceDelayProofConfiguration delayProofConfiguration_;
};

}  // namespace vorlantic

#pragma once

// Bitrate warnings to phones whose stream arrives short. Not in this build: no warning
// is ever sent.

#include <cstdint>
#include <memory>

#include "model/cameras/cam_values.h"
#include "platform/uuid.h"

namespace vorlantic {

class CamTallyServer;
class StreamRelayCameraLinks;

class CamFarEnd {
 public:
  std::weak_ptr<CamTallyServer> camTally;
  std::weak_ptr<StreamRelayCameraLinks> relayCameras;

  // A network input's stream arrives at this rate.
  void short_(const Uuid& /*inputID*/, std::int64_t /*kbps*/) {}
  void warned(const Uuid& /*inputID*/, std::int64_t /*kbps*/, FarWarning::Source) {}
};

}  // namespace vorlantic

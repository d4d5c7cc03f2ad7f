#pragma once

// Phone-camera control links over the relay service. Not in this build: no link is ever
// opened, so its callbacks are never called.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/uuid.h"

namespace vorlantic {

struct CamState;
struct CamControl;

class StreamRelayCameraLinks {
 public:
  std::function<void(const Uuid&, const std::optional<CamState>&)> cameraChanged;
  // An input and the rate in kilobits per second its phone warned about.
  std::function<void(const Uuid&, std::int64_t)> farWarned;

  void send(const CamControl&, const Uuid& /*to*/) {}
  void closeAll() {}
};

}  // namespace vorlantic

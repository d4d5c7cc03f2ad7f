#pragma once

// What the NDI output reports of its running senders.

#include <cstdint>
#include <string>
#include <vector>

#include "model/outputs/ndi_output_settings.h"

namespace vorlantic {

struct NDIOutputSourceStatus {
  NDIOutputRole role;
  std::string name;  // the sender's name on the network
  std::int64_t connectionCount = 0;

  bool operator==(const NDIOutputSourceStatus&) const = default;
};

struct NDIOutputStatistics {
  std::vector<NDIOutputSourceStatus> sources;  // in the order the senders were opened

  bool operator==(const NDIOutputStatistics&) const = default;
};

}  // namespace vorlantic

#pragma once

// The values phones and cameras exchange with the show: a phone's state, a control sent
// to it and its battery.

#include <cstdint>

namespace vorlantic {

struct CamState {
  bool operator==(const CamState&) const = default;
};

struct CamControl {
  bool operator==(const CamControl&) const = default;
};

struct CamBattery {
  std::int64_t percent = 0;
  bool charging = false;
  bool operator==(const CamBattery&) const = default;
};

}  // namespace vorlantic

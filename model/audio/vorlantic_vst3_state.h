#pragma once

#include <optional>

#include "model/coding/coding.h"

namespace vorlantic {

// What capturing a running effect gives: the bytes its component wrote (empty when it
// wrote nothing) and those of its edit controller (none without one, or when it refused).
class VorlanticVST3State {
 public:
  VorlanticVST3State(Data componentState, std::optional<Data> controllerState)
      : componentState_(std::move(componentState)), controllerState_(std::move(controllerState)) {}

  const Data& componentState() const& noexcept { return componentState_; }
  const std::optional<Data>& controllerState() const& noexcept { return controllerState_; }
  // The bytes moved out of a state that is done with.
  Data componentState() && noexcept { return std::move(componentState_); }
  std::optional<Data> controllerState() && noexcept { return std::move(controllerState_); }

 private:
  Data componentState_;
  std::optional<Data> controllerState_;
};

}  // namespace vorlantic

#include "model/control/ptz_command.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vorlantic {
namespace {

TEST(PTZCommand, EqualityByCaseAndParameters) {
  struct Case {
    PTZCommand a;
    PTZCommand b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {PTZCommand::zoomSpeed(0), PTZCommand::zoomSpeed(-0.0), true},
      {PTZCommand::panTiltSpeed(0, 0), PTZCommand::panTiltStop(), true},
      {PTZCommand::panTilt(0, 0), PTZCommand::panTiltStop(), false},
      {PTZCommand::recallPreset(3, 0.5), PTZCommand::recallPreset(3, 1), false},
      {PTZCommand::whiteBalance(PTZWhiteBalance::manual(0.5, 0.5)),
       PTZCommand::whiteBalance(PTZWhiteBalance::auto_()), false},
      {PTZCommand::zoom(0.5), PTZCommand::focus(0.5), false},
      {PTZCommand::storePreset(2), PTZCommand::recallPreset(2, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
}

TEST(PTZCommand, ParametersThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  for (const auto& command :
       {PTZCommand::zoom(nan), PTZCommand::zoomSpeed(infinity), PTZCommand::focus(-infinity),
        PTZCommand::exposureManual(nan), PTZCommand::exposureManualV2(0, nan, 0),
        PTZCommand::panTiltSpeed(0, infinity), PTZCommand::panTilt(nan, 0),
        PTZCommand::recallPreset(1, nan),
        PTZCommand::whiteBalance(PTZWhiteBalance::manual(0.5, nan))})
    EXPECT_FALSE(command.hasFiniteParameters());
  for (const auto& command :
       {PTZCommand::zoom(1), PTZCommand::autoFocus(), PTZCommand::exposureAuto(),
        PTZCommand::storePreset(std::numeric_limits<std::int64_t>::max()),
        PTZCommand::whiteBalance(PTZWhiteBalance::oneShot())})
    EXPECT_TRUE(command.hasFiniteParameters());
}

}  // namespace
}  // namespace vorlantic

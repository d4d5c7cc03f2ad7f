#include "control/surfaces/control_ptz_holds.h"

#include <gtest/gtest.h>

#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace {

using testsupport::id;

CompanionRequest ptz(int input, PTZMove move) {
  return {CompanionRequest::PTZ{id(input), move, 0.5}};
}

TEST(ControlPTZHolds, HeldInputsPerConnection) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, CompanionRequest>> requests;  // connection, request
    std::vector<Uuid> releasedByOne;
  };
  const std::vector<Case> cases = {
      {"left then right", {{1, ptz(7, PTZMove::left)}, {1, ptz(7, PTZMove::right)}}, {id(7)}},
      {"left then stop", {{1, ptz(7, PTZMove::left)}, {1, ptz(7, PTZMove::stop)}}, {}},
      {"two inputs, sorted by text",
       {{1, ptz(9, PTZMove::zoomOut)}, {1, ptz(7, PTZMove::upLeft)}},
       {id(7), id(9)}},
      {"home keeps the hold", {{1, ptz(7, PTZMove::zoomIn)}, {1, ptz(7, PTZMove::home)}}, {id(7)}},
      {"only home", {{1, ptz(7, PTZMove::home)}}, {}},
      {"another connection's stop",
       {{1, ptz(7, PTZMove::left)}, {2, ptz(7, PTZMove::stop)}},
       {id(7)}},
      {"not a ptz request", {{1, CompanionRequest{CompanionRequest::Ping{}}}}, {}},
  };
  for (const auto& c : cases) {
    ControlPTZHolds<int> holds;
    for (const auto& [key, request] : c.requests) holds.record(request, key);
    EXPECT_EQ(holds.release(1), c.releasedByOne) << c.name;
    EXPECT_TRUE(holds.release(1).empty()) << c.name;
  }
}

TEST(ControlPTZHolds, TwoConnectionsHoldTheSameInputSeparately) {
  ControlPTZHolds<int> holds;
  holds.record(ptz(7, PTZMove::left), 1);
  holds.record(ptz(7, PTZMove::right), 2);
  EXPECT_EQ(holds.release(1), std::vector<Uuid>{id(7)});
  EXPECT_EQ(holds.release(2), std::vector<Uuid>{id(7)});
}

}  // namespace
}  // namespace vorlantic

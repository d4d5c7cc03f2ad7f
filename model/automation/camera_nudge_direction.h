#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// The way a nudge moves a PTZ camera.
enum class CameraNudgeDirection {
  left,
  right,
  up,
  down,
  upLeft,
  upRight,
  downLeft,
  downRight,
  zoomIn,
  zoomOut,
};

template <>
struct EnumStrings<CameraNudgeDirection> {
  static constexpr std::pair<CameraNudgeDirection, std::string_view> values[] = {
      {CameraNudgeDirection::left, "left"},
      {CameraNudgeDirection::right, "right"},
      {CameraNudgeDirection::up, "up"},
      {CameraNudgeDirection::down, "down"},
      {CameraNudgeDirection::upLeft, "upLeft"},
      {CameraNudgeDirection::upRight, "upRight"},
      {CameraNudgeDirection::downLeft, "downLeft"},
      {CameraNudgeDirection::downRight, "downRight"},
      {CameraNudgeDirection::zoomIn, "zoomIn"},
      {CameraNudgeDirection::zoomOut, "zoomOut"},
  };
};

// In declaration order, as the direction pickers list them.
inline constexpr std::array<CameraNudgeDirection, 10> allCameraNudgeDirections = {
    CameraNudgeDirection::left,     CameraNudgeDirection::right,     CameraNudgeDirection::up,
    CameraNudgeDirection::down,     CameraNudgeDirection::upLeft,    CameraNudgeDirection::upRight,
    CameraNudgeDirection::downLeft, CameraNudgeDirection::downRight, CameraNudgeDirection::zoomIn,
    CameraNudgeDirection::zoomOut,
};

// The operator text: "Left", "Up and right", "Zoom in" and so on.
constexpr std::string_view label(CameraNudgeDirection direction) {
  switch (direction) {
    case CameraNudgeDirection::left:
      return "Left";
    case CameraNudgeDirection::right:
      return "Right";
    case CameraNudgeDirection::up:
      return "Up";
    case CameraNudgeDirection::down:
      return "Down";
    case CameraNudgeDirection::upLeft:
      return "Up and left";
    case CameraNudgeDirection::upRight:
      return "Up and right";
    case CameraNudgeDirection::downLeft:
      return "Down and left";
    case CameraNudgeDirection::downRight:
      return "Down and right";
    case CameraNudgeDirection::zoomIn:
      return "Zoom in";
    case CameraNudgeDirection::zoomOut:
      return "Zoom out";
  }
  return {};
}

}  // namespace vorlantic

#pragma once

// Where and how a picture sits on the canvas, and a looping movement between two
// placements. Decoding accepts out-of-range values; the predicates here judge them.

#include <cstdint>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/media/media_timing.h"

namespace vorlantic {

// Fractions of the source picture cut away at each edge (top and bottom of its
// height, left and right of its width).
struct InputEdgeCrop {
  double top = 0;
  double left = 0;
  double right = 0;
  double bottom = 0;

  bool operator==(const InputEdgeCrop&) const = default;

  bool isValid() const;
};

struct InputFrameShape {
  double cornerRadius = 0;  // of half the placed picture's shorter side
  double borderWidth = 0;   // of the canvas height
  std::string borderColor;  // hex text, "#" optional, alpha last when eight digits

  bool operator==(const InputFrameShape&) const = default;

  bool isValid() const;
};

struct InputTransform {
  double centerX = 0.5;  // of the canvas width, from the left
  double centerY = 0.5;  // of the canvas height, from the top
  double width = 1;      // relative to the full-canvas presentation
  double height = 1;
  InputEdgeCrop crop;
  double rotationDegrees = 0;
  std::optional<InputFrameShape> shape;  // absent: square corners, no border

  bool operator==(const InputTransform&) const = default;

  // The full-canvas placement.
  static const InputTransform& default_();

  // The shape is judged on its own by InputFrameShape::isValid.
  bool isValid() const;
  // The shape a renderer must draw: none when it would not show.
  std::optional<InputFrameShape> visibleShape() const;

  // Keep the width-to-height ratio and the centre, clamping the factor so both sides
  // stay within 0.05 to 2; unchanged when no factor can.
  InputTransform scaledKeepingAspectRatio(double by) const;
  InputTransform withWidthKeepingAspectRatio(double newWidth) const;
  InputTransform withHeightKeepingAspectRatio(double newHeight) const;

  // The blend towards `to`: every number moves by `progress`; 0 or less (and NaN) is
  // this placement, 1 or more is `to`. A missing shape blends as zero radius and
  // border, and the border colour is the one whose border shows.
  InputTransform interpolated(const InputTransform& to, double progress) const;
};

// Goes from start to end in `milliseconds` and back in as long again.
struct InputTransformAnimation {
  bool isEnabled = false;
  std::int64_t milliseconds = 0;
  InputTransform start;
  InputTransform end;

  bool operator==(const InputTransformAnimation&) const = default;

  // The shapes inside start and end are not judged.
  bool isValid() const;

  // Where `base` stands at `at`: centre and size eased between start and end, crop,
  // rotation and shape kept from base. A pass of zero or fewer milliseconds does not
  // move, and a pass too long for nanoseconds is still timed exactly.
  InputTransform transform(MediaTimestamp at, const InputTransform& base) const;
};

VORLANTIC_CODABLE(InputEdgeCrop);
VORLANTIC_CODABLE(InputFrameShape);
VORLANTIC_CODABLE(InputTransform);
VORLANTIC_CODABLE(InputTransformAnimation);

}  // namespace vorlantic

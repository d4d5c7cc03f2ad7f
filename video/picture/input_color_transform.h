#pragma once

// The colour mathematics of an input's colour adjustment and its baking into colour
// cubes. Colours in and out are BT.709 encoded values, nominally 0 to 1; the steps that
// act on light decode them first. Everything here is a pure function.

#include <array>
#include <cstddef>
#include <span>

#include "model/picture/color_grading.h"
#include "model/picture/input_color_adjustment.h"
#include "video/picture/color_cube.h"
#include "video/picture/color_rgb.h"
#include "video/picture/cube_lut.h"

namespace vorlantic::InputColorTransform {

// The BT.709 transfer function, clamped: a non-finite or non-positive value gives 0,
// above 1 gives 1.
double encode(double linear);
// Its inverse, not clamped: negative values stay negative.
double decode(double encoded);
// The inverse held to 0…1: a non-finite or non-positive value gives 0, above 1 gives 1.
double decodeClamped(double encoded);
// The Rec. 709 luma of whichever values it is given.
double luma(const RGB& colour);

// A tone curve sampled at 0, 0.05, … 1 and read between the samples by cubic Hermite
// interpolation with monotone (Fritsch–Carlson) tangents.
struct MeasuredCurve {
  static constexpr std::size_t samples = 21;

  std::array<double, samples> output{};
  std::array<double, samples> tangents{};

  explicit MeasuredCurve(const std::array<double, samples>& output);

  bool operator==(const MeasuredCurve&) const = default;

  // x is held to 0…1 first (not-a-number counts as 0).
  double value(double at) const;
};

// One direction of one level control: the curves it reaches at amount 0.5 and at 1.
struct LevelCurve {
  MeasuredCurve half;
  MeasuredCurve full;

  static const LevelCurve& shadowsLifted();
  static const LevelCurve& shadowsPulled();
  static const LevelCurve& highlightsPushed();
  static const LevelCurve& highlightsPulled();

  // x held to 0…1, moved towards the half curve up to amount 0.5, then towards the full
  // curve; an amount of 0 or below (or not a number) leaves x.
  double apply(double x, double amount) const;
};

// Where the three tonal ranges of three-way grading sit on the encoded luminance axis,
// each edge with its half-width.
struct GradingMasks {
  double shadowsUpperEdge = 0;
  double shadowsUpperHalfWidth = 0;
  double midtonesLowerEdge = 0;
  double midtonesLowerHalfWidth = 0;
  double midtonesUpperEdge = 0;
  double midtonesUpperHalfWidth = 0;
  double highlightsLowerEdge = 0;
  double highlightsLowerHalfWidth = 0;

  GradingMasks(double blending, double balance);

  bool operator==(const GradingMasks&) const = default;

  // The weight of each range at an encoded luminance.
  double shadows(double luminance) const;
  double midtones(double luminance) const;
  double highlights(double luminance) const;

  // How much a band's luminance change moves each encoded luminance.
  static const MeasuredCurve& shadowLuminance();
  static const MeasuredCurve& midtoneLuminance();
  static const MeasuredCurve& highlightLuminance();
};

// A parsed look and how much of it is applied.
struct Look {
  CubeLUT lut;
  double strength = 1;

  bool operator==(const Look&) const = default;
};

// The adjusted colour. A correction that changes nothing returns the colour as it came,
// not even clamped; any other gives every channel within 0…1.
RGB evaluate(const RGB& colour, const InputColorAdjustment& adjustment);

// The encoded luminance after the shadow and highlight levels.
double levelled(double luminance, const InputColorAdjustment& adjustment);
// A linear colour after vibrance, which spares greys, fully saturated colours and,
// for a positive amount, half of it near skin tones.
RGB vibrance(double red, double green, double blue, double amount);
// The linear offset that the grading's bands add to a linear colour.
RGB gradeOffset(const InputColorGrading& grading, double red, double green, double blue);

// The colour through the look's one-dimensional table, then its three-dimensional one,
// blended in by the strength (at most 1) and held to 0…1, a non-finite channel giving
// 0. A strength of 0 or below, or not finite, leaves the colour.
RGB applyingLook(const RGB& colour, const Look& look);

// The adjustment (then the look, when one is given) at every lattice point, alpha 1.
// A dimension below 2 stops the program.
ColorCubeData cubeData(const InputColorAdjustment& adjustment, const Look* look, int dimension);
// The same for the blue planes first ≤ b < end only, into a whole cube of the
// dimension, so that the planes of one cube can be computed on several threads.
void fillCubePlanes(const InputColorAdjustment& adjustment, const Look* look, int dimension,
                    int firstBlue, int endBlue, std::span<float> cube);

}  // namespace vorlantic::InputColorTransform

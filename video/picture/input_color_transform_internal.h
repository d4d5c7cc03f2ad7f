#pragma once

// The colour adjustment with what depends only on its settings worked out once, so that
// baking a cube does per point only what evaluating one colour does per colour: both go
// through these forms and give the same bits.

#include "model/picture/color_grading.h"
#include "model/picture/input_color_adjustment.h"
#include "video/picture/color_rgb.h"
#include "video/picture/input_color_transform.h"

namespace vorlantic::InputColorTransform {

class GradeOffsetter {
 public:
  explicit GradeOffsetter(const InputColorGrading& grading);
  // The linear offset for a linear colour.
  RGB operator()(double red, double green, double blue) const;

 private:
  struct Band {
    double strength = 0;
    double luminance = 0;
    bool tints = false;
    RGB direction;  // the hue colour less its luma
    const MeasuredCurve* curve = nullptr;
  };

  bool hasEffect_;
  GradingMasks masks_;
  Band bands_[3];
};

class Evaluator {
 public:
  // The adjustment must outlive the evaluator.
  explicit Evaluator(const InputColorAdjustment& adjustment);

  // The correction changes nothing: colours pass as they came.
  bool passesThrough() const { return passesThrough_; }
  // An encoded colour.
  RGB operator()(const RGB& colour) const;
  // A colour already decoded, for a correction that does not pass through.
  RGB fromDecoded(double red, double green, double blue) const;

 private:
  const InputColorAdjustment& adjustment_;
  bool passesThrough_;
  double exposure_;
  bool levels_;
  bool shiftsHue_;
  double cos_ = 1;
  double sin_ = 0;
  GradeOffsetter grade_;
};

}  // namespace vorlantic::InputColorTransform

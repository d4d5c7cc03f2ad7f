#include "model/input/input_transform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/overlay/overlay_colour.h"

namespace vorlantic {

namespace {

constexpr double kMinimumSide = 0.05;
constexpr double kMaximumSide = 2;
constexpr double kMaximumCropPair = 0.99;

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

double eased(double phase) {
  if (phase < 0.5) return 2 * phase * phase;
  const double rest = 2 - 2 * phase;
  return 1 - rest * rest / 2;
}

double between(double start, double end, double progress) {
  return start + (end - start) * progress;
}

}  // namespace

bool InputEdgeCrop::isValid() const {
  for (const double edge : {top, left, right, bottom})
    if (!std::isfinite(edge) || edge < 0) return false;
  return top + bottom <= kMaximumCropPair && left + right <= kMaximumCropPair;
}

bool InputFrameShape::isValid() const {
  return within(cornerRadius, 0, 1) && within(borderWidth, 0, 0.05) &&
         OverlayColour::fromHex(borderColor).has_value();
}

const InputTransform& InputTransform::default_() {
  static const InputTransform placement{0.5, 0.5, 1, 1, InputEdgeCrop{}, 0, std::nullopt};
  return placement;
}

bool InputTransform::isValid() const {
  return within(centerX, 0, 1) && within(centerY, 0, 1) &&
         within(width, kMinimumSide, kMaximumSide) && within(height, kMinimumSide, kMaximumSide) &&
         crop.isValid() && within(rotationDegrees, -180, 180);
}

std::optional<InputFrameShape> InputTransform::visibleShape() const {
  if (!shape) return std::nullopt;
  if (shape->cornerRadius > 0) return shape;
  if (shape->borderWidth > 0) {
    // A colour text that does not parse still shows its border.
    const auto colour = OverlayColour::fromHex(shape->borderColor);
    if (colour && colour->alpha == 0) return std::nullopt;
    return shape;
  }
  return std::nullopt;
}

InputTransform InputTransform::scaledKeepingAspectRatio(double by) const {
  // Infinite sides are refused too: no factor brings them into range.
  if (!std::isfinite(by) || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) ||
      !(height > 0))
    return *this;
  const double low = std::max(kMinimumSide / width, kMinimumSide / height);
  const double high = std::min(kMaximumSide / width, kMaximumSide / height);
  if (low > high) return *this;
  const double factor = std::min(std::max(by, low), high);
  InputTransform scaled = *this;
  // The products can land one rounding step outside the range at the clamp's ends.
  scaled.width = std::clamp(width * factor, kMinimumSide, kMaximumSide);
  scaled.height = std::clamp(height * factor, kMinimumSide, kMaximumSide);
  return scaled;
}

InputTransform InputTransform::withWidthKeepingAspectRatio(double newWidth) const {
  return scaledKeepingAspectRatio(newWidth / width);
}

InputTransform InputTransform::withHeightKeepingAspectRatio(double newHeight) const {
  return scaledKeepingAspectRatio(newHeight / height);
}

InputTransform InputTransform::interpolated(const InputTransform& to, double progress) const {
  // A NaN progress would spread NaN through every number of the placement.
  if (!(progress > 0)) return *this;
  if (progress >= 1) return to;
  const double t = progress;
  InputTransform result;
  result.centerX = between(centerX, to.centerX, t);
  result.centerY = between(centerY, to.centerY, t);
  result.width = between(width, to.width, t);
  result.height = between(height, to.height, t);
  result.crop.top = between(crop.top, to.crop.top, t);
  result.crop.left = between(crop.left, to.crop.left, t);
  result.crop.right = between(crop.right, to.crop.right, t);
  result.crop.bottom = between(crop.bottom, to.crop.bottom, t);
  result.rotationDegrees = between(rotationDegrees, to.rotationDegrees, t);
  if (shape || to.shape) {
    const InputFrameShape none{};
    const InputFrameShape& a = shape ? *shape : none;
    const InputFrameShape& b = to.shape ? *to.shape : none;
    InputFrameShape blended;
    blended.cornerRadius = between(a.cornerRadius, b.cornerRadius, t);
    blended.borderWidth = between(a.borderWidth, b.borderWidth, t);
    if (to.shape && to.shape->borderWidth > 0)
      blended.borderColor = to.shape->borderColor;
    else if (shape)
      blended.borderColor = shape->borderColor;
    else
      blended.borderColor = to.shape->borderColor;
    result.shape = std::move(blended);
  }
  return result;
}

bool InputTransformAnimation::isValid() const {
  return milliseconds >= 100 && milliseconds <= 600'000 && start.isValid() && end.isValid();
}

InputTransform InputTransformAnimation::transform(MediaTimestamp at,
                                                  const InputTransform& base) const {
  if (milliseconds <= 0) return base;
  const std::int64_t t = at.nanoseconds();  // never negative
  // One pass in nanoseconds, and the full cycle; a pass beyond 64 bits outlasts every
  // timestamp, so the time is then still within the first pass.
  std::int64_t pass = 0;
  std::int64_t cycle = 0;
  const bool passFits = !__builtin_mul_overflow(milliseconds, std::int64_t{1'000'000}, &pass);
  const bool cycleFits = passFits && !__builtin_mul_overflow(pass, std::int64_t{2}, &cycle);
  const std::int64_t r = cycleFits ? t % cycle : t;
  double phase = 0;
  if (!passFits || r < pass)
    phase = static_cast<double>(r) / (static_cast<double>(milliseconds) * 1e6);
  else
    phase = 1 - static_cast<double>(r - pass) / static_cast<double>(pass);
  const double e = eased(phase);

  InputTransform result = base;
  result.centerX = between(start.centerX, end.centerX, e);
  result.centerY = between(start.centerY, end.centerY, e);
  result.width = between(start.width, end.width, e);
  result.height = between(start.height, end.height, e);
  return result;
}

InputEdgeCrop Coding<InputEdgeCrop>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputEdgeCrop crop;
  crop.top = c.require<double>("top");
  crop.left = c.require<double>("left");
  crop.right = c.require<double>("right");
  crop.bottom = c.require<double>("bottom");
  return crop;
}

void Coding<InputEdgeCrop>::encode(Encoder& e, const InputEdgeCrop& crop) {
  auto c = e.keyed();
  c.put("top", crop.top);
  c.put("left", crop.left);
  c.put("right", crop.right);
  c.put("bottom", crop.bottom);
}

InputFrameShape Coding<InputFrameShape>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputFrameShape shape;
  shape.cornerRadius = c.require<double>("cornerRadius");
  shape.borderWidth = c.require<double>("borderWidth");
  shape.borderColor = c.require<std::string>("borderColor");
  return shape;
}

void Coding<InputFrameShape>::encode(Encoder& e, const InputFrameShape& shape) {
  auto c = e.keyed();
  c.put("cornerRadius", shape.cornerRadius);
  c.put("borderWidth", shape.borderWidth);
  c.put("borderColor", shape.borderColor);
}

InputTransform Coding<InputTransform>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputTransform placement;
  placement.centerX = c.require<double>("centerX");
  placement.centerY = c.require<double>("centerY");
  placement.width = c.require<double>("width");
  placement.height = c.require<double>("height");
  placement.crop = c.read("crop", InputEdgeCrop{});
  placement.rotationDegrees = c.read("rotationDegrees", 0.0);
  placement.shape = c.optional<InputFrameShape>("shape");
  return placement;
}

void Coding<InputTransform>::encode(Encoder& e, const InputTransform& placement) {
  auto c = e.keyed();
  c.put("centerX", placement.centerX);
  c.put("centerY", placement.centerY);
  c.put("width", placement.width);
  c.put("height", placement.height);
  c.put("crop", placement.crop);
  c.put("rotationDegrees", placement.rotationDegrees);
  c.put("shape", placement.shape);
}

InputTransformAnimation Coding<InputTransformAnimation>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputTransformAnimation animation;
  animation.isEnabled = c.require<bool>("isEnabled");
  animation.milliseconds = c.require<std::int64_t>("milliseconds");
  animation.start = c.require<InputTransform>("start");
  animation.end = c.require<InputTransform>("end");
  return animation;
}

void Coding<InputTransformAnimation>::encode(Encoder& e, const InputTransformAnimation& animation) {
  auto c = e.keyed();
  c.put("isEnabled", animation.isEnabled);
  c.put("milliseconds", animation.milliseconds);
  c.put("start", animation.start);
  c.put("end", animation.end);
}

}  // namespace vorlantic

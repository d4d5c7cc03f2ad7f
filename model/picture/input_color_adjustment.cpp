#include "model/picture/input_color_adjustment.h"

#include <cmath>

#include "model/picture/picture_hashing.h"
#include "model/picture/picture_range.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

using picture::inRange;

bool InputColorLook::isValid() const {
  return !trimmingSpacesAndTabs(filePath).empty() && inRange(strength, 0, 1);
}

const InputColorAdjustment& InputColorAdjustment::neutral() {
  static const InputColorAdjustment adjustment{};
  return adjustment;
}

bool InputColorAdjustment::isCorrectionNeutral() const {
  return whiteBalance.red == 1 && whiteBalance.green == 1 && whiteBalance.blue == 1 &&
         exposureStops == 0 && hueShiftDegrees == 0 && vibrance == 0 && shadowLevel == 0 &&
         highlightLevel == 0 && brightness == 0 && saturation == 1 && contrast == 1 &&
         grading.hasNoEffect();
}

bool InputColorAdjustment::isNeutral() const {
  return isCorrectionNeutral() && !look && !chromaKey &&
         (!videoEffects || videoEffects->onKinds().empty());
}

bool InputColorAdjustment::isValid() const {
  return whiteBalance.isValid() && inRange(exposureStops, -5, 5) &&
         inRange(hueShiftDegrees, -180, 180) && inRange(saturation, 0, 2) &&
         inRange(vibrance, -1, 1) && inRange(contrast, 0, 2) && inRange(shadowLevel, -1, 1) &&
         inRange(highlightLevel, -1, 1) && inRange(brightness, -1, 1) && grading.isValid() &&
         (!look || look->isValid()) && (!chromaKey || chromaKey->isValid()) &&
         (!videoEffects || videoEffects->isValid());
}

InputColorLook Coding<InputColorLook>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputColorLook look;
  look.filePath = c.require<std::string>("filePath");
  look.strength = c.require<double>("strength");
  return look;
}

void Coding<InputColorLook>::encode(Encoder& e, const InputColorLook& look) {
  auto c = e.keyed();
  c.put("filePath", look.filePath);
  c.put("strength", look.strength);
}

InputColorAdjustment Coding<InputColorAdjustment>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const InputColorAdjustment& neutral = InputColorAdjustment::neutral();
  InputColorAdjustment adjustment;
  adjustment.whiteBalance = c.read("whiteBalance", neutral.whiteBalance);
  adjustment.exposureStops = c.read("exposureStops", neutral.exposureStops);
  adjustment.hueShiftDegrees = c.read("hueShiftDegrees", neutral.hueShiftDegrees);
  adjustment.saturation = c.read("saturation", neutral.saturation);
  adjustment.vibrance = c.read("vibrance", neutral.vibrance);
  adjustment.shadowLevel = c.read("shadowLevel", neutral.shadowLevel);
  adjustment.highlightLevel = c.read("highlightLevel", neutral.highlightLevel);
  adjustment.brightness = c.read("brightness", neutral.brightness);
  adjustment.contrast = c.read("contrast", neutral.contrast);
  adjustment.grading = c.read("grading", neutral.grading);
  adjustment.look = c.optional<InputColorLook>("look");
  return adjustment;
}

void Coding<InputColorAdjustment>::encode(Encoder& e, const InputColorAdjustment& adjustment) {
  auto c = e.keyed();
  c.put("whiteBalance", adjustment.whiteBalance);
  c.put("exposureStops", adjustment.exposureStops);
  c.put("hueShiftDegrees", adjustment.hueShiftDegrees);
  c.put("saturation", adjustment.saturation);
  c.putUnless("vibrance", adjustment.vibrance, 0.0);
  c.put("shadowLevel", adjustment.shadowLevel);
  c.put("highlightLevel", adjustment.highlightLevel);
  c.put("brightness", adjustment.brightness);
  c.put("contrast", adjustment.contrast);
  c.put("grading", adjustment.grading);
  c.put("look", adjustment.look);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::InputColorLook>::operator()(
    const vorlantic::InputColorLook& look) const noexcept {
  std::size_t seed = 0;
  vorlantic::picture::combine(seed, look.filePath);
  vorlantic::picture::combine(seed, look.strength);
  return seed;
}

std::size_t std::hash<vorlantic::InputColorAdjustment>::operator()(
    const vorlantic::InputColorAdjustment& adjustment) const noexcept {
  using vorlantic::picture::combine;
  std::size_t seed = 0;
  combine(seed, std::hash<vorlantic::InputWhiteBalance>{}(adjustment.whiteBalance));
  combine(seed, adjustment.exposureStops);
  combine(seed, adjustment.hueShiftDegrees);
  combine(seed, adjustment.saturation);
  combine(seed, adjustment.vibrance);
  combine(seed, adjustment.shadowLevel);
  combine(seed, adjustment.highlightLevel);
  combine(seed, adjustment.brightness);
  combine(seed, adjustment.contrast);
  combine(seed, std::hash<vorlantic::InputColorGrading>{}(adjustment.grading));
  combine(seed, adjustment.look);
  combine(seed, adjustment.chromaKey);
  combine(seed, adjustment.videoEffects);
  return seed;
}

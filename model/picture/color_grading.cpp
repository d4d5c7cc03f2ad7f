#include "model/picture/color_grading.h"

#include "model/picture/picture_hashing.h"
#include "model/picture/picture_range.h"

namespace vorlantic {

using picture::inRange;

bool InputColorGradeBand::isValid() const {
  return inRange(hueDegrees, 0, 360) && inRange(strength, 0, 1) && inRange(luminance, -1, 1);
}

const InputColorGrading& InputColorGrading::neutral() {
  static const InputColorGrading grading{};
  return grading;
}

bool InputColorGrading::isValid() const {
  return shadows.isValid() && midtones.isValid() && highlights.isValid() &&
         inRange(balance, -1, 1) && inRange(blending, 0, 1);
}

bool InputColorGrading::hasNoEffect() const {
  return shadows.hasNoEffect() && midtones.hasNoEffect() && highlights.hasNoEffect();
}

InputColorGradeBand Coding<InputColorGradeBand>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputColorGradeBand band;
  band.hueDegrees = c.require<double>("hueDegrees");
  band.strength = c.require<double>("strength");
  band.luminance = c.read("luminance", 0.0);
  return band;
}

void Coding<InputColorGradeBand>::encode(Encoder& e, const InputColorGradeBand& band) {
  auto c = e.keyed();
  c.put("hueDegrees", band.hueDegrees);
  c.put("strength", band.strength);
  c.putUnless("luminance", band.luminance, 0.0);
}

InputColorGrading Coding<InputColorGrading>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const InputColorGrading& neutral = InputColorGrading::neutral();
  InputColorGrading grading;
  grading.shadows = c.read("shadows", neutral.shadows);
  grading.midtones = c.read("midtones", neutral.midtones);
  grading.highlights = c.read("highlights", neutral.highlights);
  grading.balance = c.read("balance", neutral.balance);
  grading.blending = c.read("blending", neutral.blending);
  return grading;
}

void Coding<InputColorGrading>::encode(Encoder& e, const InputColorGrading& grading) {
  auto c = e.keyed();
  c.put("shadows", grading.shadows);
  c.put("midtones", grading.midtones);
  c.put("highlights", grading.highlights);
  c.put("balance", grading.balance);
  c.put("blending", grading.blending);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::InputColorGradeBand>::operator()(
    const vorlantic::InputColorGradeBand& band) const noexcept {
  std::size_t seed = 0;
  vorlantic::picture::combine(seed, band.hueDegrees);
  vorlantic::picture::combine(seed, band.strength);
  vorlantic::picture::combine(seed, band.luminance);
  return seed;
}

std::size_t std::hash<vorlantic::InputColorGrading>::operator()(
    const vorlantic::InputColorGrading& grading) const noexcept {
  using vorlantic::picture::combine;
  const std::hash<vorlantic::InputColorGradeBand> bandHash;
  std::size_t seed = 0;
  combine(seed, bandHash(grading.shadows));
  combine(seed, bandHash(grading.midtones));
  combine(seed, bandHash(grading.highlights));
  combine(seed, grading.balance);
  combine(seed, grading.blending);
  return seed;
}

#include "model/picture/input_white_balance.h"

#include <algorithm>
#include <cmath>

#include "model/picture/picture_hashing.h"
#include "model/picture/picture_range.h"

namespace vorlantic {

namespace {
constexpr double kLowestGain = 0.25;
constexpr double kHighestGain = 4;

double heldGain(double gain) {
  if (gain <= kLowestGain) return kLowestGain;
  if (gain > kHighestGain) return kHighestGain;
  return gain;
}
}  // namespace

bool InputWhiteBalance::isValid() const {
  return picture::inRange(red, kLowestGain, kHighestGain) &&
         picture::inRange(green, kLowestGain, kHighestGain) &&
         picture::inRange(blue, kLowestGain, kHighestGain);
}

double InputWhiteBalance::temperature() const {
  return 100 * (std::log2(red) - std::log2(blue)) / 2;
}

double InputWhiteBalance::tint() const {
  return 100 * ((std::log2(red) + std::log2(blue)) / 2 - std::log2(green));
}

InputWhiteBalance InputWhiteBalance::settingTint(double tint) const {
  if (!std::isfinite(tint)) return *this;
  const double lr = std::log2(red);
  const double lg = std::log2(green);
  const double lb = std::log2(blue);
  const double level = (lr + lg + lb) / 3;
  const double halfTemperature = (lr - lb) / 2;
  const double u = std::clamp(tint, -100.0, 100.0) / 100;
  return InputWhiteBalance{heldGain(std::exp2(level + halfTemperature + u / 3)),
                           heldGain(std::exp2(level - 2 * u / 3)),
                           heldGain(std::exp2(level - halfTemperature + u / 3))};
}

InputWhiteBalance Coding<InputWhiteBalance>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputWhiteBalance balance;
  balance.red = c.require<double>("red");
  balance.green = c.require<double>("green");
  balance.blue = c.require<double>("blue");
  return balance;
}

void Coding<InputWhiteBalance>::encode(Encoder& e, const InputWhiteBalance& balance) {
  auto c = e.keyed();
  c.put("red", balance.red);
  c.put("green", balance.green);
  c.put("blue", balance.blue);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::InputWhiteBalance>::operator()(
    const vorlantic::InputWhiteBalance& balance) const noexcept {
  std::size_t seed = 0;
  vorlantic::picture::combine(seed, balance.red);
  vorlantic::picture::combine(seed, balance.green);
  vorlantic::picture::combine(seed, balance.blue);
  return seed;
}

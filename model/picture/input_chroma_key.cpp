#include "model/picture/input_chroma_key.h"

#include <algorithm>
#include <cmath>

#include "model/picture/picture_hashing.h"
#include "model/picture/picture_range.h"

namespace vorlantic {

using picture::inRange;

namespace {
// Chroma relative to luma; dark colours are judged against a floor so that near-black
// noise does not count as colour.
constexpr double kMinimumRelativeChroma = 0.08;
constexpr double kLumaFloor = 0.08;

double relativeChroma(const InputKeyColour& colour) {
  const double y = 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
  const double cb = (colour.blue - y) / 1.8556;
  const double cr = (colour.red - y) / 1.5748;
  return std::sqrt(cb * cb + cr * cr) / std::max(y, kLumaFloor);
}
}  // namespace

bool InputChromaKey::isValid() const {
  if (!inRange(keyColour.red, 0, 1) || !inRange(keyColour.green, 0, 1) ||
      !inRange(keyColour.blue, 0, 1))
    return false;
  if (!(relativeChroma(keyColour) >= kMinimumRelativeChroma)) return false;
  return inRange(tolerance, 0, 1) && inRange(softness, 0, 1) && inRange(spill, 0, 1);
}

InputKeyColour Coding<InputKeyColour>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputKeyColour colour;
  colour.red = c.require<double>("red");
  colour.green = c.require<double>("green");
  colour.blue = c.require<double>("blue");
  return colour;
}

void Coding<InputKeyColour>::encode(Encoder& e, const InputKeyColour& colour) {
  auto c = e.keyed();
  c.put("red", colour.red);
  c.put("green", colour.green);
  c.put("blue", colour.blue);
}

InputChromaKey Coding<InputChromaKey>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputChromaKey key;
  key.isEnabled = c.read("isEnabled", true);
  key.keyColour = c.require<InputKeyColour>("keyColour");
  key.tolerance = c.require<double>("tolerance");
  key.softness = c.require<double>("softness");
  key.spill = c.require<double>("spill");
  return key;
}

void Coding<InputChromaKey>::encode(Encoder& e, const InputChromaKey& key) {
  auto c = e.keyed();
  c.put("isEnabled", key.isEnabled);
  c.put("keyColour", key.keyColour);
  c.put("tolerance", key.tolerance);
  c.put("softness", key.softness);
  c.put("spill", key.spill);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::InputKeyColour>::operator()(
    const vorlantic::InputKeyColour& colour) const noexcept {
  std::size_t seed = 0;
  vorlantic::picture::combine(seed, colour.red);
  vorlantic::picture::combine(seed, colour.green);
  vorlantic::picture::combine(seed, colour.blue);
  return seed;
}

std::size_t std::hash<vorlantic::InputChromaKey>::operator()(
    const vorlantic::InputChromaKey& key) const noexcept {
  using vorlantic::picture::combine;
  std::size_t seed = 0;
  combine(seed, key.isEnabled);
  combine(seed, std::hash<vorlantic::InputKeyColour>{}(key.keyColour));
  combine(seed, key.tolerance);
  combine(seed, key.softness);
  combine(seed, key.spill);
  return seed;
}

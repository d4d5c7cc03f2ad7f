#include "model/picture/input_video_effects.h"

#include "model/picture/picture_hashing.h"
#include "model/picture/picture_range.h"

namespace vorlantic {

using picture::inRange;
using Kind = InputVideoEffects::Kind;

const InputVideoEffects& InputVideoEffects::default_() {
  static const InputVideoEffects effects{};
  return effects;
}

namespace {
bool switchedOn(const InputVideoEffects& effects, Kind kind) {
  switch (kind) {
    case Kind::blackAndWhite:
      return effects.blackAndWhite.isOn;
    case Kind::noiseReduction:
      return effects.noiseReduction.isOn;
    case Kind::blur:
      return effects.blur.isOn;
    case Kind::sharpen:
      return effects.sharpen.isOn;
    case Kind::vignette:
      return effects.vignette.isOn;
  }
  return false;
}
}  // namespace

std::vector<Kind> InputVideoEffects::onKinds() const {
  std::vector<Kind> kinds;
  for (const Kind kind : allKinds)
    if (switchedOn(*this, kind)) kinds.push_back(kind);
  return kinds;
}

bool InputVideoEffects::isValid() const {
  return inRange(noiseReduction.amount, 0, 1) && inRange(blur.radius, 0, 0.05) &&
         inRange(sharpen.amount, 0, 2) && inRange(sharpen.radius, 0.0005, 0.01) &&
         inRange(vignette.strength, 0, 1) && inRange(vignette.size, 0, 1);
}

// Inside an effect every key may be missing; a missing one takes the effect's default.

InputVideoEffects::BlackAndWhite Coding<InputVideoEffects::BlackAndWhite>::decode(
    const Decoder& d) {
  const auto c = d.keyed();
  InputVideoEffects::BlackAndWhite effect;
  effect.isOn = c.read("isOn", effect.isOn);
  return effect;
}

void Coding<InputVideoEffects::BlackAndWhite>::encode(
    Encoder& e, const InputVideoEffects::BlackAndWhite& effect) {
  auto c = e.keyed();
  c.put("isOn", effect.isOn);
}

InputVideoEffects::NoiseReduction Coding<InputVideoEffects::NoiseReduction>::decode(
    const Decoder& d) {
  const auto c = d.keyed();
  InputVideoEffects::NoiseReduction effect;
  effect.isOn = c.read("isOn", effect.isOn);
  effect.amount = c.read("amount", effect.amount);
  return effect;
}

void Coding<InputVideoEffects::NoiseReduction>::encode(
    Encoder& e, const InputVideoEffects::NoiseReduction& effect) {
  auto c = e.keyed();
  c.put("isOn", effect.isOn);
  c.put("amount", effect.amount);
}

InputVideoEffects::Blur Coding<InputVideoEffects::Blur>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputVideoEffects::Blur effect;
  effect.isOn = c.read("isOn", effect.isOn);
  effect.radius = c.read("radius", effect.radius);
  return effect;
}

void Coding<InputVideoEffects::Blur>::encode(Encoder& e, const InputVideoEffects::Blur& effect) {
  auto c = e.keyed();
  c.put("isOn", effect.isOn);
  c.put("radius", effect.radius);
}

InputVideoEffects::Sharpen Coding<InputVideoEffects::Sharpen>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputVideoEffects::Sharpen effect;
  effect.isOn = c.read("isOn", effect.isOn);
  effect.amount = c.read("amount", effect.amount);
  effect.radius = c.read("radius", effect.radius);
  return effect;
}

void Coding<InputVideoEffects::Sharpen>::encode(Encoder& e,
                                                const InputVideoEffects::Sharpen& effect) {
  auto c = e.keyed();
  c.put("isOn", effect.isOn);
  c.put("amount", effect.amount);
  c.put("radius", effect.radius);
}

InputVideoEffects::Vignette Coding<InputVideoEffects::Vignette>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputVideoEffects::Vignette effect;
  effect.isOn = c.read("isOn", effect.isOn);
  effect.strength = c.read("strength", effect.strength);
  effect.size = c.read("size", effect.size);
  return effect;
}

void Coding<InputVideoEffects::Vignette>::encode(Encoder& e,
                                                 const InputVideoEffects::Vignette& effect) {
  auto c = e.keyed();
  c.put("isOn", effect.isOn);
  c.put("strength", effect.strength);
  c.put("size", effect.size);
}

InputVideoEffects Coding<InputVideoEffects>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputVideoEffects effects;
  effects.blackAndWhite = c.read("blackAndWhite", effects.blackAndWhite);
  effects.noiseReduction = c.read("noiseReduction", effects.noiseReduction);
  effects.blur = c.read("blur", effects.blur);
  effects.sharpen = c.read("sharpen", effects.sharpen);
  effects.vignette = c.read("vignette", effects.vignette);
  return effects;
}

void Coding<InputVideoEffects>::encode(Encoder& e, const InputVideoEffects& effects) {
  auto c = e.keyed();
  c.put("blackAndWhite", effects.blackAndWhite);
  c.put("noiseReduction", effects.noiseReduction);
  c.put("blur", effects.blur);
  c.put("sharpen", effects.sharpen);
  c.put("vignette", effects.vignette);
}

}  // namespace vorlantic

using vorlantic::InputVideoEffects;
using vorlantic::picture::combine;

std::size_t std::hash<InputVideoEffects::BlackAndWhite>::operator()(
    const InputVideoEffects::BlackAndWhite& effect) const noexcept {
  std::size_t seed = 0;
  combine(seed, effect.isOn);
  return seed;
}

std::size_t std::hash<InputVideoEffects::NoiseReduction>::operator()(
    const InputVideoEffects::NoiseReduction& effect) const noexcept {
  std::size_t seed = 0;
  combine(seed, effect.isOn);
  combine(seed, effect.amount);
  return seed;
}

std::size_t std::hash<InputVideoEffects::Blur>::operator()(
    const InputVideoEffects::Blur& effect) const noexcept {
  std::size_t seed = 0;
  combine(seed, effect.isOn);
  combine(seed, effect.radius);
  return seed;
}

std::size_t std::hash<InputVideoEffects::Sharpen>::operator()(
    const InputVideoEffects::Sharpen& effect) const noexcept {
  std::size_t seed = 0;
  combine(seed, effect.isOn);
  combine(seed, effect.amount);
  combine(seed, effect.radius);
  return seed;
}

std::size_t std::hash<InputVideoEffects::Vignette>::operator()(
    const InputVideoEffects::Vignette& effect) const noexcept {
  std::size_t seed = 0;
  combine(seed, effect.isOn);
  combine(seed, effect.strength);
  combine(seed, effect.size);
  return seed;
}

std::size_t std::hash<InputVideoEffects>::operator()(
    const InputVideoEffects& effects) const noexcept {
  std::size_t seed = 0;
  combine(seed, std::hash<InputVideoEffects::BlackAndWhite>{}(effects.blackAndWhite));
  combine(seed, std::hash<InputVideoEffects::NoiseReduction>{}(effects.noiseReduction));
  combine(seed, std::hash<InputVideoEffects::Blur>{}(effects.blur));
  combine(seed, std::hash<InputVideoEffects::Sharpen>{}(effects.sharpen));
  combine(seed, std::hash<InputVideoEffects::Vignette>{}(effects.vignette));
  return seed;
}

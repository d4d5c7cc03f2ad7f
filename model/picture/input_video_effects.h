#pragma once

// The five video effects of an input or of Program. An effect switched off keeps its
// parameters for the next time it is switched on.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"

namespace vorlantic {

struct InputVideoEffects {
  enum class Kind { blackAndWhite, noiseReduction, blur, sharpen, vignette };
  static constexpr std::array<Kind, 5> allKinds = {Kind::blackAndWhite, Kind::noiseReduction,
                                                   Kind::blur, Kind::sharpen, Kind::vignette};

  struct BlackAndWhite {
    bool isOn = false;
    bool operator==(const BlackAndWhite&) const = default;
  };
  struct NoiseReduction {
    bool isOn = false;
    double amount = 0.7;
    bool operator==(const NoiseReduction&) const = default;
  };
  // Radii are fractions of the picture's height.
  struct Blur {
    bool isOn = false;
    double radius = 0.01;
    bool operator==(const Blur&) const = default;
  };
  struct Sharpen {
    bool isOn = false;
    double amount = 0.5;
    double radius = 0.0025;
    bool operator==(const Sharpen&) const = default;
  };
  // The size is a fraction of half the picture's diagonal.
  struct Vignette {
    bool isOn = false;
    double strength = 0.5;
    double size = 0.6;
    bool operator==(const Vignette&) const = default;
  };

  BlackAndWhite blackAndWhite;
  NoiseReduction noiseReduction;
  Blur blur;
  Sharpen sharpen;
  Vignette vignette;

  bool operator==(const InputVideoEffects&) const = default;

  // Every effect off at its defaults: the same as having no effects at all.
  static const InputVideoEffects& default_();

  // The kinds switched on, in the order of allKinds; empty when the record changes
  // nothing.
  std::vector<Kind> onKinds() const;

  // Parameters are judged whether or not their effect is on; the switches are not.
  bool isValid() const;
};

template <>
struct EnumStrings<InputVideoEffects::Kind> {
  static constexpr std::pair<InputVideoEffects::Kind, std::string_view> values[] = {
      {InputVideoEffects::Kind::blackAndWhite, "blackAndWhite"},
      {InputVideoEffects::Kind::noiseReduction, "noiseReduction"},
      {InputVideoEffects::Kind::blur, "blur"},
      {InputVideoEffects::Kind::sharpen, "sharpen"},
      {InputVideoEffects::Kind::vignette, "vignette"},
  };
};

VORLANTIC_CODABLE(InputVideoEffects::BlackAndWhite);
VORLANTIC_CODABLE(InputVideoEffects::NoiseReduction);
VORLANTIC_CODABLE(InputVideoEffects::Blur);
VORLANTIC_CODABLE(InputVideoEffects::Sharpen);
VORLANTIC_CODABLE(InputVideoEffects::Vignette);
VORLANTIC_CODABLE(InputVideoEffects);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputVideoEffects::BlackAndWhite> {
  std::size_t operator()(const vorlantic::InputVideoEffects::BlackAndWhite& effect) const noexcept;
};
template <>
struct std::hash<vorlantic::InputVideoEffects::NoiseReduction> {
  std::size_t operator()(const vorlantic::InputVideoEffects::NoiseReduction& effect) const noexcept;
};
template <>
struct std::hash<vorlantic::InputVideoEffects::Blur> {
  std::size_t operator()(const vorlantic::InputVideoEffects::Blur& effect) const noexcept;
};
template <>
struct std::hash<vorlantic::InputVideoEffects::Sharpen> {
  std::size_t operator()(const vorlantic::InputVideoEffects::Sharpen& effect) const noexcept;
};
template <>
struct std::hash<vorlantic::InputVideoEffects::Vignette> {
  std::size_t operator()(const vorlantic::InputVideoEffects::Vignette& effect) const noexcept;
};
template <>
struct std::hash<vorlantic::InputVideoEffects> {
  std::size_t operator()(const vorlantic::InputVideoEffects& effects) const noexcept;
};

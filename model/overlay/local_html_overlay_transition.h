#pragma once

// How an HTML overlay package enters and leaves Program, as its manifest declares it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"
#include "model/coding/enum_strings.h"

namespace vorlantic {

struct LocalHTMLOverlayTransition {
  enum class Kind { fade, slide, page };
  enum class Direction { top, right, bottom, left };
  enum class Easing {
    linear,
    easeIn,
    easeOut,
    easeInOut,
    easeInCubic,
    easeOutCubic,
    easeInOutCubic
  };

  Kind kind = Kind::fade;
  std::optional<Direction> direction;
  std::int64_t durationMilliseconds = 0;
  std::int64_t delayMilliseconds = 0;
  Easing easing = Easing::easeInOut;

  bool operator==(const LocalHTMLOverlayTransition&) const = default;
};

struct LocalHTMLOverlayTransitionDefinition {
  LocalHTMLOverlayTransition enter;
  LocalHTMLOverlayTransition exit;

  bool operator==(const LocalHTMLOverlayTransitionDefinition&) const = default;
};

template <>
struct EnumStrings<LocalHTMLOverlayTransition::Kind> {
  using K = LocalHTMLOverlayTransition::Kind;
  static constexpr std::pair<K, std::string_view> values[] = {
      {K::fade, "fade"}, {K::slide, "slide"}, {K::page, "page"}};
};

template <>
struct EnumStrings<LocalHTMLOverlayTransition::Direction> {
  using D = LocalHTMLOverlayTransition::Direction;
  static constexpr std::pair<D, std::string_view> values[] = {
      {D::top, "top"}, {D::right, "right"}, {D::bottom, "bottom"}, {D::left, "left"}};
};

template <>
struct EnumStrings<LocalHTMLOverlayTransition::Easing> {
  using E = LocalHTMLOverlayTransition::Easing;
  static constexpr std::pair<E, std::string_view> values[] = {
      {E::linear, "linear"},
      {E::easeIn, "easeIn"},
      {E::easeOut, "easeOut"},
      {E::easeInOut, "easeInOut"},
      {E::easeInCubic, "easeInCubic"},
      {E::easeOutCubic, "easeOutCubic"},
      {E::easeInOutCubic, "easeInOutCubic"}};
};

// Read as a package manifest declares them: a transition's duration may be left out only
// for a page turn; a definition is "enter" and "exit" in full or the short fade form with
// "showDurationMs" and "hideDurationMs". Written always in full.
VORLANTIC_CODABLE(LocalHTMLOverlayTransition);
VORLANTIC_CODABLE(LocalHTMLOverlayTransitionDefinition);

}  // namespace vorlantic

#pragma once

// The manifest of an HTML overlay package ("vorlantic-overlay.json"): what the operator
// can set on the overlay, how its content scrolls and how it enters and leaves, with the
// checks a manifest must pass and every sentence a package can fail with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"
#include "model/overlay/local_html_overlay_transition.h"
#include "model/overlay/overlay_font_rules.h"
#include "model/sources/overlay_parameter_value.h"
#include "platform/error.h"

namespace vorlantic {

class LocalHTMLOverlayPackageError : public Error {
 public:
  enum class Kind {
    missingDirectory,                        // subject: path
    missingEntryFile,                        // subject: path
    invalidManifest,                         // subject: path, detail: description
    unsupportedManifestSchema,               // version
    duplicateParameterID,                    // subject: id
    emptyParameterLabel,                     // subject: id
    invalidParameterDefault,                 // subject: id
    numericConstraintOnNonNumericParameter,  // subject: id
    multilineOnNonTextParameter,             // subject: id
    unknownScrollSpeedParameter,             // subject: name
    unknownScrollDirectionParameter,         // subject: name
    invalidNumericRange,                     // subject: id
    invalidNumericStep,                      // subject: id
    optionsOnNonChoiceParameter,             // subject: id
    fontTargetOnNonTextParameter,            // subject: id
    invalidFontTarget,                       // subject: id
    emptyChoiceOptions,                      // subject: id
    emptyChoiceOptionValue,                  // subject: id
    duplicateChoiceOptionValue,              // subject: id, detail: value
    invalidTransitionDuration,
    missingSlideDirection,
    emptyParameterID,
    invalidScrollSpeed,
    emptyScrollContentSelector,
    missingScrollContentForContinuousMode,
  };

  // The cases without payload, and those with one text.
  explicit LocalHTMLOverlayPackageError(Kind kind, std::string subject = {},
                                        std::string detail = {});
  static LocalHTMLOverlayPackageError unsupportedManifestSchema(std::int64_t version);

  Kind kind() const noexcept { return kind_; }
  const std::string& subject() const noexcept { return subject_; }
  const std::string& detail() const noexcept { return detail_; }
  std::int64_t version() const noexcept { return version_; }

  bool operator==(const LocalHTMLOverlayPackageError& other) const {
    return kind_ == other.kind_ && subject_ == other.subject_ && detail_ == other.detail_ &&
           version_ == other.version_;
  }

 private:
  LocalHTMLOverlayPackageError(Kind kind, std::string subject, std::string detail,
                               std::int64_t version);
  Kind kind_;
  std::string subject_;
  std::string detail_;
  std::int64_t version_ = 0;
};

struct LocalHTMLOverlayParameterDefinition {
  enum class Kind { text, number, color, boolean, image, imageFolder, choice };

  struct Option {
    std::string value;
    std::string label;
    bool operator==(const Option&) const = default;
  };

  std::string id;
  std::string label;
  Kind kind = Kind::text;
  OverlayParameterValue defaultValue;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> step;
  std::optional<bool> isMultiline;
  std::optional<std::vector<Option>> options;
  std::optional<std::string> fontTarget;

  bool operator==(const LocalHTMLOverlayParameterDefinition&) const = default;

  // Whether a value (none: no value) may stand for this parameter.
  bool accepts(const std::optional<OverlayParameterValue>& value) const;
  // Throws the first failed check.
  void validate() const;
  // A selector the page's font rules can be built on without breaking out of the rule.
  static bool isUsableFontTarget(std::string_view selector);
};

struct LocalHTMLOverlayScroll {
  enum class Axis { vertical, horizontal };
  enum class Mode { once, loop, continuous };
  enum class Direction { forward, reverse };

  Axis axis = Axis::vertical;
  double pixelsPerSecond = 0;
  Mode mode = Mode::once;
  std::optional<std::string> speedParameter;
  std::optional<Direction> direction;
  std::optional<std::string> directionParameter;
  std::optional<std::string> content;

  bool operator==(const LocalHTMLOverlayScroll&) const = default;

  void validate() const;
};

struct LocalHTMLOverlayManifest {
  std::int64_t schemaVersion = 1;
  std::optional<LocalHTMLOverlayTransitionDefinition> transitions;
  std::optional<LocalHTMLOverlayScroll> scroll;
  std::vector<LocalHTMLOverlayParameterDefinition> parameters;

  bool operator==(const LocalHTMLOverlayManifest&) const = default;

  void validate() const;

  // What the font rules need of each parameter.
  std::vector<OverlayFontRules::Target> fontRuleTargets() const;
};

// The checks of one transition, part of the manifest's.
void validateTransition(const LocalHTMLOverlayTransition& transition);

template <>
struct EnumStrings<LocalHTMLOverlayParameterDefinition::Kind> {
  using K = LocalHTMLOverlayParameterDefinition::Kind;
  static constexpr std::pair<K, std::string_view> values[] = {
      {K::text, "text"},       {K::number, "number"}, {K::color, "color"},
      {K::boolean, "boolean"}, {K::image, "image"},   {K::imageFolder, "imageFolder"},
      {K::choice, "choice"}};
};

template <>
struct EnumStrings<LocalHTMLOverlayScroll::Axis> {
  using A = LocalHTMLOverlayScroll::Axis;
  static constexpr std::pair<A, std::string_view> values[] = {{A::vertical, "vertical"},
                                                              {A::horizontal, "horizontal"}};
};

template <>
struct EnumStrings<LocalHTMLOverlayScroll::Mode> {
  using M = LocalHTMLOverlayScroll::Mode;
  static constexpr std::pair<M, std::string_view> values[] = {
      {M::once, "once"}, {M::loop, "loop"}, {M::continuous, "continuous"}};
};

template <>
struct EnumStrings<LocalHTMLOverlayScroll::Direction> {
  using D = LocalHTMLOverlayScroll::Direction;
  static constexpr std::pair<D, std::string_view> values[] = {{D::forward, "forward"},
                                                              {D::reverse, "reverse"}};
};

VORLANTIC_CODABLE(LocalHTMLOverlayParameterDefinition::Option);
VORLANTIC_CODABLE(LocalHTMLOverlayParameterDefinition);
VORLANTIC_CODABLE(LocalHTMLOverlayScroll);
VORLANTIC_CODABLE(LocalHTMLOverlayManifest);

}  // namespace vorlantic

#include "sources/overlay/local_html_overlay_manifest.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "model/overlay/overlay_font_rules.h"
#include "model/text/text_trimming.h"
#include "model/text/unicode_text.h"

namespace vorlantic {
namespace {

using Failure = LocalHTMLOverlayPackageError::Kind;

std::string messageOf(Failure kind, const std::string& subject, const std::string& detail,
                      std::int64_t version) {
  switch (kind) {
    case Failure::missingDirectory:
      return "Overlay package directory is unavailable: " + subject;
    case Failure::missingEntryFile:
      return "Overlay package is missing required index.html: " + subject;
    case Failure::invalidManifest:
      return "Overlay manifest is invalid at " + subject + ": " + detail;
    case Failure::unsupportedManifestSchema:
      return fmt::format("Overlay manifest schema {} is unsupported.", version);
    case Failure::duplicateParameterID:
      return "Overlay manifest defines parameter " + subject + " more than once.";
    case Failure::emptyParameterLabel:
      return "Overlay parameter " + subject + " has an empty label.";
    case Failure::invalidParameterDefault:
      return "Overlay parameter " + subject + " has an invalid default value.";
    case Failure::numericConstraintOnNonNumericParameter:
      return "Overlay parameter " + subject + " uses numeric constraints but is not a number.";
    case Failure::multilineOnNonTextParameter:
      return "Overlay parameter " + subject + " asks for a multi-line editor but is not text.";
    case Failure::unknownScrollSpeedParameter:
      return "Overlay scroll reads its speed from " + subject +
             ", which is not a number parameter.";
    case Failure::unknownScrollDirectionParameter:
      return "Overlay scroll reads its direction from " + subject +
             ", which is not a boolean parameter.";
    case Failure::invalidNumericRange:
      return "Overlay parameter " + subject + " has minimum greater than maximum.";
    case Failure::invalidNumericStep:
      return "Overlay parameter " + subject + " has an invalid numeric step.";
    case Failure::optionsOnNonChoiceParameter:
      return "Overlay parameter " + subject + " declares options but is not a choice.";
    case Failure::fontTargetOnNonTextParameter:
      return "Overlay parameter " + subject + " declares a font target but is not text.";
    case Failure::invalidFontTarget:
      return "Overlay parameter " + subject +
             " has a font target that is not a usable CSS selector.";
    case Failure::emptyChoiceOptions:
      return "Overlay parameter " + subject + " is a choice with no options.";
    case Failure::emptyChoiceOptionValue:
      return "Overlay parameter " + subject + " has a choice option with an empty value.";
    case Failure::duplicateChoiceOptionValue:
      return "Overlay parameter " + subject + " declares option " + detail + " more than once.";
    case Failure::invalidTransitionDuration:
      return "Overlay transition duration and delay must be zero or greater.";
    case Failure::missingSlideDirection:
      return "Overlay slide transitions must declare a direction.";
    case Failure::emptyParameterID:
      return "Overlay manifest contains an empty parameter identifier.";
    case Failure::invalidScrollSpeed:
      return "Overlay scroll speed must be a positive number of pixels per second.";
    case Failure::emptyScrollContentSelector:
      return "Overlay scroll names an empty element selector for its content.";
    case Failure::missingScrollContentForContinuousMode:
      return "Overlay scroll mode continuous requires a content element selector.";
  }
  return {};
}

bool isBlank(std::string_view text) { return trimmingWhitespaceAndNewlines(text).empty(); }

// Texts are one when they are canonically equivalent; the plain comparison first keeps the
// common case free of the normaliser.
bool sameText(std::string_view a, std::string_view b) {
  return a == b || canonicalEquivalenceKey(a) == canonicalEquivalenceKey(b);
}

[[noreturn]] void fail(Failure kind, std::string subject = {}, std::string detail = {}) {
  throw LocalHTMLOverlayPackageError(kind, std::move(subject), std::move(detail));
}

}  // namespace

LocalHTMLOverlayPackageError::LocalHTMLOverlayPackageError(Kind kind, std::string subject,
                                                           std::string detail)
    : LocalHTMLOverlayPackageError(kind, std::move(subject), std::move(detail), 0) {}

LocalHTMLOverlayPackageError::LocalHTMLOverlayPackageError(Kind kind, std::string subject,
                                                           std::string detail, std::int64_t version)
    : Error(messageOf(kind, subject, detail, version)),
      kind_(kind),
      subject_(std::move(subject)),
      detail_(std::move(detail)),
      version_(version) {}

LocalHTMLOverlayPackageError LocalHTMLOverlayPackageError::unsupportedManifestSchema(
    std::int64_t version) {
  return LocalHTMLOverlayPackageError(Failure::unsupportedManifestSchema, {}, {}, version);
}

bool LocalHTMLOverlayParameterDefinition::accepts(
    const std::optional<OverlayParameterValue>& value) const {
  if (!value) return false;
  using V = OverlayParameterValue;
  switch (kind) {
    case Kind::text:
      return std::holds_alternative<V::Text>(value->value);
    case Kind::number: {
      const auto* number = std::get_if<V::Number>(&value->value);
      if (number == nullptr || !std::isfinite(number->value)) return false;
      if (minimum && number->value < *minimum) return false;
      if (maximum && number->value > *maximum) return false;
      return true;
    }
    case Kind::color:
      return std::holds_alternative<V::Color>(value->value);
    case Kind::boolean:
      return std::holds_alternative<V::Boolean>(value->value);
    case Kind::image:
    case Kind::imageFolder:
      return std::holds_alternative<V::Image>(value->value);
    case Kind::choice: {
      const auto* text = std::get_if<V::Text>(&value->value);
      if (text == nullptr || !options) return false;
      for (const Option& option : *options)
        if (sameText(option.value, text->value)) return true;
      return false;
    }
  }
  return false;
}

bool LocalHTMLOverlayParameterDefinition::isUsableFontTarget(std::string_view selector) {
  return OverlayFontRules::isUsableFontTarget(selector);
}

void LocalHTMLOverlayParameterDefinition::validate() const {
  if (isBlank(id)) fail(Failure::emptyParameterID);
  if (isBlank(label)) fail(Failure::emptyParameterLabel, id);
  if (kind == Kind::choice) {
    if (fontTarget) fail(Failure::fontTargetOnNonTextParameter, id);
    if (!options || options->empty()) fail(Failure::emptyChoiceOptions, id);
    std::set<std::string> seen;
    for (const Option& option : *options) {
      if (isBlank(option.value)) fail(Failure::emptyChoiceOptionValue, id);
      if (!seen.insert(canonicalEquivalenceKey(option.value)).second)
        fail(Failure::duplicateChoiceOptionValue, id, option.value);
    }
  } else {
    if (options) fail(Failure::optionsOnNonChoiceParameter, id);
    if (fontTarget && kind != Kind::text) fail(Failure::fontTargetOnNonTextParameter, id);
    if (fontTarget && !isUsableFontTarget(*fontTarget)) fail(Failure::invalidFontTarget, id);
  }
  if (kind == Kind::number && minimum && maximum && *maximum < *minimum)
    fail(Failure::invalidNumericRange, id);
  if (!defaultValue.isValid() || !accepts(defaultValue)) fail(Failure::invalidParameterDefault, id);
  if (kind == Kind::number) {
    if (isMultiline) fail(Failure::multilineOnNonTextParameter, id);
  } else {
    if (minimum || maximum || step) fail(Failure::numericConstraintOnNonNumericParameter, id);
    if (kind != Kind::text && isMultiline) fail(Failure::multilineOnNonTextParameter, id);
  }
  if (step && (!std::isfinite(*step) || !(*step > 0))) fail(Failure::invalidNumericStep, id);
}

void LocalHTMLOverlayScroll::validate() const {
  if (!std::isfinite(pixelsPerSecond) || !(pixelsPerSecond > 0)) fail(Failure::invalidScrollSpeed);
  if (content && isBlank(*content)) fail(Failure::emptyScrollContentSelector);
  if (!content && mode == Mode::continuous) fail(Failure::missingScrollContentForContinuousMode);
}

void validateTransition(const LocalHTMLOverlayTransition& transition) {
  if (transition.durationMilliseconds < 0 || transition.delayMilliseconds < 0)
    fail(Failure::invalidTransitionDuration);
  if (transition.kind == LocalHTMLOverlayTransition::Kind::slide && !transition.direction)
    fail(Failure::missingSlideDirection);
}

void LocalHTMLOverlayManifest::validate() const {
  if (schemaVersion != 1)
    throw LocalHTMLOverlayPackageError::unsupportedManifestSchema(schemaVersion);
  if (transitions) {
    validateTransition(transitions->enter);
    validateTransition(transitions->exit);
  }
  using ParameterKind = LocalHTMLOverlayParameterDefinition::Kind;
  const auto declares = [this](const std::string& name, ParameterKind wanted) {
    for (const auto& parameter : parameters)
      if (parameter.kind == wanted && sameText(parameter.id, name)) return true;
    return false;
  };
  if (scroll) {
    scroll->validate();
    if (scroll->speedParameter && !declares(*scroll->speedParameter, ParameterKind::number))
      fail(Failure::unknownScrollSpeedParameter, *scroll->speedParameter);
    if (scroll->directionParameter &&
        !declares(*scroll->directionParameter, ParameterKind::boolean))
      fail(Failure::unknownScrollDirectionParameter, *scroll->directionParameter);
  }
  std::set<std::string> seen;
  for (const auto& parameter : parameters) {
    if (!seen.insert(canonicalEquivalenceKey(parameter.id)).second)
      fail(Failure::duplicateParameterID, parameter.id);
    parameter.validate();
  }
}

std::vector<OverlayFontRules::Target> LocalHTMLOverlayManifest::fontRuleTargets() const {
  std::vector<OverlayFontRules::Target> targets;
  targets.reserve(parameters.size());
  for (const auto& parameter : parameters)
    targets.push_back({parameter.id,
                       parameter.kind == LocalHTMLOverlayParameterDefinition::Kind::text,
                       parameter.fontTarget});
  return targets;
}

LocalHTMLOverlayParameterDefinition::Option
Coding<LocalHTMLOverlayParameterDefinition::Option>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return {c.require<std::string>("value"), c.require<std::string>("label")};
}

void Coding<LocalHTMLOverlayParameterDefinition::Option>::encode(
    Encoder& e, const LocalHTMLOverlayParameterDefinition::Option& option) {
  auto c = e.keyed();
  c.put("value", option.value);
  c.put("label", option.label);
}

LocalHTMLOverlayParameterDefinition Coding<LocalHTMLOverlayParameterDefinition>::decode(
    const Decoder& d) {
  using P = LocalHTMLOverlayParameterDefinition;
  const auto c = d.keyed();
  P parameter;
  parameter.id = c.require<std::string>("id");
  parameter.label = c.require<std::string>("label");
  parameter.kind = c.require<P::Kind>("type");
  parameter.defaultValue = c.require<OverlayParameterValue>("default");
  parameter.minimum = c.optional<double>("minimum");
  parameter.maximum = c.optional<double>("maximum");
  parameter.step = c.optional<double>("step");
  parameter.isMultiline = c.optional<bool>("multiline");
  parameter.options = c.optional<std::vector<P::Option>>("options");
  parameter.fontTarget = c.optional<std::string>("fontTarget");
  return parameter;
}

void Coding<LocalHTMLOverlayParameterDefinition>::encode(
    Encoder& e, const LocalHTMLOverlayParameterDefinition& parameter) {
  auto c = e.keyed();
  c.put("id", parameter.id);
  c.put("label", parameter.label);
  c.put("type", parameter.kind);
  c.put("default", parameter.defaultValue);
  c.put("minimum", parameter.minimum);
  c.put("maximum", parameter.maximum);
  c.put("step", parameter.step);
  c.put("multiline", parameter.isMultiline);
  c.put("options", parameter.options);
  c.put("fontTarget", parameter.fontTarget);
}

LocalHTMLOverlayScroll Coding<LocalHTMLOverlayScroll>::decode(const Decoder& d) {
  using S = LocalHTMLOverlayScroll;
  const auto c = d.keyed();
  S scroll;
  scroll.axis = c.require<S::Axis>("axis");
  scroll.pixelsPerSecond = c.require<double>("speed");
  scroll.mode = c.require<S::Mode>("mode");
  scroll.speedParameter = c.optional<std::string>("speedParameter");
  scroll.direction = c.optional<S::Direction>("direction");
  scroll.directionParameter = c.optional<std::string>("directionParameter");
  scroll.content = c.optional<std::string>("content");
  return scroll;
}

void Coding<LocalHTMLOverlayScroll>::encode(Encoder& e, const LocalHTMLOverlayScroll& scroll) {
  auto c = e.keyed();
  c.put("axis", scroll.axis);
  c.put("speed", scroll.pixelsPerSecond);
  c.put("mode", scroll.mode);
  c.put("speedParameter", scroll.speedParameter);
  c.put("direction", scroll.direction);
  c.put("directionParameter", scroll.directionParameter);
  c.put("content", scroll.content);
}

LocalHTMLOverlayManifest Coding<LocalHTMLOverlayManifest>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LocalHTMLOverlayManifest manifest;
  manifest.schemaVersion = c.require<std::int64_t>("schemaVersion");
  manifest.transitions = c.optional<LocalHTMLOverlayTransitionDefinition>("transitions");
  manifest.scroll = c.optional<LocalHTMLOverlayScroll>("scroll");
  manifest.parameters = c.read<std::vector<LocalHTMLOverlayParameterDefinition>>("parameters", {});
  return manifest;
}

void Coding<LocalHTMLOverlayManifest>::encode(Encoder& e,
                                              const LocalHTMLOverlayManifest& manifest) {
  auto c = e.keyed();
  c.put("schemaVersion", manifest.schemaVersion);
  c.put("transitions", manifest.transitions);
  c.put("scroll", manifest.scroll);
  c.put("parameters", manifest.parameters);
}

}  // namespace vorlantic

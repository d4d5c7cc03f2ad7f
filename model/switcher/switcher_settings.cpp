#include "model/switcher/switcher_settings.h"

namespace vorlantic {

const SwitcherSettings& SwitcherSettings::default_() {
  static const SwitcherSettings value{};
  return value;
}

SwitcherFadeDuration Coding<SwitcherFadeDuration>::decode(const Decoder& d) {
  return {d.keyed().require<std::int64_t>("milliseconds")};
}

void Coding<SwitcherFadeDuration>::encode(Encoder& e, const SwitcherFadeDuration& duration) {
  e.keyed().put("milliseconds", duration.milliseconds);
}

SwitcherSettings Coding<SwitcherSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const SwitcherSettings& defaults = SwitcherSettings::default_();
  SwitcherSettings settings;
  settings.previewInputID = c.optional<Uuid>("previewInputID");
  settings.programInputID = c.optional<Uuid>("programInputID");
  settings.defaultFadeDuration = c.require<SwitcherFadeDuration>("defaultFadeDuration");
  settings.secondaryFadeDuration = c.read("secondaryFadeDuration", defaults.secondaryFadeDuration);
  settings.dipDuration = c.read("dipDuration", defaults.dipDuration);
  return settings;
}

void Coding<SwitcherSettings>::encode(Encoder& e, const SwitcherSettings& settings) {
  auto c = e.keyed();
  c.put("previewInputID", settings.previewInputID);
  c.put("programInputID", settings.programInputID);
  c.put("defaultFadeDuration", settings.defaultFadeDuration);
  c.put("secondaryFadeDuration", settings.secondaryFadeDuration);
  c.put("dipDuration", settings.dipDuration);
}

}  // namespace vorlantic

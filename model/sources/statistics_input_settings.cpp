#include "model/sources/statistics_input_settings.h"

#include <algorithm>
#include <string>

namespace vorlantic {

StatisticsInputSettings::StatisticsInputSettings(const std::vector<StatisticsSection>& given) {
  for (const auto& [section, raw] : EnumStrings<StatisticsSection>::values)
    if (std::find(given.begin(), given.end(), section) != given.end()) sections.push_back(section);
}

const StatisticsInputSettings& StatisticsInputSettings::default_() {
  static const StatisticsInputSettings all({StatisticsSection::streams, StatisticsSection::system,
                                            StatisticsSection::recording, StatisticsSection::disk,
                                            StatisticsSection::meters});
  return all;
}

StatisticsInputSettings StatisticsInputSettings::setting(StatisticsSection section,
                                                         bool shown) const {
  std::vector<StatisticsSection> next = sections;
  std::erase(next, section);
  if (shown) next.push_back(section);
  return StatisticsInputSettings(next);
}

// A missing list shows no section; names that are no section are skipped.
StatisticsInputSettings Coding<StatisticsInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  std::vector<StatisticsSection> known;
  for (const std::string& raw : c.read<std::vector<std::string>>("sections", {}))
    if (auto section = fromString<StatisticsSection>(raw)) known.push_back(*section);
  return StatisticsInputSettings(known);
}

void Coding<StatisticsInputSettings>::encode(Encoder& e, const StatisticsInputSettings& settings) {
  auto c = e.keyed();
  // Normalised again so that a list assigned by hand is still written in canonical order.
  c.put("sections", StatisticsInputSettings(settings.sections).sections);
}

}  // namespace vorlantic

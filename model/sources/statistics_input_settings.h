#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"

namespace vorlantic {

// The panels of a statistics card, in their canonical order.
enum class StatisticsSection { streams, system, recording, disk, meters };

template <>
struct EnumStrings<StatisticsSection> {
  static constexpr std::pair<StatisticsSection, std::string_view> values[] = {
      {StatisticsSection::streams, "streams"},     {StatisticsSection::system, "system"},
      {StatisticsSection::recording, "recording"}, {StatisticsSection::disk, "disk"},
      {StatisticsSection::meters, "meters"},
  };
};

// A statistics card input: which panels it shows. The list is always a subset of the
// sections in canonical order, each at most once, so the panels follow that order.
struct StatisticsInputSettings {
  std::vector<StatisticsSection> sections;

  StatisticsInputSettings() = default;
  // Keeps the given sections in canonical order, dropping repetitions.
  explicit StatisticsInputSettings(const std::vector<StatisticsSection>& sections);

  // All five sections.
  static const StatisticsInputSettings& default_();

  // A copy with `section` turned on or off.
  StatisticsInputSettings setting(StatisticsSection section, bool shown) const;

  bool operator==(const StatisticsInputSettings&) const = default;
};

VORLANTIC_CODABLE(StatisticsInputSettings);

}  // namespace vorlantic

#include <gtest/gtest.h>

#include "model/sources/statistics_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_statistics_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using enum StatisticsSection;
using Sections = std::vector<StatisticsSection>;

TEST(SourcesStatisticsInputSettings, SectionsAreKeptInCanonicalOrderOnce) {
  EXPECT_EQ(StatisticsInputSettings({meters, disk, streams, disk, meters}).sections,
            (Sections{streams, disk, meters}));
  EXPECT_EQ(StatisticsInputSettings::default_().sections,
            (Sections{streams, system, recording, disk, meters}));
  EXPECT_TRUE(StatisticsInputSettings().sections.empty());
}

TEST(SourcesStatisticsInputSettings, SettingTurnsOneSectionOnOrOff) {
  const StatisticsInputSettings some({disk});
  EXPECT_EQ(some.setting(streams, true).sections, (Sections{streams, disk}));
  EXPECT_EQ(some.setting(disk, true).sections, (Sections{disk}));
  EXPECT_EQ(some.setting(disk, false).sections, Sections{});
  EXPECT_EQ(some.setting(meters, false), some);
  EXPECT_EQ(StatisticsInputSettings::default_().setting(system, false).sections,
            (Sections{streams, recording, disk, meters}));
}

TEST(SourcesStatisticsInputSettings, ReadingSkipsUnknownNamesAndToleratesAMissingList) {
  EXPECT_EQ(
      decoded<StatisticsInputSettings>(R"({"sections":["disk","streams","disk","gpu"]})").sections,
      (Sections{streams, disk}));
  EXPECT_TRUE(decoded<StatisticsInputSettings>("{}").sections.empty());
  EXPECT_TRUE(decoded<StatisticsInputSettings>(R"({"sections":null})").sections.empty());
  EXPECT_TRUE(decoded<StatisticsInputSettings>(R"({"sections":["Streams"]})").sections.empty());
  decodingError<StatisticsInputSettings>(R"({"sections":"streams"})");
  decodingError<StatisticsInputSettings>(R"({"sections":[1]})");
  decodingError<StatisticsInputSettings>(R"([])");
}

TEST(SourcesStatisticsInputSettings, WritesTheCanonicalList) {
  EXPECT_EQ(encoded(StatisticsInputSettings::default_()),
            Json::parse(R"({"sections":["streams","system","recording","disk","meters"]})"));
  EXPECT_EQ(encoded(StatisticsInputSettings()), Json::parse(R"({"sections":[]})"));
  StatisticsInputSettings assigned;
  assigned.sections = {meters, streams, meters};
  EXPECT_EQ(encoded(assigned), Json::parse(R"({"sections":["streams","meters"]})"));
  const StatisticsInputSettings some({recording, meters});
  EXPECT_EQ(testsupport::roundTripped(some), some);
}

}  // namespace
}  // namespace sources_statistics_input_settings_test
}  // namespace vorlantic

#include <gtest/gtest.h>

#include "model/sources/ndi_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_ndi_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(SourcesNDIInputSettings, OnlySourceNameIsRequiredAndAbsentOptionalsAreLeftOut) {
  const auto settings = decoded<NDIInputSettings>(
      R"({"sourceName":"STUDIO - Cam 1","manualAddress":null,"unknown":1})");
  EXPECT_EQ(settings,
            (NDIInputSettings{"STUDIO - Cam 1", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(encoded(settings), Json::parse(R"({"sourceName":"STUDIO - Cam 1"
  })"));

  EXPECT_EQ(decodingError<NDIInputSettings>(R"({"manualAddress":"10.0.0.5"})").kind(),
            Kind::keyNotFound);
  EXPECT_EQ(decodingError<NDIInputSettings>(R"({"sourceName":5})").kind(), Kind::typeMismatch);
}

TEST(SourcesNDIInputSettings, EnumerationsDecodeOnlyTheirRawValues) {
  const auto full = decoded<NDIInputSettings>(
      R"({"sourceName":"","manualAddress":"h","streamQuality":"audioOnly","timing":"network"})");
  EXPECT_EQ(full,
            (NDIInputSettings{"", "h", NDIStreamQuality::audioOnly, NDISourceTiming::network}));
  EXPECT_EQ(testsupport::roundTripped(full), full);

  for (const char* json : {R"({"sourceName":"a","streamQuality":"Full"})",
                           R"({"sourceName":"a","streamQuality":"preview"})",
                           R"({"sourceName":"a","timing":"automatic"})"}) {
    EXPECT_EQ(decodingError<NDIInputSettings>(json).kind(), Kind::dataCorrupted) << json;
  }
}

TEST(SourcesNDIInputSettings, ManualDialAddress) {
  struct Case {
    std::optional<std::string> manualAddress;
    std::optional<std::string> dial;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"  10.0.0.5 \n", "10.0.0.5:5961"},
      {"studio.local", "studio.local:5961"},
      {"10.0.0.5:5970", "10.0.0.5:5970"},
      {" fe80::1 ", "fe80::1"},
      {"host:", "host:"},
  };
  for (const Case& c : cases) {
    const NDIInputSettings settings{"name", c.manualAddress, std::nullopt, std::nullopt};
    EXPECT_EQ(settings.manualDialAddress(), c.dial) << c.manualAddress.value_or("(absent)");
  }
}

TEST(SourcesNDIInputSettings, ResolvedTiming) {
  struct Case {
    std::optional<NDIStreamQuality> quality;
    std::optional<NDISourceTiming> timing;
    NDISourceTiming resolved;
  };
  const Case cases[] = {
      {NDIStreamQuality::audioOnly, std::nullopt, NDISourceTiming::network},
      {NDIStreamQuality::full, std::nullopt, NDISourceTiming::sender},
      {NDIStreamQuality::proxy, std::nullopt, NDISourceTiming::sender},
      {std::nullopt, std::nullopt, NDISourceTiming::sender},
      {NDIStreamQuality::audioOnly, NDISourceTiming::sender, NDISourceTiming::sender},
      {NDIStreamQuality::full, NDISourceTiming::network, NDISourceTiming::network},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((NDIInputSettings{"a", std::nullopt, c.quality, c.timing}).resolvedTiming(),
              c.resolved);
  }
}

}  // namespace
}  // namespace sources_ndi_input_settings_test
}  // namespace vorlantic

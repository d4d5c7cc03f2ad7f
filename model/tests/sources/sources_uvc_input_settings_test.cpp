#include <gtest/gtest.h>

#include <unordered_set>

#include "model/sources/uvc_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_uvc_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using enum InputVideoScanMode;

const VideoCaptureFormatPreference fiftyI{1920, 1080, interlaced, {50, 1}};

TEST(SourcesUVCInputSettings, OnlyTheDeviceIsRequiredAndAbsentOptionalsAreLeftOut) {
  for (
      const char* json :
      {R"({"deviceUniqueID":"usb-0000:00:14.0-1"})",
       R"({"deviceUniqueID":"usb-0000:00:14.0-1","formatPreference":null,"deviceModelID":null})"}) {
    const auto settings = decoded<UVCInputSettings>(json);
    EXPECT_EQ(settings, (UVCInputSettings{"usb-0000:00:14.0-1", std::nullopt, std::nullopt}));
    EXPECT_EQ(encoded(settings), Json::parse(R"({"deviceUniqueID":"usb-0000:00:14.0-1"})"));
  }
  EXPECT_EQ(decodingError<UVCInputSettings>(R"({"deviceModelID":"046d:085e"})").kind(),
            Kind::keyNotFound);
}

TEST(SourcesUVCInputSettings, FormatPreferenceIsStoredWithTheSharedFrameRateForm) {
  const UVCInputSettings settings{"cam", fiftyI, "046d:085e"};
  EXPECT_EQ(encoded(settings), Json::parse(R"({"deviceUniqueID":"cam","deviceModelID":"046d:085e",
      "formatPreference":{"width":1920,"height":1080,"scanMode":"interlaced",
                          "frameRate":{"numerator":50,"denominator":1}}})"));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  // No range checks: a format no device has still reads.
  EXPECT_EQ(decoded<VideoCaptureFormatPreference>(
                R"({"width":0,"height":-1,"scanMode":"progressive",
                    "frameRate":{"numerator":0,"denominator":0}})"),
            (VideoCaptureFormatPreference{0, -1, progressive, {0, 0}}));
}

TEST(SourcesUVCInputSettings, AnIncompleteOrMisspelledFormatFailsTheWholeRecord) {
  const auto withFormat = [](const char* format) {
    return std::string(R"({"deviceUniqueID":"cam","formatPreference":)") + format + "}";
  };
  struct Case {
    const char* format;
    Kind kind;
  };
  const Case cases[] = {
      {R"({"width":1920,"height":1080,"scanMode":"interlaced"})", Kind::keyNotFound},
      {R"({"width":1920,"height":1080,"scanMode":"Interlaced",
           "frameRate":{"numerator":50,"denominator":1}})",
       Kind::dataCorrupted},
      {R"({"width":1920,"height":1080,"scanMode":"interlaced",
           "frameRate":{"numerator":50}})",
       Kind::keyNotFound},
      {R"({"width":"1920","height":1080,"scanMode":"interlaced",
           "frameRate":{"numerator":50,"denominator":1}})",
       Kind::typeMismatch},
      {R"("1080i50")", Kind::typeMismatch},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodingError<UVCInputSettings>(withFormat(c.format)).kind(), c.kind) << c.format;
  EXPECT_EQ(decoded<UVCInputSettings>(withFormat(R"({"width":1920,"height":1080,
      "scanMode":"interlaced","frameRate":{"numerator":50,"denominator":1}})"))
                .formatPreference,
            fiftyI);
}

TEST(SourcesUVCInputSettings, PreferencesDifferingOnlyInScanModeAreTwoSetEntries) {
  VideoCaptureFormatPreference fiftyP = fiftyI;
  fiftyP.scanMode = progressive;
  EXPECT_NE(fiftyI, fiftyP);
  const std::unordered_set<VideoCaptureFormatPreference> formats = {fiftyI, fiftyP, fiftyI};
  EXPECT_EQ(formats.size(), 2u);
  EXPECT_NE((VideoCaptureFormatPreference{1920, 1080, progressive, {50, 1}}),
            (VideoCaptureFormatPreference{1920, 1080, progressive, {100, 2}}));
}

}  // namespace
}  // namespace sources_uvc_input_settings_test
}  // namespace vorlantic

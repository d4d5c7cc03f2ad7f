#include <gtest/gtest.h>

#include "model/sources/window_capture_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_window_capture_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(SourcesWindowCaptureSettings, MissingAndNullKeysTakeDefaults) {
  const WindowCaptureSettings expected{"com.example.app", "", "", true, true};
  EXPECT_EQ(decoded<WindowCaptureSettings>(R"({"applicationBundleID":"com.example.app"})"),
            expected);
  EXPECT_EQ(decoded<WindowCaptureSettings>(
                R"({"applicationBundleID":"com.example.app","capturesAudio":null,
                    "showsCursor":null,"applicationName":null,"windowTitle":null})"),
            expected);
  EXPECT_EQ(encoded(expected), Json::parse(R"({"applicationBundleID":"com.example.app",
      "applicationName":"","windowTitle":"","capturesAudio":true,"showsCursor":true})"));
}

TEST(SourcesWindowCaptureSettings, RoundTripsAndRefusesMalformedKeys) {
  const WindowCaptureSettings settings{"org.example.Browser", "Browser", "Scores", false, false};
  EXPECT_EQ(testsupport::roundTripped(settings), settings);

  EXPECT_EQ(decodingError<WindowCaptureSettings>(R"({"applicationName":"Browser"})").kind(),
            Kind::keyNotFound);
  EXPECT_EQ(
      decodingError<WindowCaptureSettings>(R"({"applicationBundleID":"a","capturesAudio":"yes"})")
          .kind(),
      Kind::typeMismatch);
  EXPECT_EQ(
      decodingError<WindowCaptureSettings>(R"({"applicationBundleID":"a","windowTitle":3})").kind(),
      Kind::typeMismatch);
}

}  // namespace
}  // namespace sources_window_capture_settings_test
}  // namespace vorlantic

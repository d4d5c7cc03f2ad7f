#include <gtest/gtest.h>

#include "model/sources/audio_device_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_audio_device_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(SourcesAudioDeviceInputSettings, WithoutRateReadsAbsentAndWritesNoKey) {
  for (const char* json : {R"({"deviceUID":"alsa:usb-mic"})",
                           R"({"deviceUID":"alsa:usb-mic","preferredSampleRate":null})"}) {
    const auto settings = decoded<AudioDeviceInputSettings>(json);
    EXPECT_EQ(settings, (AudioDeviceInputSettings{"alsa:usb-mic", std::nullopt})) << json;
    EXPECT_EQ(encoded(settings), Json::parse(R"({"deviceUID":"alsa:usb-mic"})"));
  }
}

TEST(SourcesAudioDeviceInputSettings, RateIsStoredInItsOwnForm) {
  const AudioDeviceInputSettings settings{"usb-mic", AudioSampleRate{44100}};
  EXPECT_EQ(encoded(settings),
            Json::parse(R"({"deviceUID":"usb-mic","preferredSampleRate":{"hertz":44100}})"));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  EXPECT_NE(settings, (AudioDeviceInputSettings{"usb-mic", std::nullopt}));
  EXPECT_NE(settings, (AudioDeviceInputSettings{"usb-mic", AudioSampleRate{48000}}));
}

TEST(SourcesAudioDeviceInputSettings, DeviceUIDIsRequiredAndARateMustBeWellFormed) {
  EXPECT_EQ(
      decodingError<AudioDeviceInputSettings>(R"({"preferredSampleRate":{"hertz":48000}})").kind(),
      Kind::keyNotFound);
  EXPECT_EQ(decodingError<AudioDeviceInputSettings>(
                R"({"deviceUID":"m","preferredSampleRate":{"hz":48000}})")
                .kind(),
            Kind::keyNotFound);
  EXPECT_EQ(
      decodingError<AudioDeviceInputSettings>(R"({"deviceUID":"m","preferredSampleRate":48000})")
          .kind(),
      Kind::typeMismatch);
}

}  // namespace
}  // namespace sources_audio_device_input_settings_test
}  // namespace vorlantic

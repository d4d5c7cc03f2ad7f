#include "model/audio/audio_engine_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace audio_engine_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(AudioEngineSettings, RecordsReadAndWriteTheirObjects) {
  EXPECT_EQ(decoded<AudioSampleRate>(R"({"hertz": 44100, "other": 1})"), AudioSampleRate{44100});
  EXPECT_EQ(encoded(AudioSampleRate{48000}), (Json{{"hertz", 48000}}));
  EXPECT_EQ(decoded<AudioPlayoutBufferDuration>(R"({"milliseconds": 0})"),
            AudioPlayoutBufferDuration{0});
  EXPECT_EQ(encoded(AudioPlayoutBufferDuration{50}), (Json{{"milliseconds", 50}}));
  EXPECT_EQ(decoded<VST3HostingSettings>(
                R"({"maximumBlockFrameCount": 256, "maximumCompensatedLatencyMilliseconds": 10})"),
            (VST3HostingSettings{256, 10}));
  EXPECT_EQ(
      encoded(VST3HostingSettings{512, 2000}),
      (Json{{"maximumBlockFrameCount", 512}, {"maximumCompensatedLatencyMilliseconds", 2000}}));

  // An absent count is written as an empty object and reads back absent.
  EXPECT_EQ(decoded<AudioHardwareBufferSettings>("{}"), AudioHardwareBufferSettings{});
  EXPECT_EQ(decoded<AudioHardwareBufferSettings>(R"({"requestedFrameCount": null})"),
            AudioHardwareBufferSettings{});
  EXPECT_EQ(encoded(AudioHardwareBufferSettings{}), Json::object());
  EXPECT_EQ(decoded<AudioHardwareBufferSettings>(R"({"requestedFrameCount": 0})"),
            AudioHardwareBufferSettings{0});
  EXPECT_NE(AudioHardwareBufferSettings{0}, AudioHardwareBufferSettings{});
  EXPECT_EQ(encoded(AudioHardwareBufferSettings{512}), (Json{{"requestedFrameCount", 512}}));

  EXPECT_EQ(decoded<AudioResamplingQuality>(R"("balancedLive")"),
            AudioResamplingQuality::balancedLive);
  EXPECT_EQ(encoded(AudioResamplingQuality::highQuality), "highQuality");
}

TEST(AudioEngineSettings, MalformedRecordsFail) {
  struct Case {
    DecodingError (*decode)(std::string_view);
    const char* json;
    Kind kind;
  };
  const Case cases[] = {
      {decodingError<AudioSampleRate>, "{}", Kind::keyNotFound},
      {decodingError<AudioSampleRate>, R"({"hertz": 48000.5})", Kind::dataCorrupted},
      {decodingError<AudioSampleRate>, R"({"hertz": "48000"})", Kind::typeMismatch},
      {decodingError<AudioPlayoutBufferDuration>, R"({"milliseconds": null})", Kind::valueNotFound},
      {decodingError<AudioHardwareBufferSettings>, R"({"requestedFrameCount": "512"})",
       Kind::typeMismatch},
      {decodingError<VST3HostingSettings>, R"({"maximumBlockFrameCount": 512})", Kind::keyNotFound},
      {decodingError<AudioResamplingQuality>, R"("balanced")", Kind::dataCorrupted},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.json).kind(), c.kind) << c.json;
}

TEST(AudioEngineSettings, FramesRoundUpAndRefuseOverflow) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t hertz;
    std::int64_t milliseconds;
    std::optional<std::int64_t> frames;
  };
  const Case cases[] = {
      {48000, 50, 2400},
      {44100, 50, 2205},
      {44100, 1, 45},
      {48000, 2000, 96000},
      {0, 50, 0},
      {max / 1000, 1000, max / 1000},
      // The product fits, but adding 999 to it first would not.
      {1, max, max / 1000 + 1},
      {max, 1, max / 1000 + 1},
      {max, 2, std::nullopt},
      {max / 1000 + 1, 1000, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AudioSampleRate{c.hertz}.framesRoundedUp(c.milliseconds), c.frames)
        << c.hertz << " Hz, " << c.milliseconds << " ms";
}

}  // namespace
}  // namespace audio_engine_settings_test
}  // namespace vorlantic

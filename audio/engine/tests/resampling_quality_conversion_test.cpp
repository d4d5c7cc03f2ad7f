#include "audio/engine/resampling_quality_conversion.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace vorlantic {
namespace {

using audio::VorlanticAudioResampler;
using audio::VorlanticAudioResamplerQuality;

TEST(ResamplingQualityConversion, EachSettingIsTheConvertersQualityOfTheSameName) {
  const std::pair<AudioResamplingQuality, VorlanticAudioResamplerQuality> cases[] = {
      {AudioResamplingQuality::efficient, VorlanticAudioResamplerQuality::efficient},
      {AudioResamplingQuality::balancedLive, VorlanticAudioResamplerQuality::balancedLive},
      {AudioResamplingQuality::highQuality, VorlanticAudioResamplerQuality::highQuality},
  };
  for (const auto& [setting, quality] : cases) {
    EXPECT_EQ(resamplerQuality(setting), quality) << static_cast<int>(setting);
    EXPECT_EQ(VorlanticAudioResampler(44100, 48000, resamplerQuality(setting)).quality(), quality);
  }
}

TEST(ResamplingQualityConversion, AnUnknownSettingIsRefusedByTheConverter) {
  try {
    VorlanticAudioResampler resampler(44100, 48000,
                                      resamplerQuality(static_cast<AudioResamplingQuality>(3)));
    ADD_FAILURE() << "converter made";
  } catch (const SystemError& error) {
    EXPECT_EQ("fi.quolbaxen.Vorlantic.AudioResampler", error.domain());
    EXPECT_EQ(3, error.code());
    EXPECT_EQ("Audio sample-rate conversion quality is unsupported.", error.description());
  }
}

}  // namespace
}  // namespace vorlantic

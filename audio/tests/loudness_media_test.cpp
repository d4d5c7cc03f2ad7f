#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>

#include "audio/loudness/media_audio_file_reader.h"
#include "audio/loudness/media_loudness_analyzer.h"
#include "audio/tests/media_fixtures.h"
#include "platform/tests/test_support.h"

namespace vorlantic::audio {
namespace {

namespace fs = std::filesystem;
using testsupport::makeMedia;
using testsupport::toneSource;

class MediaLoudness : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;

  fs::path make(const std::string& name, const std::string& arguments) {
    const fs::path file = folder.path() / name;
    EXPECT_TRUE(makeMedia(file, arguments)) << name;
    return file;
  }
  static std::optional<LoudnessMeasurement> measure(const fs::path& file) {
    return MediaLoudnessAnalyzer::measure(file, [] { return false; });
  }
};

TEST_F(MediaLoudness, StereoToneInBothChannels) {
  const auto file = make("tone.wav", toneSource(0.1, 3, "11") + " -c:a pcm_f32le");
  const auto measured = measure(file);
  ASSERT_TRUE(measured);
  ASSERT_TRUE(measured->integratedLUFS);
  EXPECT_NEAR(*measured->integratedLUFS, -20.0, 0.05);
  EXPECT_NEAR(measured->truePeakDBTP, -20.0, 0.05);
}

TEST_F(MediaLoudness, MonoReadsThreeLouderThanOneChannelOfStereo) {
  const auto mono = measure(make("mono.wav", toneSource(0.1, 3, "1") + " -c:a pcm_s16le"));
  const auto left = measure(make("left.wav", toneSource(0.1, 3, "10") + " -c:a pcm_s16le"));
  ASSERT_TRUE(mono && mono->integratedLUFS && left && left->integratedLUFS);
  EXPECT_NEAR(*mono->integratedLUFS - *left->integratedLUFS, 3.01, 0.02);
}

TEST_F(MediaLoudness, FiveChannelsCountOnlyTheFirstTwo) {
  // Loud in the last three channels, which must not count.
  const std::string five =
      "-f lavfi -i 'aevalsrc=0.1*sin(2*PI*997*t)|0.05*sin(2*PI*997*t)|0.9*sin(2*PI*500*t)|"
      "0.9*sin(2*PI*500*t)|0.9*sin(2*PI*500*t):s=48000:d=2:c=5.0' -c:a pcm_f32le";
  const std::string two =
      "-f lavfi -i 'aevalsrc=0.1*sin(2*PI*997*t)|0.05*sin(2*PI*997*t):s=48000:d=2' "
      "-c:a pcm_f32le";
  const auto measuredFive = measure(make("five.wav", five));
  const auto measuredTwo = measure(make("two.wav", two));
  ASSERT_TRUE(measuredFive && measuredTwo);
  EXPECT_EQ(measuredFive, measuredTwo);
}

TEST_F(MediaLoudness, ShortAndSilentFiles) {
  const auto brief = measure(make("brief.wav", toneSource(0.5, 0.3, "11") + " -c:a pcm_f32le"));
  ASSERT_TRUE(brief);
  EXPECT_FALSE(brief->integratedLUFS);
  EXPECT_NEAR(brief->truePeakDBTP, 20 * std::log10(0.5), 0.1);

  const auto silent = measure(make("silent.wav", toneSource(0, 2, "11") + " -c:a pcm_s16le"));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->integratedLUFS);
  EXPECT_EQ(silent->truePeakDBTP, -std::numeric_limits<double>::infinity());
}

TEST_F(MediaLoudness, CompressedSoundMeasuresLikeTheOriginal) {
  const auto wav = measure(make("tone.wav", toneSource(0.2, 3, "11") + " -c:a pcm_f32le"));
  const auto aac = measure(make("tone.m4a", toneSource(0.2, 3, "11") + " -c:a aac -b:a 192k"));
  ASSERT_TRUE(wav && wav->integratedLUFS && aac && aac->integratedLUFS);
  EXPECT_NEAR(*aac->integratedLUFS, *wav->integratedLUFS, 0.1);
}

TEST_F(MediaLoudness, FilesWithoutSoundGiveNone) {
  const auto video =
      make("video.mkv", "-f lavfi -i testsrc=duration=1:size=64x64:rate=10 -c:v mpeg4");
  EXPECT_EQ(MediaAudioFileReader::tracks(video), (MediaAudioFileReader::Tracks{true, false}));
  EXPECT_EQ(MediaAudioFileReader::makeReader(video), nullptr);
  EXPECT_FALSE(measure(video));

  const fs::path garbage = folder.path() / "garbage.wav";
  std::ofstream(garbage) << "this is not a media file at all";
  EXPECT_EQ(MediaAudioFileReader::tracks(garbage), (MediaAudioFileReader::Tracks{}));
  EXPECT_FALSE(measure(garbage));
  EXPECT_FALSE(measure(folder.path() / "missing.wav"));
}

TEST_F(MediaLoudness, VideoWithSoundMeasuresItsSound) {
  const auto file =
      make("both.mkv", "-f lavfi -i testsrc=duration=2:size=64x64:rate=10 " +
                           toneSource(0.1, 2, "11") + " -c:v mpeg4 -c:a flac -shortest");
  EXPECT_EQ(MediaAudioFileReader::tracks(file), (MediaAudioFileReader::Tracks{true, true}));
  const auto measured = measure(file);
  ASSERT_TRUE(measured && measured->integratedLUFS);
  EXPECT_NEAR(*measured->integratedLUFS, -20.0, 0.1);
}

TEST_F(MediaLoudness, CancellingStopsBeforeTheNextFrame) {
  const auto file = make("long.wav", toneSource(0.1, 20, "11") + " -c:a pcm_s16le");
  int asked = 0;
  const auto measured = MediaLoudnessAnalyzer::measure(file, [&] { return ++asked >= 5; });
  EXPECT_FALSE(measured);
  // Asked before each frame; once it said yes, no further frame was decoded.
  EXPECT_EQ(asked, 5);
}

TEST_F(MediaLoudness, CancellingFromAnotherThread) {
  const auto file = make("long.wav", toneSource(0.1, 30, "11") + " -c:a pcm_s16le");
  std::atomic<bool> cancelled{false};
  std::atomic<int> frames{0};
  const auto measured = MediaLoudnessAnalyzer::measure(file, [&] {
    if (++frames == 3) {
      std::thread([&] { cancelled = true; }).join();
    }
    return cancelled.load();
  });
  EXPECT_FALSE(measured);
  // Turned true during the third question, which ended the loop.
  EXPECT_EQ(frames, 3);
}

TEST_F(MediaLoudness, ReaderDeliversPlanarFloatAtTheFilesOwnRate) {
  const auto file = make("rate.wav", toneSource(0.5, 1, "11", 44100) + " -c:a pcm_s16le");
  auto reader = MediaAudioFileReader::makeReader(file);
  ASSERT_TRUE(reader);
  MediaAudioSampleBuffer buffer;
  std::size_t frames = 0;
  float peak = 0;
  while (reader->next(buffer)) {
    EXPECT_EQ(buffer.sampleRate, 44100);
    EXPECT_EQ(buffer.channelCount, 2u);
    frames += buffer.frameCount;
    for (float s : buffer.channel(1)) peak = std::max(peak, std::fabs(s));
  }
  EXPECT_EQ(frames, 44100u);
  EXPECT_NEAR(peak, 0.5, 0.001);
  EXPECT_FALSE(reader->next(buffer));
}

}  // namespace
}  // namespace vorlantic::audio

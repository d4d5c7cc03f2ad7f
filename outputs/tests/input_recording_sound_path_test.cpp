// An input's sound from a media file decoded by FFmpeg, through a strip of the live audio
// engine and the input recording taps, into a sound-only input recording.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/engine/live/input_recording_audio_taps.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/program_audio_queue.h"
#include "outputs/recording/input_recorder.h"
#include "outputs/tests/peers.h"
#include "outputs/tests/recording_test_home.h"
#include "platform/host_clock.h"
#include "platform/serial_queue.h"
#include "platform/tests/test_support.h"
#include "sources/media/media_file_reader.h"

namespace vorlantic::input_recording_sound_path_test {
namespace {

namespace fs = std::filesystem;

// The left channel of a 24-bit stereo WAV as floats.
std::vector<float> leftSamples(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> samples;
  for (std::size_t at = 104; at + 6 <= bytes.size(); at += 6) {
    std::int32_t v = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
    if (v & 0x800000) v -= 0x1000000;
    samples.push_back(static_cast<float>(v) / 8388607.0f);
  }
  return samples;
}

TEST(InputRecordingSoundPath, AMediaInputsStripIsRecordedAtItsLevel) {
  testsupport::useTemporaryHome();
  if (!testsupport::programExists("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  testsupport::TemporaryFolder folder;
  const fs::path tone = folder.path() / "tone.wav";
  ASSERT_EQ(testsupport::commandOutput(
                "ffmpeg -v error -y -f lavfi -i "
                "'aevalsrc=0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t):s=48000:d=2' '" +
                tone.string() + "' 2>&1"),
            "");

  constexpr std::int64_t rate = 48000;
  const Uuid input = Uuid::random();
  auto taps = std::make_shared<InputRecordingAudioTaps>();
  // Media is not a recorded kind: the test attaches the strip's queue itself.
  auto queue = std::make_shared<ProgramAudioQueue>(1024, 256);
  taps->attach(input, queue);
  SerialQueue release{"fi.quolbaxen.Vorlantic.test-release"};
  LiveAudioWorker::Options options;
  options.releaseQueue = &release;
  options.startsRenderTimer = false;
  options.laneCount = 1;
  auto worker = LiveAudioWorker::create(nullptr, rate, AudioResamplingQuality{}, 2400, nullptr,
                                        nullptr, nullptr, taps, nullptr, nullptr, options);
  LiveAudioControlState state = LiveAudioControlState::initial();
  state.inputs[input] = InputAudioSettings::default_();
  worker->update(state);

  const std::int64_t start = static_cast<std::int64_t>(hostClockNanoseconds());
  InputRecorder::Configuration configuration;
  configuration.inputID = input;
  configuration.inputName = "Playlist";
  configuration.folder = folder.path() / "Inputs";
  configuration.recordsSound = true;
  configuration.sampleRate = rate;
  configuration.startNanoseconds = start;
  auto recorder = std::make_shared<InputRecorder>(configuration, nullptr, queue);
  ASSERT_EQ(recorder->start(), nullptr);

  auto reader = MediaFileReader::makeReader(tone, MediaTrackType::audio, 0, rate);
  ASSERT_TRUE(reader);
  while (auto sample = reader->next()) {
    auto* block = std::get_if<audio::AudioBlock>(&*sample);
    ASSERT_TRUE(block);
    auto kept = std::make_shared<audio::AudioBlock>(*block);
    PlanarFloat32AudioBlock planar;
    planar.descriptor.sourceID = input;
    planar.descriptor.streamKind = MediaStreamKind::audio;
    planar.sampleRate = rate;
    planar.channelCount = static_cast<std::int64_t>(kept->channelCount());
    planar.sampleCount = kept->frameCount();
    planar.channelStrideBytes = kept->channelStrideBytes();
    planar.data = kept->data();
    planar.storage = kept;
    worker->submit(planar, MediaTimestamp(start + kept->presentationTimeNanoseconds()),
                   std::nullopt);
    worker->sync([] {});
    worker->sync([&] { ASSERT_TRUE(worker->quiesceLanes(std::chrono::seconds(10))); });
  }
  std::atomic<bool> done{false};
  std::vector<fs::path> urls;
  recorder->stop([&](std::vector<fs::path> files) {
    urls = std::move(files);
    done = true;
  });
  while (!done) std::this_thread::yield();
  taps->detach(input, queue);
  worker->sync([&] { worker->quiesceLanes(std::chrono::seconds(10)); });
  worker.reset();
  release.sync([] {});

  ASSERT_EQ(urls, std::vector<fs::path>{folder.path() / "Inputs" / "Playlist.wav"});
  EXPECT_EQ(queue->refusedBlocks(), 0u);
  const std::vector<float> samples = leftSamples(urls[0]);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(rate * 19 / 10));
  double sum = 0;
  float peak = 0;
  for (std::size_t i = rate / 10; i < static_cast<std::size_t>(rate * 19 / 10); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
    peak = std::max(peak, std::fabs(samples[i]));
  }
  const double rms = std::sqrt(sum / (rate * 18 / 10));
  EXPECT_NEAR(rms, 0.25 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(peak, 0.25f, 0.01f);
}

}  // namespace
}  // namespace vorlantic::input_recording_sound_path_test

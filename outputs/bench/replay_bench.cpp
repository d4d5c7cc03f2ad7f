// The instant replay's costs, each beside its yardstick in the same run:
//   - a 10 s cut from a full 300 s ring at 50 fps with 48 kHz sound, beside copying the
//     same packet references and sound frames alone (target: at most 1.3×);
//   - the recorder's work for one 1080p Program frame at the default replay settings
//     (scale, encode, append), beside the encoder alone on that picture (at most 1.1×; the
//     share of the 20 ms frame is the time over 20 ms);
//   - writing a 10 s 1080p50 clip at 12 Mbit/s with 48 kHz stereo, beside encoding its
//     sound to AAC alone (at most 1.5×).
// Run pinned: taskset -c 0,1 build-rel/bench/vorlantic_outputs_bench --benchmark_filter=Replay
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "outputs/encoding/aac_program_encoder.h"
#include "outputs/replay/program_replay_recorder.h"
#include "outputs/replay/program_replay_ring.h"
#include "outputs/replay/replay_clip_writer.h"
#include "platform/testing/temporary_folder.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace {

constexpr std::int64_t second = 1'000'000'000;
constexpr int rate = 48000;
const std::uint32_t avc1 = fourCharacterCode("avc1");

ReplayVideoSample packet(std::int64_t frame, std::int64_t fps, std::size_t bytes) {
  auto made = std::make_shared<EncodedVideoPacket>();
  made->data.assign(bytes, 0x42);
  made->presentationTime = MediaTime{frame * second / fps, 1'000'000'000, MediaTime::valid, 0};
  made->decodeTime = made->presentationTime;
  made->duration = MediaTime{second / fps, 1'000'000'000, MediaTime::valid, 0};
  made->isKeyframe = frame % fps == 0;
  if (made->isKeyframe) made->parameterSets = std::vector<std::uint8_t>{1, 0x64, 0, 0x28};
  return made;
}

// 300 s of 50 fps pictures (a keyframe a second, 30 kB a frame) and sound, far from 0.
std::unique_ptr<ProgramReplayRing> fullRing() {
  auto ring = std::make_unique<ProgramReplayRing>(300, std::int64_t{1} << 31, rate);
  const std::int64_t start = 1000 * 50;
  for (std::int64_t frame = start; frame < start + 300 * 50; ++frame)
    ring->appendVideo(packet(frame, 50, 30'000), avc1, 1920, 1080);
  std::vector<float> left(480, 0.25f), right(480, -0.25f);
  std::lock_guard guard(ring->lock());
  for (std::int64_t block = 0; block < 300 * 100; ++block)
    ring->audio().write(1000 * rate + block * 480, 480, left, right);
  return ring;
}

void BM_ReplayCutOf10sFromAFullRing(benchmark::State& state) {
  const auto ring = fullRing();
  for (auto _ : state) {
    auto cut = ring->cut(10);
    benchmark::DoNotOptimize(cut);
  }
}
BENCHMARK(BM_ReplayCutOf10sFromAFullRing)->Unit(benchmark::kMicrosecond);

void BM_ReplayCutYardstickCopyingReferencesAndSound(benchmark::State& state) {
  const auto ring = fullRing();
  const auto cut = ring->cut(10);
  const std::vector<ReplayVideoSample>& held = cut->samples;
  const std::vector<float>& left = cut->audio->left;
  for (auto _ : state) {
    std::vector<ReplayVideoSample> samples(held.begin(), held.end());
    std::vector<float> l(left.begin(), left.end()), r(left.begin(), left.end());
    benchmark::DoNotOptimize(samples);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReplayCutYardstickCopyingReferencesAndSound)->Unit(benchmark::kMicrosecond);

PixelBuffer programPicture(int shift) {
  PixelBuffer buffer = *PixelBuffer::make(1920, 1080);
  std::minstd_rand random(static_cast<unsigned>(shift));
  for (int y = 0; y < 1080; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < 1920; ++x) {
      row[x * 4] = static_cast<std::uint8_t>((x + shift) ^ y);
      row[x * 4 + 1] = static_cast<std::uint8_t>((y + shift) / 4 + (random() & 7));
      row[x * 4 + 2] = static_cast<std::uint8_t>((x + y + shift) / 8);
      row[x * 4 + 3] = 255;
    }
  }
  buffer.publish();
  return buffer;
}

ProgramVideoEncoderSettings replaySettings() {
  // The show's default replay encoding: the canvas, 12 Mbit/s, a keyframe a second.
  ProgramVideoEncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.frameRate = FrameRate{50, 1};
  settings.bitrateKilobitsPerSecond = 12000;
  settings.keyframeIntervalSeconds = 1;
  settings.prioritisesLatency = true;
  return settings;
}

void BM_ReplayRecorderFrame1080p(benchmark::State& state) {
  auto videoTap = std::make_shared<ProgramOutputTap>();
  auto audioTap = std::make_shared<ProgramAudioTap>();
  auto recorder =
      ProgramReplayRecorder::make(60, 67'500'000, rate, replaySettings(), videoTap, audioTap);
  std::vector<PixelBuffer> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(programPicture(i * 24));
  std::int64_t frame = 0;
  for (auto _ : state) {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(frame * second / 50);
    timing.duration = MediaDuration(second / 50);
    timing.sequenceNumber = static_cast<std::uint64_t>(frame);
    state.PauseTiming();
    videoTap->publish(pictures[static_cast<std::size_t>(frame % 4)], timing);
    state.ResumeTiming();
    recorder->drainVideo();
    ++frame;
  }
  state.counters["segments"] = static_cast<double>(recorder->statistics().segmentCount);
}
BENCHMARK(BM_ReplayRecorderFrame1080p)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_ReplayRecorderYardstickEncoderAlone(benchmark::State& state) {
  H264ProgramEncoder encoder(replaySettings());
  std::vector<PixelBuffer> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(programPicture(i * 24));
  std::int64_t frame = 0;
  std::int64_t packets = 0;
  for (auto _ : state) {
    const PixelBuffer& picture = pictures[static_cast<std::size_t>(frame % 4)];
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(frame * second / 50);
    timing.duration = MediaDuration(second / 50);
    encoder.encode(BGRAPictureView{picture.data(),
                                   static_cast<std::ptrdiff_t>(picture.bytesPerRow()), 1920, 1080},
                   timing, [&packets](H264ProgramEncoder::Result) { ++packets; });
    ++frame;
  }
  benchmark::DoNotOptimize(packets);
}
BENCHMARK(BM_ReplayRecorderYardstickEncoderAlone)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();

// 10 s of real 1080p50 packets at 12 Mbit/s and their sound, made once.
const ReplayClipCut& tenSecondCut() {
  static const std::unique_ptr<ReplayClipCut> made = [] {
    H264ProgramEncoder encoder(replaySettings());
    auto ring = std::make_unique<ProgramReplayRing>(60, std::int64_t{1} << 31, rate);
    std::vector<PixelBuffer> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back(programPicture(i * 24));
    const std::int64_t start = 2000 * second;
    for (std::int64_t frame = 0; frame < 11 * 50; ++frame) {
      const PixelBuffer& picture = pictures[static_cast<std::size_t>(frame % 8)];
      MediaSampleTiming timing;
      timing.presentationTime = MediaTimestamp(start + frame * second / 50);
      timing.duration = MediaDuration(second / 50);
      encoder.encode(
          BGRAPictureView{picture.data(), static_cast<std::ptrdiff_t>(picture.bytesPerRow()), 1920,
                          1080},
          timing, [&](H264ProgramEncoder::Result result) {
            if (auto* p = std::get_if<EncodedVideoPacket>(&result))
              ring->appendVideo(std::make_shared<const EncodedVideoPacket>(std::move(*p)), avc1,
                                1920, 1080);
          });
    }
    encoder.completeFrames();
    std::vector<float> left(static_cast<std::size_t>(11 * rate)), right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
      right[i] = left[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
    {
      std::lock_guard guard(ring->lock());
      ring->audio().write(2000 * rate, static_cast<std::int64_t>(left.size()), left, right);
    }
    return std::make_unique<ReplayClipCut>(*ring->cut(10));
  }();
  return *made;
}

void BM_ReplayWriteA10sClip(benchmark::State& state) {
  const ReplayClipCut& cut = tenSecondCut();
  testsupport::TemporaryFolder folder("replay-bench");
  int n = 0;
  for (auto _ : state) {
    const auto file = folder.path() / ("clip" + std::to_string(n++) + ".mp4");
    ReplayClipWriter::write(cut, file, 256, rate);
    state.PauseTiming();
    std::filesystem::remove(file);
    state.ResumeTiming();
  }
  state.counters["seconds"] = static_cast<double>(cut.endNanoseconds - cut.startNanoseconds) / 1e9;
}
BENCHMARK(BM_ReplayWriteA10sClip)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_ReplayWriteYardstickSoundToAACAlone(benchmark::State& state) {
  const ReplayClipCut& cut = tenSecondCut();
  const std::vector<ReplayAudioChunk> chunks = ReplayClipWriter::audioSamples(*cut.audio);
  const ReplayPCMCut& sound = *cut.audio;
  for (auto _ : state) {
    AACProgramEncoder encoder(ProgramAudioEncoderSettings{rate, 256});
    std::size_t packets = 0;
    for (const ReplayAudioChunk& chunk : chunks)
      packets += encoder
                     .encode(std::span(sound.left.data() + chunk.offset, chunk.frameCount),
                             std::span(sound.right.data() + chunk.offset, chunk.frameCount),
                             chunk.startFrame)
                     .size();
    benchmark::DoNotOptimize(packets);
  }
}
BENCHMARK(BM_ReplayWriteYardstickSoundToAACAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace vorlantic

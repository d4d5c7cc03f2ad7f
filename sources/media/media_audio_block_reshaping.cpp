#include "sources/media/media_audio_block_reshaping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/vorlantic_audio_resampler.h"

namespace vorlantic {

namespace {

std::optional<audio::AudioBlock> piece(const audio::AudioBlock& block, std::int64_t offset,
                                       std::int64_t count, std::int64_t rate) {
  // Rounded to whole nanoseconds: offset / rate seconds after the block's time.
  const std::int64_t shift = static_cast<std::int64_t>(
      std::llround(static_cast<double>(offset) * 1e9 / static_cast<double>(rate)));
  return audio::AudioBlock::make(block.sampleRate(), block.channelCount(), count,
                                 block.presentationTimeNanoseconds() + shift,
                                 [&](std::span<float* const> planes) {
                                   for (std::size_t c = 0; c < planes.size(); ++c) {
                                     const std::span<const float> source = block.plane(c);
                                     std::memcpy(planes[c], source.data() + offset,
                                                 static_cast<std::size_t>(count) * sizeof(float));
                                   }
                                 });
}

}  // namespace

std::vector<audio::AudioBlock> MediaAudioBlockSplitter::split(const audio::AudioBlock& block,
                                                              std::int64_t maximumFrameCount) {
  const std::int64_t frames = block.frameCount();
  if (maximumFrameCount <= 0 || frames <= maximumFrameCount || !block.hasData()) return {block};
  const double rate = block.sampleRate();
  if (!(std::isfinite(rate) && rate > 0 && rate < 2147483648.0)) return {block};
  const auto timescale = static_cast<std::int64_t>(rate);
  if (timescale <= 0) return {block};

  std::vector<audio::AudioBlock> pieces;
  pieces.reserve(static_cast<std::size_t>((frames + maximumFrameCount - 1) / maximumFrameCount));
  for (std::int64_t offset = 0; offset < frames;) {
    const std::int64_t count = std::min(frames - offset, maximumFrameCount);
    std::optional<audio::AudioBlock> made = piece(block, offset, count, timescale);
    if (!made) {
      // The rest in one block, or the whole block when nothing was cut yet.
      if (pieces.empty()) return {block};
      if (std::optional<audio::AudioBlock> rest = piece(block, offset, frames - offset, timescale))
        pieces.push_back(std::move(*rest));
      return pieces;
    }
    pieces.push_back(std::move(*made));
    offset += count;
  }
  return pieces;
}

std::size_t MediaAudioBlockResampler::outputFrameCapacity(const audio::AudioBlock& block) noexcept {
  return 4 * static_cast<std::size_t>(std::max<std::int64_t>(0, block.frameCount())) + 64;
}

std::optional<std::size_t> MediaAudioBlockResampler::resample(
    const audio::AudioBlock& block, audio::VorlanticAudioResampler& resampler,
    std::span<float> left, std::span<float> right) {
  if (block.frameCount() <= 0 || !block.hasData() || block.channelCount() == 0) return std::nullopt;
  const float* sourceLeft = block.plane(0).data();
  const float* sourceRight = block.channelCount() > 1 ? block.plane(1).data() : sourceLeft;
  const auto frames = static_cast<std::size_t>(block.frameCount());
  const std::size_t capacity = std::min(left.size(), right.size());
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const int status = resampler.process(sourceLeft, sourceRight, frames, left.data(), right.data(),
                                       capacity, consumed, produced);
  if (status != 0 || produced == 0) return std::nullopt;
  return produced;
}

std::optional<audio::AudioBlock> MediaAudioBlockResampler::resample(
    const audio::AudioBlock& block, audio::VorlanticAudioResampler& resampler,
    std::uint32_t sampleRate) {
  if (block.frameCount() <= 0 || !block.hasData() || block.channelCount() == 0) return block;
  if (sampleRate == 0) return std::nullopt;
  const std::size_t capacity = outputFrameCapacity(block);
  std::vector<float> outLeft(capacity);
  std::vector<float> outRight(capacity);
  const std::optional<std::size_t> produced = resample(block, resampler, outLeft, outRight);
  if (!produced) return std::nullopt;
  return audio::AudioBlock::make(
      sampleRate, 2, static_cast<std::int64_t>(*produced), block.presentationTimeNanoseconds(),
      [&](std::span<float* const> planes) {
        std::memcpy(planes[0], outLeft.data(), *produced * sizeof(float));
        std::memcpy(planes[1], outRight.data(), *produced * sizeof(float));
      });
}

}  // namespace vorlantic

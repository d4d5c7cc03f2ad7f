#include "audio/engine/live/live_audio_source_processor.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio_mixer_core.h"
#include "audio/engine/live/wide_integer.h"
#include "audio/engine/resampling_quality_conversion.h"
#include "audio/engine/vst3/live_audio_vst3_processing_path.h"

namespace vorlantic {

namespace {

using wide::Wide;

std::string sourceProcessorErrorText(const LiveAudioSourceProcessorError::Case& value) {
  using E = LiveAudioSourceProcessorError;
  struct Visitor {
    std::string operator()(const E::UnsupportedSampleRate& e) const {
      // The runs of spaces are the system's own text.
      return fmt::format(
          "A source declaring {} Hz cannot be converted for a Show at {} Hz.       Supported "
          "rates are {} to       {} Hz, and a source may be at most       {} times below the "
          "Show's rate.",
          e.input, e.show, LiveAudioSourceProcessor::minimumSampleRate,
          LiveAudioSourceProcessor::maximumSampleRate,
          LiveAudioSourceProcessor::maximumDownsamplingFactor);
    }
    std::string operator()(const E::InvalidConfiguration&) const {
      return "The live source audio processor received an invalid format or storage limit.";
    }
    std::string operator()(const E::MissingMediaAudioFormat&) const {
      return "The decoded audio sample has no stream format description.";
    }
    std::string operator()(const E::UnsupportedMediaAudioFormat&) const {
      return "FFmpeg did not provide the requested non-interleaved Float32 PCM audio.";
    }
  };
  return std::visit(Visitor{}, value);
}

std::int64_t checkedInputRate(std::int64_t input, std::int64_t channels, std::int64_t show) {
  using E = LiveAudioSourceProcessorError;
  if (input < 1 || channels < 1 || show < 1) throw E(E::InvalidConfiguration{});
  const auto supported = [](std::int64_t rate) {
    return rate >= LiveAudioSourceProcessor::minimumSampleRate &&
           rate <= LiveAudioSourceProcessor::maximumSampleRate;
  };
  if (!supported(input) || !supported(show) ||
      input * LiveAudioSourceProcessor::maximumDownsamplingFactor < show) {
    throw E(E::UnsupportedSampleRate{input, show});
  }
  return input;
}

std::uint32_t routeMaskOf(const InputAudioMixAssignments& assignments) {
  std::uint32_t mask = 0;
  for (AudioMix mix : allAudioMixes) {
    if (assignments[mix]) mask |= 1u << index(mix);
  }
  return mask;
}

std::uint64_t elapsedNanoseconds(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

}  // namespace

LiveAudioSourceProcessorError::LiveAudioSourceProcessorError(Case value)
    : Error(sourceProcessorErrorText(value)), value_(value) {}

std::int64_t LiveAudioSourceProcessor::capacityFrameCount(std::int64_t inputSampleRate,
                                                          std::int64_t showSampleRate) {
  if (inputSampleRate < 1 || showSampleRate < 1) return 0;
  const Wide product = Wide{showSampleRate} * maximumBlockFrameCount;
  const Wide frames = (product + inputSampleRate - 1) / inputSampleRate + 256;
  return frames > std::numeric_limits<std::int64_t>::max()
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(frames);
}

LiveAudioSourceProcessor::LiveAudioSourceProcessor(
    std::int64_t inputSampleRate, std::int64_t inputChannelCount, std::int64_t showSampleRate,
    AudioResamplingQuality resamplingQuality,
    std::shared_ptr<LiveAudioVST3Processing> vst3Processor, std::int64_t muteFadeMilliseconds,
    bool readsMediaSamples)
    : inputSampleRate_(checkedInputRate(inputSampleRate, inputChannelCount, showSampleRate)),
      inputChannelCount_(inputChannelCount),
      showSampleRate_(showSampleRate),
      capacity_(capacityFrameCount(inputSampleRate, showSampleRate)),
      vst3Processor_(std::move(vst3Processor)),
      normalizedLeft_(normalizedCapacity, 0.0f),
      normalizedRight_(normalizedCapacity, 0.0f),
      retimeScratchLeft_(normalizedCapacity, 0.0f),
      retimeScratchRight_(normalizedCapacity, 0.0f),
      resampledLeft_(static_cast<std::size_t>(capacity_), 0.0f),
      resampledRight_(static_cast<std::size_t>(capacity_), 0.0f),
      mixed_(mixCount, capacity_),
      soloLeft_(static_cast<std::size_t>(capacity_), 0.0f),
      soloRight_(static_cast<std::size_t>(capacity_), 0.0f) {
  if (readsMediaSamples)
    mediaAudioBuffers_.assign(static_cast<std::size_t>(inputChannelCount_), nullptr);
  if (inputSampleRate_ != showSampleRate_) {
    resampler_ = std::make_unique<audio::VorlanticAudioResampler>(
        static_cast<std::uint64_t>(inputSampleRate_), static_cast<std::uint64_t>(showSampleRate_),
        resamplerQuality(resamplingQuality));
  }
  setMuteFadeMilliseconds(muteFadeMilliseconds);
}

LiveAudioSourceProcessor::~LiveAudioSourceProcessor() = default;

LiveAudioSourceProcessor::Format LiveAudioSourceProcessor::mediaFormat(
    const MediaAudioSample& sample) {
  using E = LiveAudioSourceProcessorError;
  const audio::AudioBlock& block = sample.audio;
  if (!block.hasData()) throw E(E::MissingMediaAudioFormat{});
  const double rate = block.sampleRate();
  if (!std::isfinite(rate) || block.channelCount() < 1) throw E(E::UnsupportedMediaAudioFormat{});
  const double rounded = std::round(rate);
  // 2^63 is the first double beyond the signed range.
  if (rounded < 1 || rounded >= 9223372036854775808.0) throw E(E::UnsupportedMediaAudioFormat{});
  return {static_cast<std::int64_t>(rounded), static_cast<std::int64_t>(block.channelCount())};
}

bool LiveAudioSourceProcessor::loadStereo(const float* left, const float* right,
                                          std::int64_t frameCount) noexcept {
  if (left == nullptr || right == nullptr || frameCount < 1 || frameCount > normalizedCapacity)
    return false;
  std::memcpy(normalizedLeft_.data(), left, static_cast<std::size_t>(frameCount) * sizeof(float));
  std::memcpy(normalizedRight_.data(), right, static_cast<std::size_t>(frameCount) * sizeof(float));
  return true;
}

bool LiveAudioSourceProcessor::loadPlanarFloat32(
    const void* data, std::size_t dataByteCount, std::int64_t channelCount, std::int64_t frameCount,
    std::size_t channelStrideBytes, const InputAudioChannelSelection& selection) noexcept {
  if (channelCount < 1 || frameCount < 1 || frameCount > normalizedCapacity ||
      selection.firstChannel < 1)
    return false;
  return audio::VorlanticAudioMixer::normalizePlanarFloat32(
             data, dataByteCount, static_cast<std::size_t>(channelCount),
             static_cast<std::uint64_t>(frameCount), channelStrideBytes,
             static_cast<std::size_t>(selection.firstChannel),
             selection.mode == InputAudioChannelSelection::Mode::mono, normalizedLeft_.data(),
             normalizedRight_.data()) == 0;
}

bool LiveAudioSourceProcessor::loadMedia(const audio::AudioBlock& block,
                                         const InputAudioChannelSelection& selection) noexcept {
  if (mediaAudioBuffers_.empty() || !block.hasData()) return false;
  const std::int64_t frames = block.frameCount();
  const auto channels = static_cast<std::int64_t>(block.channelCount());
  if (channels != inputChannelCount_ || frames < 1 || frames > normalizedCapacity) return false;
  for (std::size_t c = 0; c < mediaAudioBuffers_.size(); ++c)
    mediaAudioBuffers_[c] = block.plane(c).data();
  // The same choice of channels as planar capture data.
  const std::int64_t first = selection.firstChannel;
  const bool single = selection.mode == InputAudioChannelSelection::Mode::mono || channels == 1;
  if (first < 1 || first > channels || (!single && first + 1 > channels)) return false;
  const float* left = mediaAudioBuffers_[static_cast<std::size_t>(first - 1)];
  const float* right = single ? left : mediaAudioBuffers_[static_cast<std::size_t>(first)];
  return loadStereo(left, right, frames);
}

std::int64_t LiveAudioSourceProcessor::retime(
    std::int64_t frameCount, std::optional<std::int64_t> disciplinedFrameCount) noexcept {
  if (!disciplinedFrameCount) return frameCount;
  const std::int64_t m = frameCount;
  const std::int64_t r = *disciplinedFrameCount;
  if (r < 1 || m < 1 || r > normalizedCapacity || m > normalizedCapacity || r == m) return m;
  const float* inLeft = normalizedLeft_.data();
  const float* inRight = normalizedRight_.data();
  for (std::int64_t j = 0; j < r; ++j) {
    // Output frame j reads input position j × m / r.
    const std::int64_t numerator = j * m;
    const std::int64_t i0 = numerator / r;
    const std::int64_t i1 = std::min(i0 + 1, m - 1);
    const float fraction = static_cast<float>(numerator % r) / static_cast<float>(r);
    const auto k = static_cast<std::size_t>(j);
    retimeScratchLeft_[k] = inLeft[i0] + (inLeft[i1] - inLeft[i0]) * fraction;
    retimeScratchRight_[k] = inRight[i0] + (inRight[i1] - inRight[i0]) * fraction;
  }
  std::memcpy(normalizedLeft_.data(), retimeScratchLeft_.data(),
              static_cast<std::size_t>(r) * sizeof(float));
  std::memcpy(normalizedRight_.data(), retimeScratchRight_.data(),
              static_cast<std::size_t>(r) * sizeof(float));
  clockRetimer_ = {normalizedLeft_[static_cast<std::size_t>(r - 1)],
                   normalizedRight_[static_cast<std::size_t>(r - 1)], true};
  return r;
}

// Runs in real time (a source lane).
std::int64_t LiveAudioSourceProcessor::placedPresentationNanoseconds(
    std::int64_t presentationNanoseconds) noexcept {
  if (!resampler_ || presentationNanoseconds < 0) return presentationNanoseconds;
  constexpr Wide second = 1'000'000'000;
  const Wide sourceFrame = Wide{presentationNanoseconds} * inputSampleRate_ / second;
  const Wide tolerance = std::max<Wide>(1, Wide{inputSampleRate_} / 1000);
  if (convertedRun_) {
    const Wide expected = Wide{convertedRun_->sourceStartFrame} + convertedRun_->consumedFrames;
    const Wide apart = expected > sourceFrame ? expected - sourceFrame : sourceFrame - expected;
    if (apart > tolerance) convertedRun_.reset();
  }
  if (!convertedRun_) {
    const Wide showFrame = Wide{presentationNanoseconds} * showSampleRate_ / second;
    if (!wide::fitsInt64(sourceFrame) || !wide::fitsInt64(showFrame))
      return presentationNanoseconds;
    convertedRun_ = ConvertedRun{static_cast<std::int64_t>(sourceFrame),
                                 static_cast<std::int64_t>(showFrame), 0, 0};
  }
  // The first nanosecond of the frame, so that the timeline's rounding down lands on it.
  const Wide frame = Wide{convertedRun_->showStartFrame} + convertedRun_->producedFrames;
  const Wide placed = (frame * second + showSampleRate_ - 1) / showSampleRate_;
  return wide::fitsInt64(placed) ? static_cast<std::int64_t>(placed) : presentationNanoseconds;
}

// Runs in real time (a source lane).
void LiveAudioSourceProcessor::processNormalized(
    std::int64_t frameCount, const InputAudioSettings& settings, double followWeight,
    std::optional<RecordingHandler> recordingHandler, ActivityHandler activityHandler,
    std::optional<SoloHandler> soloHandler, OutputHandler outputHandler) noexcept {
  const std::int64_t n = frameCount;
  if (n < 0 || n > normalizedCapacity) return;
  float* normalizedLeft = normalizedLeft_.data();
  float* normalizedRight = normalizedRight_.data();
  const auto frames = static_cast<std::size_t>(n);

  // Sanitise and meter on arrival.
  if (n >= 1) {
    nonFiniteInputSamples_.fetch_add(
        audio::VorlanticAudioMixer::sanitize(normalizedLeft, normalizedRight, frames),
        std::memory_order_relaxed);
  }
  activityHandler(std::span<const float>(normalizedLeft, frames),
                  std::span<const float>(normalizedRight, frames),
                  audio::SourceMeterPoint::arriving());

  // To the show rate.
  float* left = resampledLeft_.data();
  float* right = resampledRight_.data();
  std::int64_t d = 0;
  if (resampler_) {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const int status = resampler_->process(normalizedLeft, normalizedRight, frames, left, right,
                                           static_cast<std::size_t>(capacity_), consumed, produced);
    if (status == 0 && convertedRun_) {
      convertedRun_->consumedFrames += static_cast<std::int64_t>(consumed);
      convertedRun_->producedFrames += static_cast<std::int64_t>(produced);
    }
    if (status != 0 || consumed < frames || produced == 0) return;
    d = static_cast<std::int64_t>(produced);
  } else {
    if (n == 0) return;
    std::memcpy(left, normalizedLeft, frames * sizeof(float));
    std::memcpy(right, normalizedRight, frames * sizeof(float));
    d = n;
  }
  const auto showFrames = static_cast<std::size_t>(d);

  if (recordingHandler) {
    (*recordingHandler)(std::span<const float>(left, showFrames),
                        std::span<const float>(right, showFrames));
  }

  if (settings.heardChannel == InputAudioSplitChannel::second) {
    std::memcpy(left, right, showFrames * sizeof(float));
  } else if (settings.heardChannel == InputAudioSplitChannel::first) {
    std::memcpy(right, left, showFrames * sizeof(float));
  }

  // Effects, timed for the workload report.
  lastEffectNanoseconds_ = 0;
  if (vst3Processor_) {
    const auto start = std::chrono::steady_clock::now();
    vst3Processor_->process(left, right, d, nextVST3SampleTime_);
    lastEffectNanoseconds_ = elapsedNanoseconds(start);
    if (nextVST3SampleTime_ > std::numeric_limits<std::int64_t>::max() - d) {
      vst3Processor_->resetProcessing();
      nextVST3SampleTime_ = 0;
    } else {
      nextVST3SampleTime_ += d;
    }
    nonFiniteEffectSamples_.fetch_add(audio::VorlanticAudioMixer::sanitize(left, right, showFrames),
                                      std::memory_order_relaxed);
  }

  if (settings.balance != 0) {
    const InputAudioSettings::BalanceGains gains =
        InputAudioSettings::balanceGains(settings.balance);
    for (std::size_t i = 0; i < showFrames; ++i) {
      left[i] *= gains.left;
      right[i] *= gains.right;
    }
  }

  const double gainDecibels = settings.gain.decibels;
  const auto gain = static_cast<float>(std::pow(10.0, gainDecibels / 20));
  activityHandler(std::span<const float>(left, showFrames),
                  std::span<const float>(right, showFrames),
                  audio::SourceMeterPoint::leaving(gainDecibels));

  const std::int64_t mixedFrames = std::min(capacity_, d);
  const LiveAudioMixPlanes planes = mixed_.planes(mixedFrames);
  const std::uint32_t routeMask = routeMaskOf(settings.mixAssignments);
  // Every plane starts the block silent; only the ones written since they were last
  // cleared need it: routed ones over this block, ones no longer routed over all that
  // any block wrote.
  const std::uint32_t written = routeMask | writtenMask_;
  writtenFrameCount_ = std::max(writtenFrameCount_, mixedFrames);
  for (std::size_t mix = 0; mix < static_cast<std::size_t>(mixCount); ++mix) {
    if ((written & (1u << mix)) == 0) continue;
    const std::int64_t frames = (routeMask & (1u << mix)) != 0 ? mixedFrames : writtenFrameCount_;
    std::memset(planes.left(mix), 0, static_cast<std::size_t>(frames) * sizeof(float));
    std::memset(planes.right(mix), 0, static_cast<std::size_t>(frames) * sizeof(float));
  }
  writtenMask_ = routeMask;

  // The mute fade moves by the block's share of a full fade.
  const float target = settings.isMuted ? 0.0f : 1.0f;
  const float startLevel = muteLevel_.value_or(target);
  const float step = static_cast<float>(
      static_cast<double>(d) / static_cast<double>(std::max<std::int64_t>(muteFadeFrames_, 1)));
  const float endLevel = startLevel < target ? std::min(startLevel + step, target)
                                             : std::max(startLevel - step, target);
  muteLevel_ = endLevel;

  const LiveAudioMixPlanes::Pairs pairs = planes.pairs();
  audio::VorlanticAudioMixer::mixSource(left, right, static_cast<std::size_t>(mixedFrames), gain,
                                        static_cast<float>(followWeight), startLevel, endLevel,
                                        routeMask, pairs.begin(), pairs.count);
  outputHandler(planes, routeMask);

  if (soloHandler) {
    audio::VorlanticAudioMixer::sendSource(left, right, static_cast<std::size_t>(mixedFrames), gain,
                                           soloLeft_.data(), soloRight_.data());
    const auto soloFrames = static_cast<std::size_t>(mixedFrames);
    (*soloHandler)(std::span<const float>(soloLeft_.data(), soloFrames),
                   std::span<const float>(soloRight_.data(), soloFrames));
  }
}

// Runs in real time (a source lane).
void LiveAudioSourceProcessor::reset() noexcept {
  if (resampler_) resampler_->reset();
  convertedRun_.reset();
  resetEffects();
}

void LiveAudioSourceProcessor::prepareForNextReset() noexcept {
  if (resampler_) resampler_->prepareSpare();
}

void LiveAudioSourceProcessor::resetEffects() noexcept {
  if (vst3Processor_) vst3Processor_->resetProcessing();
  nextVST3SampleTime_ = 0;
}

void LiveAudioSourceProcessor::setMuteFadeMilliseconds(std::int64_t milliseconds) noexcept {
  const Wide frames = Wide{std::max<std::int64_t>(0, milliseconds)} * showSampleRate_ / 1000;
  muteFadeFrames_ = static_cast<std::int64_t>(
      std::clamp<Wide>(frames, 1, std::numeric_limits<std::int64_t>::max()));
}

void LiveAudioSourceProcessor::countPlacement(LiveAudioTimelinePlacement placement,
                                              std::int64_t frameCount) noexcept {
  const auto frames = static_cast<std::uint64_t>(std::max<std::int64_t>(0, frameCount));
  switch (placement) {
    case LiveAudioTimelinePlacement::kept:
      keptFrames_.fetch_add(frames, std::memory_order_relaxed);
      break;
    case LiveAudioTimelinePlacement::late:
      lateFrames_.fetch_add(frames, std::memory_order_relaxed);
      break;
    case LiveAudioTimelinePlacement::early:
      earlyFrames_.fetch_add(frames, std::memory_order_relaxed);
      break;
  }
}

}  // namespace vorlantic

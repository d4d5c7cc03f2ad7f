#pragma once

#include <span>
#include <variant>

namespace vorlantic::audio {

// One stereo meter reading as linear amplitude (1.0 is full scale).
struct InputAudioActivityLevel {
  enum class Channel { left, right };

  float leftPeak = 0;
  float rightPeak = 0;
  float leftHold = 0;
  float rightHold = 0;

  static const InputAudioActivityLevel& zero();

  // The largest finite |sample × gain| of each channel (NaN and infinities are skipped),
  // holds 0; the zero level when the two channels differ in length.
  static InputAudioActivityLevel measure(std::span<const float> left, std::span<const float> right,
                                         double gainDecibels);
  // Several inputs as one reading: each field the root of the sum of squares. One level
  // comes back unchanged; none gives zero.
  static InputAudioActivityLevel powerSum(std::span<const InputAudioActivityLevel> levels);

  // The larger of each of the four fields.
  InputAudioActivityLevel maximum(const InputAudioActivityLevel& other) const;
  bool isZero() const { return *this == zero(); }

  float peak(Channel channel) const { return channel == Channel::left ? leftPeak : rightPeak; }
  float hold(Channel channel) const { return channel == Channel::left ? leftHold : rightHold; }

  bool operator==(const InputAudioActivityLevel&) const = default;
};

// Where a strip's block was measured: as it arrives, or as it leaves with the strip's
// gain applied.
struct SourceMeterPoint {
  struct Arriving {
    bool operator==(const Arriving&) const = default;
  };
  struct Leaving {
    double gainDecibels = 0;
    bool operator==(const Leaving&) const = default;
  };

  std::variant<Arriving, Leaving> value;

  static SourceMeterPoint arriving() { return {Arriving{}}; }
  static SourceMeterPoint leaving(double gainDecibels) { return {Leaving{gainDecibels}}; }
  bool isOutput() const { return std::holds_alternative<Leaving>(value); }
  // 0 at arriving.
  double gainDecibels() const;

  bool operator==(const SourceMeterPoint&) const = default;
};

}  // namespace vorlantic::audio

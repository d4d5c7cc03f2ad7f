#pragma once

// Test signals and the libebur128 reference for the loudness tests.

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace vorlantic::audio::loudness_test {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;

  std::size_t frames() const { return left.size(); }
  void append(const Stereo& other) {
    left.insert(left.end(), other.left.begin(), other.left.end());
    right.insert(right.end(), other.right.begin(), other.right.end());
  }
};

inline std::size_t framesOf(double seconds, double rate) {
  return static_cast<std::size_t>(std::llround(seconds * rate));
}

// A sine in both channels (or only the left).
inline Stereo tone(double frequency, double amplitude, double seconds, double rate,
                   bool bothChannels = true) {
  const std::size_t n = framesOf(seconds, rate);
  Stereo s{std::vector<float>(n), std::vector<float>(n, 0.0f)};
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    if (bothChannels) s.right[i] = s.left[i];
  }
  return s;
}

// The amplitude of a 997 Hz sine in both channels that reads the given loudness.
inline double amplitudeFor(double lufs) { return std::pow(10.0, lufs / 20); }

// Uniform noise, independent per channel, deterministic.
inline Stereo noise(double amplitude, double seconds, double rate, std::uint32_t seed = 1) {
  const std::size_t n = framesOf(seconds, rate);
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2 - 1;
  };
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] = static_cast<float>(amplitude * next());
    s.right[i] = static_cast<float>(amplitude * next());
  }
  return s;
}

// libebur128 measuring the same planar signal.
class Reference {
 public:
  Reference(double rate, int mode)
      : state_(ebur128_init(2, static_cast<unsigned long>(rate), mode), &destroy) {}

  void add(const Stereo& s) {
    std::vector<float> interleaved(2 * s.frames());
    for (std::size_t i = 0; i < s.frames(); ++i) {
      interleaved[2 * i] = s.left[i];
      interleaved[2 * i + 1] = s.right[i];
    }
    ebur128_add_frames_float(state_.get(), interleaved.data(), s.frames());
  }
  std::optional<double> integrated() const {
    double out = 0;
    if (ebur128_loudness_global(state_.get(), &out) != EBUR128_SUCCESS || !std::isfinite(out)) {
      return std::nullopt;
    }
    return out;
  }
  std::optional<double> shortTerm() const {
    double out = 0;
    if (ebur128_loudness_shortterm(state_.get(), &out) != EBUR128_SUCCESS || !std::isfinite(out)) {
      return std::nullopt;
    }
    return out;
  }

 private:
  static void destroy(ebur128_state* state) { ebur128_destroy(&state); }
  std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state_;
};

}  // namespace vorlantic::audio::loudness_test

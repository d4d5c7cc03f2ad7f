#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlantic::audio {

// The live spectrum behind one EQ curve view: one level in dB per display frequency from
// the newest 4096 tapped samples, rising at once and falling 30 dB per second. Main thread.
class BuiltInEQSpectrum {
 public:
  static constexpr std::size_t sampleCount = 4096;
  static constexpr float floorDecibels = -90;
  // Given a buffer and its count, writes fresh samples into it and returns true, or false.
  using Reader = std::function<bool(float* samples, std::size_t count)>;

  // frequencies in Hz, ascending.
  BuiltInEQSpectrum(double sampleRate, std::vector<double> frequencies);
  ~BuiltInEQSpectrum();
  BuiltInEQSpectrum(const BuiltInEQSpectrum&) = delete;
  BuiltInEQSpectrum& operator=(const BuiltInEQSpectrum&) = delete;

  // One display refresh; returns what read returned. levels() then holds what to draw.
  bool update(std::chrono::system_clock::time_point now, const Reader& read);
  // One level per display frequency; every level is the floor unless exactly 4096 samples.
  std::vector<float> measure(std::span<const float> samples) const;

  double sampleRate() const { return sampleRate_; }
  const std::vector<double>& frequencies() const { return frequencies_; }
  const std::vector<float>& levels() const { return levels_; }

 private:
  class Transform;

  double sampleRate_;
  std::vector<double> frequencies_;
  std::vector<float> levels_;
  std::vector<float> window_;
  std::unique_ptr<Transform> transform_;
  std::vector<float> samples_;
  std::optional<std::chrono::system_clock::time_point> lastUpdate_;
};

}  // namespace vorlantic::audio

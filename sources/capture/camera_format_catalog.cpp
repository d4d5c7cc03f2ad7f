#include "sources/capture/camera_format_catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "model/text/locale_number_text.h"
#include "sources/capture/camera_capture_error.h"

namespace vorlantic {

namespace {

double rateOf(const FrameRate& rate) {
  return static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
}

bool isInterlaced(InputVideoScanMode mode) { return mode == InputVideoScanMode::interlaced; }

}  // namespace

std::string CameraFormatOption::id() const {
  return std::to_string(preference.width) + "x" + std::to_string(preference.height) + "-" +
         std::string(toString(preference.scanMode)) + "-" +
         std::to_string(preference.frameRate.numerator) + "-" +
         std::to_string(preference.frameRate.denominator);
}

std::string CameraFormatOption::label() const {
  return std::to_string(preference.width) + " × " + std::to_string(preference.height) + " · " +
         localeNumberText(rateOf(preference.frameRate), 0, 2) +
         (isInterlaced(preference.scanMode) ? "i" : "p");
}

const std::vector<FrameRate>& CameraFormatCatalog::standardFrameRates() {
  static const std::vector<FrameRate> rates{{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                            {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  return rates;
}

std::optional<FrameRate> CameraFormatCatalog::rationalFrameRate(double rate) {
  if (!std::isfinite(rate)) return std::nullopt;
  for (const FrameRate& standard : standardFrameRates())
    if (std::fabs(rate - rateOf(standard)) < 0.01) return standard;
  const double thousandfold = std::round(rate * 1000);  // halves away from zero
  // 2^63 itself is the first double outside the signed range.
  if (!(thousandfold >= -9223372036854775808.0 && thousandfold < 9223372036854775808.0))
    return std::nullopt;
  const auto v = static_cast<std::int64_t>(thousandfold);
  const std::uint64_t magnitude =
      v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::int64_t g = static_cast<std::int64_t>(std::gcd(magnitude, std::uint64_t{1000}));
  if (g < 2) g = 1;
  return FrameRate{v / g, 1000 / g};
}

std::vector<CameraFormatOption> CameraFormatCatalog::options(
    const std::vector<CameraFormatCandidate>& candidates) {
  std::vector<CameraFormatOption> found;
  std::unordered_set<VideoCaptureFormatPreference> seen;
  for (const CameraFormatCandidate& candidate : candidates) {
    const bool interlaced = isInterlaced(candidate.scanMode);
    const double factor = interlaced ? 2 : 1;
    std::vector<FrameRate> rates = standardFrameRates();
    for (const CameraFrameRateRange& range : candidate.supportedSampleRateRanges)
      if (std::fabs(range.maximum - range.minimum) < 0.001)
        if (const auto snapped = rationalFrameRate(factor * range.minimum))
          rates.push_back(*snapped);
    for (const FrameRate& rate : rates) {
      const double value = interlaced ? rateOf(rate) / 2 : rateOf(rate);
      const bool held = std::any_of(
          candidate.supportedSampleRateRanges.begin(), candidate.supportedSampleRateRanges.end(),
          [value](const CameraFrameRateRange& range) { return range.contains(value); });
      if (!held) continue;
      VideoCaptureFormatPreference preference{candidate.width, candidate.height, candidate.scanMode,
                                              rate};
      if (seen.insert(preference).second) found.push_back({preference});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const CameraFormatOption& a, const CameraFormatOption& b) {
                     const auto& p = a.preference;
                     const auto& q = b.preference;
                     if (p.width != q.width) return p.width > q.width;
                     if (p.height != q.height) return p.height > q.height;
                     if (p.scanMode != q.scanMode) return !isInterlaced(p.scanMode);
                     return rateOf(p.frameRate) > rateOf(q.frameRate);
                   });
  return found;
}

std::optional<CameraFormatCandidate> CameraFormatSelector::select(
    const VideoCaptureFormatPreference& preference,
    const std::vector<CameraFormatCandidate>& candidates) {
  double target = rateOf(preference.frameRate);
  if (isInterlaced(preference.scanMode)) target /= 2;
  for (const CameraFormatCandidate& candidate : candidates) {
    if (candidate.width != preference.width || candidate.height != preference.height ||
        candidate.scanMode != preference.scanMode)
      continue;
    for (const CameraFrameRateRange& range : candidate.supportedSampleRateRanges)
      if (range.contains(target)) return candidate;
  }
  return std::nullopt;
}

MediaTime CameraFormatSelector::sampleDuration(const VideoCaptureFormatPreference& preference) {
  const FrameRate& rate = preference.frameRate;
  const auto refuse = [] {
    return CameraCaptureError::of(CameraCaptureError::Code::invalidRequestedFrameRate);
  };
  if (rate.numerator <= 0 || rate.numerator > std::numeric_limits<std::int32_t>::max())
    throw refuse();
  std::int64_t value = rate.denominator;
  if (isInterlaced(preference.scanMode) && __builtin_mul_overflow(value, 2, &value)) throw refuse();
  if (value <= 0) throw refuse();
  MediaTime duration;
  duration.value = value;
  duration.timescale = static_cast<std::int32_t>(rate.numerator);
  duration.flags = MediaTime::valid;
  return duration;
}

}  // namespace vorlantic

#include "audio/engine/live/output_dropout_watch.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vorlantic::output_dropout_watch {
namespace {

std::string times(std::uint64_t n) {
  return n == 1 ? std::string("once") : fmt::format("{} times", n);
}

}  // namespace
}  // namespace vorlantic::output_dropout_watch

namespace vorlantic {

using namespace std::chrono_literals;

std::optional<std::string> OutputDropoutWatch::observe(const Counts& counts, bool isSuspended,
                                                       const std::string& deviceName,
                                                       std::int64_t blockMilliseconds,
                                                       std::int64_t playoutMilliseconds, Date now) {
  using output_dropout_watch::times;
  if (!firstSeen) firstSeen = now;
  if (isSuspended) {
    baseline.reset();
    return std::nullopt;
  }
  if (now - *firstSeen < 5s || !baseline || counts.overflow < baseline->overflow ||
      counts.underflow < baseline->underflow) {
    baseline = counts;
    return std::nullopt;
  }
  pending.overflow += counts.overflow - baseline->overflow;
  pending.underflow += counts.underflow - baseline->underflow;
  baseline = counts;
  if (pending.overflow == 0 && pending.underflow == 0) return std::nullopt;
  if (lastReport && now - *lastReport < 10s) return std::nullopt;
  total.overflow += pending.overflow;
  total.underflow += pending.underflow;
  std::string parts;
  if (pending.overflow > 0)
    parts = fmt::format("skipped {} ms of sound {} (its queue was full)", blockMilliseconds,
                        times(pending.overflow));
  if (pending.underflow > 0) {
    if (!parts.empty()) parts += " and ";
    parts += fmt::format("went silent for about {} ms {} (its queue ran dry)", playoutMilliseconds,
                         times(pending.underflow));
  }
  std::string text = fmt::format("Audio output: {} {}; {} since it opened", deviceName, parts,
                                 total.overflow + total.underflow);
  pending = {};
  lastReport = now;
  return text;
}

std::optional<std::string> OutputDropoutWatch::observeDrift(double partsPerMillion,
                                                            bool isSaturated, bool isSuspended,
                                                            const std::string& deviceName,
                                                            Date now) {
  if (isSuspended) return std::nullopt;
  if (!firstPlayed) firstPlayed = now;
  if (now - *firstPlayed < 120s) return std::nullopt;
  if (isSaturated) {
    if (hasSaidSaturation) return std::nullopt;
    hasSaidSaturation = true;
    return fmt::format(
        "Audio output: {} plays more than 1000 ppm away from this computer's clock, further than "
        "a clock drifts: its sound may skip. Check the device's sample rate",
        deviceName);
  }
  if (hasSaidDrift) return std::nullopt;
  hasSaidDrift = true;
  const double rounded = std::isfinite(partsPerMillion) ? std::round(partsPerMillion) : 0.0;
  if (rounded == 0)
    return fmt::format("Audio output: {} keeps time with this computer's clock", deviceName);
  return fmt::format("Audio output: {} plays {} ppm {} than this computer's clock, corrected",
                     deviceName, static_cast<std::int64_t>(std::fabs(rounded)),
                     rounded > 0 ? "slower" : "faster");
}

}  // namespace vorlantic

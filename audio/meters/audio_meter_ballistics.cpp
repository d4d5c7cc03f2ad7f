#include "audio/meters/audio_meter_ballistics.h"

#include <algorithm>
#include <cmath>

namespace vorlantic::audio {

namespace {

void stepSide(float& bar, AudioMeterBallistics::PeakHold& hold, float x, double release,
              double holdDecay, double dt) {
  if (x >= bar) {
    bar = x;
  } else {
    bar = static_cast<float>(bar + (double(x) - bar) * release);
    if (bar < AudioMeterBallistics::gateLevel && x < AudioMeterBallistics::gateLevel) bar = 0;
  }
  if (x >= hold.peak) {
    hold = {x, 0};
    return;
  }
  hold.age += dt;
  if (hold.age <= AudioMeterBallistics::holdSeconds) return;
  const float fallen = std::max(static_cast<float>(hold.peak * holdDecay), bar);
  hold.peak = fallen < AudioMeterBallistics::gateLevel ? 0 : fallen;
}

}  // namespace

InputAudioActivityLevel AudioMeterBallistics::step(const InputAudioActivityLevel& reading,
                                                   double dt) {
  const double release = dt > 0 ? 1 - std::exp(-dt / releaseTimeConstantSeconds) : 0;
  const double holdDecay = std::pow(10.0, -holdFallDecibelsPerSecond * dt / 20);
  stepSide(left, leftHold, reading.leftPeak, release, holdDecay, dt);
  stepSide(right, rightHold, reading.rightPeak, release, holdDecay, dt);
  return {left, right, leftHold.peak, rightHold.peak};
}

double elapsedSeconds(const std::optional<std::uint64_t>& last, std::uint64_t now) {
  if (!last) return 0.05;
  return now > *last ? static_cast<double>(now - *last) / 1e9 : 0;
}

}  // namespace vorlantic::audio

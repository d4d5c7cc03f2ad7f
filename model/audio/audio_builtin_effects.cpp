#include "model/audio/audio_builtin_effects.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

namespace {

using Kind = AudioEQBand::Kind;

// A non-finite value takes the replacement; a finite one is held in range.
double clamp(double value, double low, double high, double replacement) {
  if (!std::isfinite(value)) return replacement;
  return std::clamp(value, low, high);
}

Kind slotKind(std::int64_t slot, Kind stored) {
  switch (slot) {
    case 0:
      return Kind::highPass;
    case 1:
      return stored == Kind::lowShelf ? Kind::lowShelf : Kind::bell;
    case 3:
      return stored == Kind::highShelf ? Kind::highShelf : Kind::bell;
    case 4:
      return Kind::lowPass;
    default:
      return Kind::bell;
  }
}

// The nearest of 12, 24, 36 and 48; a tie takes the lower.
std::int64_t legalSlope(std::int64_t slope) {
  if (slope <= 18) return 12;
  if (slope <= 30) return 24;
  if (slope <= 42) return 36;
  return 48;
}

void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combine(std::size_t& seed, double value) {
  // 0 and -0 compare equal, so they must hash equal.
  combine(seed, std::hash<double>{}(value == 0 ? 0.0 : value));
}

void combine(std::size_t& seed, bool value) { combine(seed, static_cast<std::size_t>(value)); }

}  // namespace

bool isFilter(Kind kind) { return kind == Kind::highPass || kind == Kind::lowPass; }

const std::array<AudioEQBand, 5>& AudioEQBand::defaultBands() {
  static const std::array<AudioEQBand, 5> bands = {{
      {false, Kind::highPass, 80, 0, 0.707, 24},
      {false, Kind::lowShelf, 200, 0, 0.707, 24},
      {false, Kind::bell, 1000, 0, 0.707, 24},
      {false, Kind::highShelf, 5000, 0, 0.707, 24},
      {false, Kind::lowPass, 18000, 0, 0.707, 24},
  }};
  return bands;
}

AudioEQBand AudioEQBand::clamped(std::int64_t slot) const {
  const AudioEQBand& defaults =
      defaultBands()[static_cast<std::size_t>(std::clamp<std::int64_t>(slot, 0, 4))];
  AudioEQBand band = *this;
  band.kind = slotKind(slot, kind);
  band.frequency = clamp(frequency, 20, 20000, defaults.frequency);
  band.gainDecibels = clamp(gainDecibels, -18, 18, 0);
  const bool isShelf = band.kind == Kind::lowShelf || band.kind == Kind::highShelf;
  band.q = clamp(q, 0.1, isShelf ? 2 : 10, defaults.q);
  band.slope = legalSlope(slope);
  return band;
}

AudioEQ AudioEQ::clamped() const {
  AudioEQ eq;
  eq.isOn = isOn;
  eq.bands.clear();
  const auto& defaults = AudioEQBand::defaultBands();
  for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
    const AudioEQBand& band = slot < bands.size() ? bands[slot] : defaults[slot];
    eq.bands.push_back(band.clamped(static_cast<std::int64_t>(slot)));
  }
  return eq;
}

AudioCompressor AudioCompressor::clamped() const {
  AudioCompressor c = *this;
  c.thresholdDecibels = clamp(thresholdDecibels, -60, 0, -18);
  c.ratio = clamp(ratio, 1, 20, 3);
  c.attackMilliseconds = clamp(attackMilliseconds, 0.1, 100, 10);
  c.releaseMilliseconds = clamp(releaseMilliseconds, 10, 2000, 150);
  c.makeUpDecibels = clamp(makeUpDecibels, 0, 24, 0);
  return c;
}

AudioLimiter AudioLimiter::clamped() const {
  AudioLimiter l = *this;
  l.inputGainDecibels = clamp(inputGainDecibels, 0, 24, 0);
  l.ceilingDecibels = clamp(ceilingDecibels, -12, 0, -1);
  l.releaseMilliseconds = clamp(releaseMilliseconds, 1, 1000, 50);
  return l;
}

const AudioBuiltInEffects& AudioBuiltInEffects::neutral() {
  static const AudioBuiltInEffects value{};
  return value;
}

AudioBuiltInEffects AudioBuiltInEffects::clamped() const {
  return {eq.clamped(), compressor.clamped(), limiter.clamped()};
}

std::vector<std::string_view> AudioBuiltInEffects::namesOn() const {
  std::vector<std::string_view> names;
  if (eq.isOn) names.emplace_back("EQ");
  if (compressor.isOn) names.emplace_back("compressor");
  if (limiter.isOn) names.emplace_back("limiter");
  return names;
}

AudioEQBand Coding<AudioEQBand>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioEQBand band;
  band.isOn = c.read("isOn", false);
  band.kind = c.lenient("kind", Kind::bell);
  band.frequency = c.read("frequency", 1000.0);
  band.gainDecibels = c.read("gainDecibels", 0.0);
  band.q = c.read("q", 0.707);
  band.slope = c.read<std::int64_t>("slope", 24);
  return band;
}
void Coding<AudioEQBand>::encode(Encoder& e, const AudioEQBand& band) {
  KeyedEncoder c = e.keyed();
  c.put("isOn", band.isOn);
  c.put("kind", band.kind);
  c.put("frequency", band.frequency);
  c.put("gainDecibels", band.gainDecibels);
  c.put("q", band.q);
  c.put("slope", band.slope);
}

AudioEQ Coding<AudioEQ>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioEQ eq;
  eq.isOn = c.read("isOn", false);
  if (auto bands = c.optional<std::vector<AudioEQBand>>("bands")) eq.bands = std::move(*bands);
  return eq;
}
void Coding<AudioEQ>::encode(Encoder& e, const AudioEQ& eq) {
  KeyedEncoder c = e.keyed();
  c.put("isOn", eq.isOn);
  c.put("bands", eq.bands);
}

AudioCompressor Coding<AudioCompressor>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioCompressor v;
  v.isOn = c.read("isOn", false);
  v.thresholdDecibels = c.read("thresholdDecibels", -18.0);
  v.ratio = c.read("ratio", 3.0);
  v.attackMilliseconds = c.read("attackMilliseconds", 10.0);
  v.releaseMilliseconds = c.read("releaseMilliseconds", 150.0);
  v.makeUpDecibels = c.read("makeUpDecibels", 0.0);
  return v;
}
void Coding<AudioCompressor>::encode(Encoder& e, const AudioCompressor& v) {
  KeyedEncoder c = e.keyed();
  c.put("isOn", v.isOn);
  c.put("thresholdDecibels", v.thresholdDecibels);
  c.put("ratio", v.ratio);
  c.put("attackMilliseconds", v.attackMilliseconds);
  c.put("releaseMilliseconds", v.releaseMilliseconds);
  c.put("makeUpDecibels", v.makeUpDecibels);
}

AudioLimiter Coding<AudioLimiter>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioLimiter v;
  v.isOn = c.read("isOn", false);
  v.inputGainDecibels = c.read("inputGainDecibels", 0.0);
  v.ceilingDecibels = c.read("ceilingDecibels", -1.0);
  v.releaseMilliseconds = c.read("releaseMilliseconds", 50.0);
  return v;
}
void Coding<AudioLimiter>::encode(Encoder& e, const AudioLimiter& v) {
  KeyedEncoder c = e.keyed();
  c.put("isOn", v.isOn);
  c.put("inputGainDecibels", v.inputGainDecibels);
  c.put("ceilingDecibels", v.ceilingDecibels);
  c.put("releaseMilliseconds", v.releaseMilliseconds);
}

AudioBuiltInEffects Coding<AudioBuiltInEffects>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  const AudioBuiltInEffects& neutral = AudioBuiltInEffects::neutral();
  AudioBuiltInEffects effects{c.read("eq", neutral.eq), c.read("compressor", neutral.compressor),
                              c.read("limiter", neutral.limiter)};
  return effects.clamped();
}
void Coding<AudioBuiltInEffects>::encode(Encoder& e, const AudioBuiltInEffects& v) {
  KeyedEncoder c = e.keyed();
  c.put("eq", v.eq);
  c.put("compressor", v.compressor);
  c.put("limiter", v.limiter);
}

}  // namespace vorlantic

using namespace vorlantic;

std::size_t std::hash<AudioEQBand>::operator()(const AudioEQBand& band) const noexcept {
  std::size_t seed = 0;
  combine(seed, band.isOn);
  combine(seed, static_cast<std::size_t>(band.kind));
  combine(seed, band.frequency);
  combine(seed, band.gainDecibels);
  combine(seed, band.q);
  combine(seed, static_cast<std::size_t>(band.slope));
  return seed;
}

std::size_t std::hash<AudioEQ>::operator()(const AudioEQ& eq) const noexcept {
  std::size_t seed = 0;
  combine(seed, eq.isOn);
  for (const AudioEQBand& band : eq.bands) combine(seed, std::hash<AudioEQBand>{}(band));
  return seed;
}

std::size_t std::hash<AudioCompressor>::operator()(const AudioCompressor& v) const noexcept {
  std::size_t seed = 0;
  combine(seed, v.isOn);
  combine(seed, v.thresholdDecibels);
  combine(seed, v.ratio);
  combine(seed, v.attackMilliseconds);
  combine(seed, v.releaseMilliseconds);
  combine(seed, v.makeUpDecibels);
  return seed;
}

std::size_t std::hash<AudioLimiter>::operator()(const AudioLimiter& v) const noexcept {
  std::size_t seed = 0;
  combine(seed, v.isOn);
  combine(seed, v.inputGainDecibels);
  combine(seed, v.ceilingDecibels);
  combine(seed, v.releaseMilliseconds);
  return seed;
}

std::size_t std::hash<AudioBuiltInEffects>::operator()(
    const AudioBuiltInEffects& v) const noexcept {
  std::size_t seed = 0;
  combine(seed, std::hash<AudioEQ>{}(v.eq));
  combine(seed, std::hash<AudioCompressor>{}(v.compressor));
  combine(seed, std::hash<AudioLimiter>{}(v.limiter));
  return seed;
}

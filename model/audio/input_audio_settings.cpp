#include "model/audio/input_audio_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vorlantic {

namespace {

// The channel pair that older shows stored in place of a channel selection.
struct LegacyChannelPair {
  std::int64_t firstChannel = 1;
};

}  // namespace

template <>
struct Coding<LegacyChannelPair> {
  static LegacyChannelPair decode(const Decoder& d) {
    return {d.keyed().require<std::int64_t>("firstChannel")};
  }
};

const InputAudioPairing& InputAudioPairing::own() {
  static const InputAudioPairing value{true, {}};
  return value;
}

const InputAudioPairing& InputAudioPairing::none() {
  static const InputAudioPairing value{false, {}};
  return value;
}

InputAudioPairing InputAudioPairing::removing(const Uuid& inputID) const {
  InputAudioPairing result{includesOwn, {}};
  for (const Uuid& id : otherInputIDs)
    if (id != inputID) result.otherInputIDs.push_back(id);
  if (!includesOwn && !otherInputIDs.empty() && result.otherInputIDs.empty()) return own();
  return result;
}

const InputAudioSettings& InputAudioSettings::default_() {
  static const InputAudioSettings value{};
  return value;
}

InputAudioSettings::BalanceGains InputAudioSettings::balanceGains(double balance) {
  if (!std::isfinite(balance)) return {1, 1};
  if (balance <= -1) return {1, 0};
  if (balance > 1) return {0, 1};
  if (balance > 0) return {static_cast<float>(1 - balance), 1};
  if (balance < 0) return {1, static_cast<float>(1 + balance)};
  return {1, 1};
}

std::string InputAudioSettings::balanceText(double balance) {
  const double b = std::isfinite(balance) ? std::clamp(balance, -1.0, 1.0) : 0.0;
  const auto n = static_cast<int>(std::round(b * 100));
  if (n == 0) return "C";
  if (n < 0) return fmt::format("L {}", -n);
  return fmt::format("R {}", n);
}

bool InputAudioSettings::canSplit() const {
  return channelSelection.mode == InputAudioChannelSelection::Mode::stereo && pairing.includesOwn;
}

bool InputAudioSettings::hasActiveSplit() const { return split && split->isEnabled && canSplit(); }

InputAudioSettings InputAudioSettings::splitting() const {
  InputAudioSettings result = *this;
  if (result.split) {
    result.split->isEnabled = true;
    return result;
  }
  InputAudioSplit made;
  made.isEnabled = true;
  made.stripID = Uuid::random();
  made.firstStripID = Uuid::random();
  made.gain = gain;
  made.isMuted = isMuted;
  made.balance = 0;
  made.mixAssignments = mixAssignments;
  made.effectChain = VST3EffectChain::empty();
  made.builtInEffects = AudioBuiltInEffects::neutral();
  made.isSoloed = false;
  result.split = std::move(made);
  return result;
}

std::optional<InputAudioSettings> InputAudioSettings::secondStripSettings() const {
  if (!hasActiveSplit()) return std::nullopt;
  InputAudioSettings second;
  second.gain = split->gain;
  second.isMuted = split->isMuted;
  second.followsProgram = followsProgram;
  second.mixAssignments = split->mixAssignments;
  second.channelSelection = {InputAudioChannelSelection::Mode::stereo,
                             channelSelection.firstChannel};
  second.effectChain = split->effectChain;
  second.builtInEffects = split->builtInEffects;
  second.pairing = InputAudioPairing::own();
  second.isSoloed = split->isSoloed;
  second.balance = split->balance;
  second.split = std::nullopt;
  second.heardChannel = InputAudioSplitChannel::second;
  return second;
}

bool InputAudioSettings::isMutedOnEveryStrip() const {
  return isMuted && (!hasActiveSplit() || split->isMuted);
}

bool InputAudioSettings::isMutedOnAnyStrip() const {
  return isMuted || (hasActiveSplit() && split->isMuted);
}

bool InputAudioSettings::isSoloedOnEveryStrip() const {
  return isSoloed && (!hasActiveSplit() || split->isSoloed);
}

bool InputAudioSettings::isSoloedOnAnyStrip() const {
  return isSoloed || (hasActiveSplit() && split->isSoloed);
}

InputAudioChannelSelection Coding<InputAudioChannelSelection>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  return {c.require<InputAudioChannelSelection::Mode>("mode"),
          c.require<std::int64_t>("firstChannel")};
}
void Coding<InputAudioChannelSelection>::encode(Encoder& e, const InputAudioChannelSelection& v) {
  KeyedEncoder c = e.keyed();
  c.put("mode", v.mode);
  c.put("firstChannel", v.firstChannel);
}

InputAudioPairing Coding<InputAudioPairing>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  if (auto mode = c.optional<std::string>("mode")) {
    if (*mode == "none") return InputAudioPairing::none();
    if (*mode == "paired") {
      InputAudioPairing paired{false, {}};
      if (auto id = c.optional<Uuid>("pairedInputID")) paired.otherInputIDs.push_back(*id);
      return paired;
    }
    return InputAudioPairing::own();
  }
  return {c.read("includesOwn", true), c.read("otherInputIDs", std::vector<Uuid>{})};
}
void Coding<InputAudioPairing>::encode(Encoder& e, const InputAudioPairing& v) {
  KeyedEncoder c = e.keyed();
  c.put("includesOwn", v.includesOwn);
  c.put("otherInputIDs", v.otherInputIDs);
}

InputAudioSettings Coding<InputAudioSettings>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  InputAudioSettings v;
  v.gain = c.require<InputAudioGain>("gain");
  v.isMuted = c.require<bool>("isMuted");
  v.followsProgram = c.require<bool>("followsProgram");
  v.mixAssignments = c.require<InputAudioMixAssignments>("mixAssignments");
  if (auto selection = c.optional<InputAudioChannelSelection>("channelSelection")) {
    v.channelSelection = *selection;
  } else {
    v.channelSelection = {InputAudioChannelSelection::Mode::stereo,
                          c.require<LegacyChannelPair>("channelPair").firstChannel};
  }
  v.effectChain = c.read("effectChain", VST3EffectChain::empty());
  v.builtInEffects = c.read("builtInEffects", AudioBuiltInEffects::neutral());
  v.pairing = c.read("pairing", InputAudioPairing::own());
  v.isSoloed = c.read("isSoloed", false);
  v.balance = c.read("balance", 0.0);
  v.split = c.optional<InputAudioSplit>("split");
  v.heardChannel = std::nullopt;
  return v;
}

void Coding<InputAudioSettings>::encode(Encoder& e, const InputAudioSettings& v) {
  KeyedEncoder c = e.keyed();
  c.put("gain", v.gain);
  c.put("isMuted", v.isMuted);
  c.put("followsProgram", v.followsProgram);
  c.put("mixAssignments", v.mixAssignments);
  c.put("channelSelection", v.channelSelection);
  c.put("effectChain", v.effectChain);
  c.putUnless("builtInEffects", v.builtInEffects, AudioBuiltInEffects::neutral());
  c.putUnless("pairing", v.pairing, InputAudioPairing::own());
  c.putUnless("isSoloed", v.isSoloed, false);
  c.putUnless("balance", v.balance, 0.0);
  c.put("split", v.split);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::InputAudioPairing>::operator()(
    const vorlantic::InputAudioPairing& pairing) const noexcept {
  std::size_t seed = pairing.includesOwn ? 1 : 0;
  for (const vorlantic::Uuid& id : pairing.otherInputIDs)
    seed ^= std::hash<vorlantic::Uuid>{}(id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

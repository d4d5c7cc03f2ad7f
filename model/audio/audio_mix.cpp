#include "model/audio/audio_mix.h"

namespace vorlantic {

namespace {

struct MixFacts {
  std::string_view label;
  std::optional<std::string_view> letter;
  std::optional<ControlColor> color;
};

// In mix order.
const std::array<MixFacts, audioMixCount> facts = {{
    {"Master", std::nullopt, std::nullopt},
    {"Bus A", "A", ControlColor::teal},
    {"Bus B", "B", ControlColor::amber},
    {"Bus C", "C", ControlColor::purple},
    {"Bus D", "D", ControlColor::green},
    {"Bus E", "E", ControlColor::pink},
    {"Bus F", "F", ControlColor::sky},
    {"Bus G", "G", ControlColor::orange},
    {"Bus H", "H", ControlColor::indigo},
}};

}  // namespace

std::string_view label(AudioMix mix) { return facts.at(index(mix)).label; }

std::optional<std::string_view> letter(AudioMix mix) { return facts.at(index(mix)).letter; }

std::optional<ControlColor> defaultColor(AudioMix mix) { return facts.at(index(mix)).color; }

const AudioMixGainSettings& AudioMixGainSettings::unity() {
  static const AudioMixGainSettings value{AudioMixValues<InputAudioGain>::filled({0})};
  return value;
}

const AudioMixMuteSettings& AudioMixMuteSettings::none() {
  static const AudioMixMuteSettings value{AudioMixValues<bool>::filled(false)};
  return value;
}

std::vector<AudioMix> AudioMixMuteSettings::muted() const {
  std::vector<AudioMix> result;
  for (AudioMix mix : allAudioMixes)
    if (values[mix]) result.push_back(mix);
  return result;
}

const InputAudioMixAssignments& InputAudioMixAssignments::default_() {
  static const InputAudioMixAssignments value = [] {
    InputAudioMixAssignments assignments{AudioMixValues<bool>::filled(false)};
    assignments[AudioMix::master] = true;
    return assignments;
  }();
  return value;
}

std::set<AudioMix> InputAudioMixAssignments::assignedMixes() const {
  std::set<AudioMix> result;
  for (AudioMix mix : allAudioMixes)
    if (values[mix]) result.insert(mix);
  return result;
}

const AudioBusMasterReturnSettings& AudioBusMasterReturnSettings::default_() {
  static const AudioBusMasterReturnSettings value{AudioMixValues<bool>::filled(false)};
  return value;
}

AudioMixGainSettings Coding<AudioMixGainSettings>::decode(const Decoder& d) {
  return {decodeAudioMixValues(d, InputAudioGain{0})};
}
void Coding<AudioMixGainSettings>::encode(Encoder& e, const AudioMixGainSettings& v) {
  encodeAudioMixValues(e, v.values);
}

AudioMixMuteSettings Coding<AudioMixMuteSettings>::decode(const Decoder& d) {
  return {decodeAudioMixValues(d, false)};
}
void Coding<AudioMixMuteSettings>::encode(Encoder& e, const AudioMixMuteSettings& v) {
  encodeAudioMixValues(e, v.values);
}

InputAudioMixAssignments Coding<InputAudioMixAssignments>::decode(const Decoder& d) {
  return {decodeAudioMixValues(d, false)};
}
void Coding<InputAudioMixAssignments>::encode(Encoder& e, const InputAudioMixAssignments& v) {
  encodeAudioMixValues(e, v.values);
}

AudioBusMasterReturnSettings Coding<AudioBusMasterReturnSettings>::decode(const Decoder& d) {
  AudioBusMasterReturnSettings returns{decodeAudioMixValues(d, false)};
  returns[AudioMix::master] = false;
  return returns;
}
void Coding<AudioBusMasterReturnSettings>::encode(Encoder& e,
                                                  const AudioBusMasterReturnSettings& v) {
  encodeAudioMixValues(e, v.values, {AudioMix::master});
}

}  // namespace vorlantic

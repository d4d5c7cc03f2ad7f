#include "model/file/legacy/legacy_show_file_v9_13.h"

namespace vorlantic {

InputAudioSettings LegacyInputAudioSettingsV9::migrated() const {
  InputAudioSettings settings = InputAudioSettings::default_();
  settings.gain = gain;
  settings.isMuted = isMuted;
  settings.followsProgram = followsProgram;
  settings.mixAssignments = mixAssignments;
  return settings;
}

ShowInput LegacyShowInputV9::migrated() const {
  ShowInput input = converted();
  input.audio = audio.migrated();
  return input;
}

Show LegacyShowV9::migrated() const {
  Show show = legacyShowStartingFrom(id, name, video);
  show.inputs.reserve(inputs.size());
  for (const LegacyShowInputV9& input : inputs) show.inputs.push_back(input.migrated());
  show.switcher = switcher;
  show.legacyAudioOutput = audioOutput;
  return show;
}

ShowAudioSettings LegacyShowAudioSettingsV10::migrated() const {
  ShowAudioSettings audio = ShowAudioSettings::default_();
  audio.sampleRate = sampleRate;
  return audio;
}

ShowAudioSettings LegacyShowAudioSettingsV11::migrated() const {
  ShowAudioSettings audio = LegacyShowAudioSettingsV10{sampleRate}.migrated();
  audio.resamplingQuality = resamplingQuality;
  return audio;
}

ShowAudioSettings LegacyShowAudioSettingsV12::migrated() const {
  ShowAudioSettings audio = LegacyShowAudioSettingsV11{sampleRate, resamplingQuality}.migrated();
  audio.playoutBufferDuration = playoutBufferDuration;
  return audio;
}

ShowAudioSettings LegacyShowAudioSettingsV13::migrated() const {
  ShowAudioSettings audio =
      LegacyShowAudioSettingsV12{sampleRate, resamplingQuality, playoutBufferDuration}.migrated();
  audio.hardwareBuffer = hardwareBuffer;
  return audio;
}

LegacyInputAudioSettingsV9 Coding<LegacyInputAudioSettingsV9>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyInputAudioSettingsV9 v;
  v.gain = c.require<InputAudioGain>("gain");
  v.isMuted = c.require<bool>("isMuted");
  v.followsProgram = c.require<bool>("followsProgram");
  v.mixAssignments = c.require<InputAudioMixAssignments>("mixAssignments");
  return v;
}

LegacyShowInputV9 Coding<LegacyShowInputV9>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyShowInputV9 v;
  static_cast<LegacyShowInputWithoutAudio&>(v) = d.decode<LegacyShowInputWithoutAudio>();
  v.audio = c.require<LegacyInputAudioSettingsV9>("audio");
  return v;
}

LegacyShowV9 Coding<LegacyShowV9>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyShowV9 v;
  v.id = c.require<Uuid>("id");
  v.name = c.require<std::string>("name");
  v.video = c.require<VideoSettings>("video");
  v.audioOutput = c.optional<AudioOutputSettings>("audioOutput");
  v.inputs = c.require<std::vector<LegacyShowInputV9>>("inputs");
  v.switcher = c.require<SwitcherSettings>("switcher");
  return v;
}

LegacyShowAudioSettingsV10 Coding<LegacyShowAudioSettingsV10>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  return {c.require<AudioSampleRate>("sampleRate")};
}

LegacyShowAudioSettingsV11 Coding<LegacyShowAudioSettingsV11>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyShowAudioSettingsV11 v;
  v.sampleRate = c.require<AudioSampleRate>("sampleRate");
  v.resamplingQuality = c.require<AudioResamplingQuality>("resamplingQuality");
  return v;
}

LegacyShowAudioSettingsV12 Coding<LegacyShowAudioSettingsV12>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyShowAudioSettingsV12 v;
  v.sampleRate = c.require<AudioSampleRate>("sampleRate");
  v.resamplingQuality = c.require<AudioResamplingQuality>("resamplingQuality");
  v.playoutBufferDuration = c.require<AudioPlayoutBufferDuration>("playoutBufferDuration");
  return v;
}

LegacyShowAudioSettingsV13 Coding<LegacyShowAudioSettingsV13>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyShowAudioSettingsV13 v;
  v.sampleRate = c.require<AudioSampleRate>("sampleRate");
  v.resamplingQuality = c.require<AudioResamplingQuality>("resamplingQuality");
  v.playoutBufferDuration = c.require<AudioPlayoutBufferDuration>("playoutBufferDuration");
  v.hardwareBuffer = c.require<AudioHardwareBufferSettings>("hardwareBuffer");
  return v;
}

}  // namespace vorlantic

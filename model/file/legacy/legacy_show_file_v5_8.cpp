#include "model/file/legacy/legacy_show_file_v5_8.h"

namespace vorlantic {

ShowInput LegacyShowInputWithoutAudio::converted() const {
  ShowInput input;
  input.id = id;
  input.name = name;
  input.source = source;
  input.synchronizationDelay = synchronizationDelay;
  input.videoConversionOverride = videoConversionOverride;
  input.audio = InputAudioSettings::default_();
  return input;
}

SwitcherSettings LegacySwitcherSettingsV7::converted() const {
  SwitcherSettings settings = SwitcherSettings::default_();
  settings.previewInputID = previewInputID;
  settings.programInputID = programInputID;
  return settings;
}

Show LegacyShowV5::migrated() const {
  Show show = legacyShowStartingFrom(id, name, video);
  show.legacyAudioOutput = audioOutput;
  show.inputs.reserve(inputs.size());
  for (const LegacyShowInputWithoutAudio& input : inputs) show.inputs.push_back(input.converted());
  return show;
}

Show LegacyShowV7::migrated() const {
  Show show = LegacyShowV5::migrated();
  show.switcher = switcher.converted();
  return show;
}

Show LegacyShowV8::migrated() const {
  Show show = LegacyShowV5::migrated();
  show.switcher = switcher;
  return show;
}

LegacyShowInputWithoutAudio Coding<LegacyShowInputWithoutAudio>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowInputWithoutAudio input;
  input.id = c.require<Uuid>("id");
  input.name = c.require<std::string>("name");
  input.source = c.require<InputSourceSettings>("source");
  input.synchronizationDelay = c.require<InputSynchronizationDelay>("synchronizationDelay");
  input.videoConversionOverride =
      c.optional<InputVideoConversionDefaults>("videoConversionOverride");
  return input;
}

LegacySwitcherSettingsV7 Coding<LegacySwitcherSettingsV7>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return {c.optional<Uuid>("previewInputID"), c.optional<Uuid>("programInputID")};
}

LegacyShowV5 Coding<LegacyShowV5>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowV5 show;
  show.id = c.require<Uuid>("id");
  show.name = c.require<std::string>("name");
  show.video = c.require<VideoSettings>("video");
  show.audioOutput = c.optional<AudioOutputSettings>("audioOutput");
  show.inputs = c.require<std::vector<LegacyShowInputWithoutAudio>>("inputs");
  return show;
}

LegacyShowV7 Coding<LegacyShowV7>::decode(const Decoder& d) {
  LegacyShowV7 show;
  static_cast<LegacyShowV5&>(show) = d.decode<LegacyShowV5>();
  show.switcher = d.keyed().require<LegacySwitcherSettingsV7>("switcher");
  return show;
}

LegacyShowV8 Coding<LegacyShowV8>::decode(const Decoder& d) {
  LegacyShowV8 show;
  static_cast<LegacyShowV5&>(show) = d.decode<LegacyShowV5>();
  show.switcher = d.keyed().require<SwitcherSettings>("switcher");
  return show;
}

}  // namespace vorlantic

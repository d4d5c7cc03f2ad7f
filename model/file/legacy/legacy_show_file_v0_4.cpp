#include "model/file/legacy/legacy_show_file_v0_4.h"

namespace vorlantic {

Show LegacyShowFileV0::migrated() const {
  // Schema 0 knew only a whole number of frames per second, always progressive Rec. 709;
  // its sound went to the default output.
  Show show = legacyShowStartingFrom(
      id, name,
      VideoSettings{width, height, FrameRate{framesPerSecond, 1}, ScanMode::progressive,
                    VideoColorSpace::rec709, InputVideoConversionDefaults{}});
  show.legacyAudioOutput = AudioOutputSettings::default_();
  return show;
}

VideoSettings LegacyVideoSettingsV3::converted() const {
  return {width, height, frameRate, scanMode, colorSpace, InputVideoConversionDefaults{}};
}

AudioOutputSettings LegacyAudioOutputV1::converted() const {
  // Any stored UID, even an empty one, was a chosen device.
  const AudioOutputDeviceMode mode =
      deviceUID ? AudioOutputDeviceMode::specificDevice : AudioOutputDeviceMode::systemDefault;
  return {AudioOutputDeviceSelection{mode, deviceUID}, routes, std::nullopt, std::nullopt};
}

AudioOutputSettings LegacyAudioOutputV2::converted() const {
  AudioOutputDeviceSelection selection;
  if (device.mode == LegacyAudioOutputDeviceModeV2::specificDevice)
    selection = {AudioOutputDeviceMode::specificDevice, device.deviceUID};
  else
    // The built-in output is what the system default now stands for; a UID stored
    // beside it never chose anything.
    selection = {AudioOutputDeviceMode::systemDefault, std::nullopt};
  return {selection, routes, std::nullopt, std::nullopt};
}

Show LegacyShowV1::migrated() const {
  Show show = legacyShowStartingFrom(id, name, video.converted());
  show.legacyAudioOutput = audioOutput.converted();
  return show;
}

Show LegacyShowV2::migrated() const {
  Show show = legacyShowStartingFrom(id, name, video.converted());
  show.legacyAudioOutput = audioOutput.converted();
  return show;
}

Show LegacyShowV3::migrated() const {
  Show show = legacyShowStartingFrom(id, name, video.converted());
  show.legacyAudioOutput = audioOutput;
  return show;
}

Show LegacyShowV4::migrated() const {
  Show show = legacyShowStartingFrom(id, name, video);
  show.legacyAudioOutput = audioOutput;
  return show;
}

LegacyShowFileV0 Coding<LegacyShowFileV0>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowFileV0 file;
  file.schemaVersion = c.require<std::int64_t>("schemaVersion");
  file.id = c.require<Uuid>("id");
  file.name = c.require<std::string>("name");
  file.width = c.require<std::int64_t>("width");
  file.height = c.require<std::int64_t>("height");
  file.framesPerSecond = c.require<std::int64_t>("framesPerSecond");
  return file;
}

LegacyVideoSettingsV3 Coding<LegacyVideoSettingsV3>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyVideoSettingsV3 video;
  video.width = c.require<std::int64_t>("width");
  video.height = c.require<std::int64_t>("height");
  video.frameRate = c.require<FrameRate>("frameRate");
  video.scanMode = c.require<ScanMode>("scanMode");
  video.colorSpace = c.require<VideoColorSpace>("colorSpace");
  return video;
}

LegacyAudioOutputV1 Coding<LegacyAudioOutputV1>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyAudioOutputV1 output;
  output.deviceUID = c.optional<std::string>("deviceUID");
  output.routes = c.require<std::vector<MixOutputRoute>>("routes");
  return output;
}

LegacyAudioOutputDeviceSelectionV2 Coding<LegacyAudioOutputDeviceSelectionV2>::decode(
    const Decoder& d) {
  const auto c = d.keyed();
  LegacyAudioOutputDeviceSelectionV2 selection;
  selection.mode = c.require<LegacyAudioOutputDeviceModeV2>("mode");
  selection.deviceUID = c.optional<std::string>("deviceUID");
  return selection;
}

LegacyAudioOutputV2 Coding<LegacyAudioOutputV2>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyAudioOutputV2 output;
  output.device = c.require<LegacyAudioOutputDeviceSelectionV2>("device");
  output.routes = c.require<std::vector<MixOutputRoute>>("routes");
  return output;
}

LegacyShowV1 Coding<LegacyShowV1>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowV1 show;
  show.id = c.require<Uuid>("id");
  show.name = c.require<std::string>("name");
  show.video = c.require<LegacyVideoSettingsV3>("video");
  show.audioOutput = c.require<LegacyAudioOutputV1>("audioOutput");
  return show;
}

LegacyShowV2 Coding<LegacyShowV2>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowV2 show;
  show.id = c.require<Uuid>("id");
  show.name = c.require<std::string>("name");
  show.video = c.require<LegacyVideoSettingsV3>("video");
  show.audioOutput = c.require<LegacyAudioOutputV2>("audioOutput");
  return show;
}

LegacyShowV3 Coding<LegacyShowV3>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowV3 show;
  show.id = c.require<Uuid>("id");
  show.name = c.require<std::string>("name");
  show.video = c.require<LegacyVideoSettingsV3>("video");
  show.audioOutput = c.optional<AudioOutputSettings>("audioOutput");
  return show;
}

LegacyShowV4 Coding<LegacyShowV4>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LegacyShowV4 show;
  show.id = c.require<Uuid>("id");
  show.name = c.require<std::string>("name");
  show.video = c.require<VideoSettings>("video");
  show.audioOutput = c.optional<AudioOutputSettings>("audioOutput");
  return show;
}

}  // namespace vorlantic

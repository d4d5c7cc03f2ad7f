#include "model/outputs/meeting_output_settings.h"

namespace vorlantic {

using CameraSource = MeetingOutputSettings::CameraSource;

const MeetingOutputSettings& MeetingOutputSettings::default_() {
  static const MeetingOutputSettings value;
  return value;
}

CameraSource Coding<CameraSource>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"program", "input"});
  if (index == 0) return CameraSource::program();
  return CameraSource::input(values.require<Uuid>("_0"));
}

void Coding<CameraSource>::encode(Encoder& e, const CameraSource& source) {
  if (const auto* input = std::get_if<CameraSource::Input>(&source.value))
    e.oneOf("input").put("_0", input->id);
  else
    e.oneOf("program");
}

MeetingOutputSettings Coding<MeetingOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const MeetingOutputSettings& fallback = MeetingOutputSettings::default_();
  MeetingOutputSettings settings;
  settings.isCameraOn = c.read("isCameraOn", fallback.isCameraOn);
  settings.cameraSource = c.read("cameraSource", fallback.cameraSource);
  settings.isMicrophoneOn = c.read("isMicrophoneOn", fallback.isMicrophoneOn);
  settings.microphoneMix = c.read("microphoneMix", fallback.microphoneMix);
  settings.microphoneDelayMilliseconds =
      c.read("microphoneDelayMilliseconds", fallback.microphoneDelayMilliseconds);
  return settings;
}

void Coding<MeetingOutputSettings>::encode(Encoder& e, const MeetingOutputSettings& settings) {
  auto c = e.keyed();
  c.put("isCameraOn", settings.isCameraOn);
  c.put("cameraSource", settings.cameraSource);
  c.put("isMicrophoneOn", settings.isMicrophoneOn);
  c.put("microphoneMix", settings.microphoneMix);
  c.put("microphoneDelayMilliseconds", settings.microphoneDelayMilliseconds);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::MeetingOutputSettings::CameraSource>::operator()(
    const vorlantic::MeetingOutputSettings::CameraSource& source) const noexcept {
  if (const auto* input = std::get_if<vorlantic::CameraSource::Input>(&source.value))
    return std::hash<vorlantic::Uuid>{}(input->id) ^ 0x9e3779b97f4a7c15ULL;
  return 0;
}

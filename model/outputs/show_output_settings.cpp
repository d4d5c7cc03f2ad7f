#include "model/outputs/show_output_settings.h"

#include <ostream>
#include <vector>

namespace vorlantic {

const ShowOutputSettings& ShowOutputSettings::default_() {
  static const ShowOutputSettings value;
  return value;
}

std::optional<std::string> ShowOutputSettings::savedOnLine(const ShowOutputSettings& settings) {
  std::vector<const char*> outputs;
  if (settings.isExternalOn) outputs.push_back("External outputs");
  if (settings.isNDIOn) outputs.push_back("NDI output");
  if (outputs.empty()) return std::nullopt;
  std::string line = "Saved on, so started again: ";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i > 0) line += ", ";
    line += outputs[i];
  }
  return line;
}

ShowOutputSettings Coding<ShowOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const ShowOutputSettings& fallback = ShowOutputSettings::default_();
  ShowOutputSettings settings;
  settings.stream = c.read("stream", fallback.stream);
  settings.recording = c.read("recording", fallback.recording);
  settings.ndi = c.read("ndi", fallback.ndi);
  settings.sdi = c.read("sdi", fallback.sdi);
  settings.inputRecording = c.read("inputRecording", fallback.inputRecording);
  settings.meeting = c.read("meeting", fallback.meeting);
  settings.isExternalOn = c.read("isExternalOn", false);
  settings.isNDIOn = c.read("isNDIOn", false);
  return settings;
}

void Coding<ShowOutputSettings>::encode(Encoder& e, const ShowOutputSettings& settings) {
  auto c = e.keyed();
  c.put("stream", settings.stream);
  c.put("recording", settings.recording);
  c.put("ndi", settings.ndi);
  c.put("sdi", settings.sdi);
  c.put("inputRecording", settings.inputRecording);
  c.putUnless("meeting", settings.meeting, MeetingOutputSettings::default_());
  c.putUnless("isExternalOn", settings.isExternalOn, false);
  c.putUnless("isNDIOn", settings.isNDIOn, false);
}

std::ostream& operator<<(std::ostream& out, const ShowOutputSettings& settings) {
  // The stream section names its keys only as set or empty; the others, which hold no
  // secrets, are summarised.
  return out << "{stream " << settings.stream << ", "
             << (settings.recording == RecordingOutputSettings::default_() ? "default" : "changed")
             << " recording, " << settings.sdi.connectors.size() << " SDI connectors, "
             << settings.ndi.roles().size() << " NDI senders, isExternalOn "
             << settings.isExternalOn << ", isNDIOn " << settings.isNDIOn << "}";
}

}  // namespace vorlantic

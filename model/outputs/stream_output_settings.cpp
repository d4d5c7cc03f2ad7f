#include "model/outputs/stream_output_settings.h"

#include <charconv>
#include <ostream>

namespace vorlantic {

const StreamOutputSettings& StreamOutputSettings::default_() {
  static const StreamOutputSettings value;
  return value;
}

std::vector<StreamDestination> StreamOutputSettings::enabledDestinations() const {
  std::vector<StreamDestination> enabled;
  for (const StreamDestination& destination : destinations)
    if (destination.isEnabled) enabled.push_back(destination);
  return enabled;
}

void StreamOutputSettings::addDestination(bool isStreaming) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, destinations.size() + 1).ptr;
  StreamDestination destination;
  destination.id = Uuid::random();
  destination.name = "Destination " + std::string(digits, end);
  // Added while a stream runs, it waits until the operator turns it on.
  destination.isEnabled = !isStreaming;
  destinations.push_back(std::move(destination));
}

StreamOutputSettings Coding<StreamOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const StreamOutputSettings& fallback = StreamOutputSettings::default_();
  StreamOutputSettings settings;
  settings.plenavoOutputs = c.lenient("plenavoOutputs", PlenavoOutputSettings::empty());
  settings.video = c.read("video", fallback.video);
  settings.videoCodec = c.read("videoCodec", fallback.videoCodec);
  settings.audio = c.read("audio", fallback.audio);
  settings.destinations = c.read("destinations", fallback.destinations);
  return settings;
}

void Coding<StreamOutputSettings>::encode(Encoder& e, const StreamOutputSettings& settings) {
  auto c = e.keyed();
  c.put("video", settings.video);
  c.put("videoCodec", settings.videoCodec);
  c.put("audio", settings.audio);
  c.put("destinations", settings.destinations);
  c.putUnless("plenavoOutputs", settings.plenavoOutputs, PlenavoOutputSettings::empty());
}

std::ostream& operator<<(std::ostream& out, const StreamOutputSettings& settings) {
  out << "{video " << settings.video.bitrateKilobitsPerSecond << " kbit/s, "
      << toString(settings.videoCodec) << ", audio " << settings.audio.bitrateKilobitsPerSecond
      << " kbit/s, destinations [";
  bool first = true;
  for (const StreamDestination& destination : settings.destinations) {
    out << (first ? "" : ", ") << destination;
    first = false;
  }
  return out << "], plenavoOutputs " << settings.plenavoOutputs << "}";
}

}  // namespace vorlantic

#include "app/host/transport_report_lines.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "model/coding/enum_strings.h"
#include "sources/media/media_playlist_transport.h"

namespace vorlantic {

namespace transport_report_lines {

// Milliseconds are enough to follow slides and animations.
double roundedSeconds(double seconds) { return std::round(seconds * 1000) / 1000; }

nlohmann::ordered_json optionalNumber(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace transport_report_lines

using namespace transport_report_lines;

std::string transportSnapshotLine(double secondsSinceStart,
                                  const MediaTransportSnapshot& snapshot) {
  nlohmann::ordered_json line;
  line["t"] = roundedSeconds(secondsSinceStart);
  line["event"] = "transport";
  line["input"] = snapshot.inputID.string();
  line["kind"] = toString(snapshot.kind);
  line["itemID"] = snapshot.itemID ? nlohmann::ordered_json(snapshot.itemID->string())
                                   : nlohmann::ordered_json(nullptr);
  line["filename"] = snapshot.filename;
  line["elapsed"] = snapshot.elapsed;
  line["duration"] = snapshot.duration;
  line["playlistRemainingDuration"] = optionalNumber(snapshot.playlistRemainingDuration);
  line["playlistTotalDuration"] = optionalNumber(snapshot.playlistTotalDuration);
  line["isPlaying"] = snapshot.isPlaying;
  line["unavailableFileCount"] = snapshot.unavailableFileCount;
  if (snapshot.replayTrim) {
    line["replayTrim"] = {{"fileSeconds", snapshot.replayTrim->fileSeconds},
                          {"inSeconds", snapshot.replayTrim->inSeconds},
                          {"outSeconds", snapshot.replayTrim->outSeconds},
                          {"positionSeconds", snapshot.replayTrim->positionSeconds}};
  } else {
    line["replayTrim"] = nullptr;
  }
  // Replaced rather than failing on a name that is not UTF-8.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string automationTriggerLine(double secondsSinceStart, AutomationTrigger trigger,
                                  const Uuid& inputID) {
  nlohmann::ordered_json line;
  line["t"] = roundedSeconds(secondsSinceStart);
  line["event"] = std::string(toString(trigger));
  line["input"] = inputID.string();
  return line.dump();
}

}  // namespace vorlantic

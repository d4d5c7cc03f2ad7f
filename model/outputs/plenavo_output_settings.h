#pragma once

// The show's memory of a cloud switcher session's re-streaming targets: which platform
// address, key and SRT parameters belong to which of the six Plenavo outputs.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/outputs/plenavo_output_slot.h"
#include "model/outputs/stream_destination.h"

namespace vorlantic {

struct PlenavoOutputs;

// Every key of `platforms` is a slot's raw value and every platform has an address,
// after decoding and after every set().
struct PlenavoOutputSettings {
  // One re-streaming target. The key and passphrase are operator secrets, stored as
  // entered; the text form only says whether they are set.
  struct Platform {
    StreamDestinationProtocol transport = StreamDestinationProtocol::rtmp;
    std::string url;  // RTMP or RTMPS
    std::string key;
    std::string srtURL;
    std::string srtStreamID;
    std::string srtPassphrase;
    std::int64_t srtLatencyMilliseconds = 1000;

    bool hasAnyAddress() const { return !url.empty() || !srtURL.empty(); }
    // The five texts trimmed of white space and line breaks.
    Platform trimmed() const;
    // "SRT " and the SRT address's host, or the RTMP address's host; a port stays.
    std::string hostText() const;

    bool operator==(const Platform&) const = default;
  };

  std::map<std::string, Platform> platforms;
  PlenavoPortraitLayout portraitLayout = PlenavoPortraitLayout::rotate;

  PlenavoOutputSettings() = default;
  // What the service holds: the outputs in their order, each set() into its slot.
  explicit PlenavoOutputSettings(const PlenavoOutputs& outputs);

  // No platforms, rotate: what the streaming section leaves out of the file.
  static const PlenavoOutputSettings& empty();

  // "Plenavo outputs remembered: Output 1 (live.example.com), Portrait 2 (SRT …)", in
  // slot order; none when no slot holds a platform. Never a key or a passphrase.
  static std::optional<std::string> snapshotLine(const PlenavoOutputSettings& settings);

  std::optional<Platform> platform(PlenavoOutputSlot slot) const;
  // No slot "out1" to "out6" holds a platform; other keys are not looked at.
  bool platformsAreEmpty() const;
  // Stores a platform that has an address; none, or one without an address, clears
  // the slot.
  void set(PlenavoOutputSlot slot, const std::optional<Platform>& platform);

  bool operator==(const PlenavoOutputSettings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlenavoOutputSettings::Platform& platform);
std::ostream& operator<<(std::ostream& out, const PlenavoOutputSettings& settings);

VORLANTIC_CODABLE(PlenavoOutputSettings::Platform);
// A platform entry that cannot be read is dropped on its own; the other targets and
// their keys are kept.
VORLANTIC_CODABLE(PlenavoOutputSettings);

}  // namespace vorlantic

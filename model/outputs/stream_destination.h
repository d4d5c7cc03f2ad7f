#pragma once

// One place the Program stream is sent to: an RTMP or RTMPS server with a stream key,
// or an SRT server (always called by us) with a stream ID, passphrase and latency.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"
#include "model/outputs/output_encoding_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// rtmp covers RTMPS as well: the address's scheme tells which.
enum class StreamDestinationProtocol { rtmp, srt };

template <>
struct EnumStrings<StreamDestinationProtocol> {
  static constexpr std::pair<StreamDestinationProtocol, std::string_view> values[] = {
      {StreamDestinationProtocol::rtmp, "rtmp"},
      {StreamDestinationProtocol::srt, "srt"},
  };
};

inline constexpr std::array<StreamDestinationProtocol, 2> allStreamDestinationProtocols = {
    StreamDestinationProtocol::rtmp, StreamDestinationProtocol::srt};

// The protocol an address's scheme names ("rtmp://", "rtmps://", "srt://", any case,
// around white space); none for any other address.
std::optional<StreamDestinationProtocol> streamDestinationProtocolNamed(std::string_view address);

// A destination's own encoding in place of the streaming section's shared one.
struct StreamDestinationEncoding {
  OutputVideoEncodingSettings video;
  StreamVideoCodecSetting videoCodec = StreamVideoCodecSetting::h264;
  OutputAudioEncodingSettings audio;
  StreamPicture picture = StreamPicture::landscape;

  bool operator==(const StreamDestinationEncoding&) const = default;
};

// The key and passphrase fields are operator secrets, stored as entered; the text form
// only says whether they are set.
struct StreamDestination {
  // The SRT latency range that validation enforces and repair brings values back into.
  static constexpr std::int64_t minimumSRTLatencyMilliseconds = 20;
  static constexpr std::int64_t maximumSRTLatencyMilliseconds = 10000;

  Uuid id;
  std::string name;
  StreamDestinationProtocol transport = StreamDestinationProtocol::rtmp;
  std::string serverURL;  // as the operator gave it; stored without user information
  bool isEnabled = true;
  std::string streamKey;
  std::string srtStreamID;
  std::string srtPassphrase;
  std::int64_t srtLatencyMilliseconds = 1000;
  std::optional<StreamDestinationEncoding> encoding;  // absent: the shared encoding
  std::optional<std::string> tessarineID;             // the cloud switcher session it stands for

  // An SRT passphrase that is set but shorter than 10 or longer than 80 UTF-8 bytes.
  bool hasInvalidSRTPassphrase() const;

  // Takes the address the operator finished typing apart into the address, key and
  // passphrase fields, switching the transport to what the address names. Returns the
  // notices for the operator joined by spaces; none when there are none.
  std::optional<std::string> commitAddress(std::string_view typed);

  bool operator==(const StreamDestination&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StreamDestination& destination);

VORLANTIC_CODABLE(StreamDestinationEncoding);
// Written without the other transport's key fields, and with the server address's user
// information removed; the value in memory keeps both.
VORLANTIC_CODABLE(StreamDestination);

}  // namespace vorlantic

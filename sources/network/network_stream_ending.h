#pragma once

// The pure values around one connection of a network input: when the catch-up burst after
// opening is over, why a stream ended, and the journal lines about what a stream carries,
// how it ended and how long after SRT's window it plays.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "sources/network/vorlantic_network_receiver_stream_info.h"

namespace vorlantic {

class SystemError;

// Over 3 s after the first sample, or with the third picture in a row that arrived at its
// own pace rather than together with the one before.
struct OpeningBurst {
  struct Video {
    std::int64_t stream = 0;
    std::int64_t arrival = 0;
    bool operator==(const Video&) const = default;
  };

  bool isOver = false;
  std::optional<std::int64_t> firstArrival;
  std::optional<Video> lastVideo;
  int pacedFrames = 0;

  // True when the sample is used, false when it is dropped.
  bool admit(std::int64_t streamNanoseconds, std::int64_t arrival, bool isVideo);

  bool operator==(const OpeningBurst&) const = default;
};

class NetworkStreamEnding {
 public:
  // The receiver's read time-out expired.
  struct NothingArrived {
    std::int64_t seconds;
    bool operator==(const NothingArrived&) const = default;
  };
  // An error that says nothing about the connection.
  struct Unreadable {
    std::int64_t code;
    bool operator==(const Unreadable&) const = default;
  };
  struct ClosedBySender {
    bool operator==(const ClosedBySender&) const = default;
  };
  struct ConnectionLost {
    bool operator==(const ConnectionLost&) const = default;
  };
  using Case = std::variant<NothingArrived, Unreadable, ClosedBySender, ConnectionLost>;

  // The error the receiver ended with (null for none) and its read time-out in seconds.
  NetworkStreamEnding(const SystemError* error, double readTimeout);
  explicit NetworkStreamEnding(Case value) : value_(value) {}

  // The negated errno values FFmpeg reports for a lost connection.
  static const std::set<int>& connectionCodes();

  const Case& value() const { return value_; }
  std::string reason() const;
  std::string journalLine(std::string_view inputName, double liveSeconds) const;
  // "42 s", "2 min 5 s", "1 h 05 min".
  static std::string duration(double seconds);

  bool operator==(const NetworkStreamEnding&) const = default;

 private:
  Case value_;
};

namespace NetworkStreamJournalEntry {
// "Camera 2 [NETWORK]: H.264 1920×1080 at 50 fps, AAC 48 kHz stereo".
std::string text(std::string_view inputName, const VorlanticNetworkReceiverStreamInfo& info);
// The same with a picture size of the caller's own in place of the info's.
std::string text(std::string_view inputName, const VorlanticNetworkReceiverStreamInfo& info,
                 std::int64_t width, std::int64_t height);
std::string codecLabel(std::string_view codec);
}  // namespace NetworkStreamJournalEntry

namespace NetworkPlayoutJournalEntry {
std::string text(std::string_view inputName, std::int64_t milliseconds, bool phoneOnThisNetwork);
}

}  // namespace vorlantic

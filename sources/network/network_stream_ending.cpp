#include "sources/network/network_stream_ending.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "platform/error.h"

namespace vorlantic {
namespace {

constexpr std::int64_t burstNanoseconds = 3'000'000'000;
constexpr int pacedFramesToEnd = 3;
// FFmpeg's AVERROR_EXIT, with which the receiver's read time-out ends it.
constexpr int readTimeoutCode = -1414092869;

std::int64_t roundedAway(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  return static_cast<std::int64_t>(std::llround(seconds));
}

}  // namespace

bool OpeningBurst::admit(std::int64_t streamNanoseconds, std::int64_t arrival, bool isVideo) {
  if (isOver) return true;
  if (!firstArrival) firstArrival = arrival;
  std::int64_t sinceFirst;
  if (!__builtin_sub_overflow(arrival, *firstArrival, &sinceFirst) &&
      sinceFirst >= burstNanoseconds) {
    isOver = true;
    return true;
  }
  if (!isVideo) return false;
  if (!lastVideo) {
    lastVideo = Video{streamNanoseconds, arrival};
    return false;
  }
  std::int64_t streamStep, arrivalStep, twice;
  const bool paced = !__builtin_sub_overflow(streamNanoseconds, lastVideo->stream, &streamStep) &&
                     !__builtin_sub_overflow(arrival, lastVideo->arrival, &arrivalStep) &&
                     !__builtin_mul_overflow(arrivalStep, std::int64_t{2}, &twice) &&
                     streamStep >= 1 && streamStep <= twice;
  lastVideo = Video{streamNanoseconds, arrival};
  if (!paced) {
    pacedFrames = 0;
    return false;
  }
  ++pacedFrames;
  if (pacedFrames < pacedFramesToEnd) return false;
  isOver = true;
  return true;
}

NetworkStreamEnding::NetworkStreamEnding(const SystemError* error, double readTimeout)
    : value_(ClosedBySender{}) {
  if (!error) return;
  const int code = error->code();
  if (code == readTimeoutCode)
    value_ = NothingArrived{roundedAway(readTimeout)};
  else if (connectionCodes().contains(code))
    value_ = ConnectionLost{};
  else
    value_ = Unreadable{code};
}

const std::set<int>& NetworkStreamEnding::connectionCodes() {
  static const std::set<int> codes{-EIO,       -EPIPE,        -ENETDOWN,   -ENETUNREACH,
                                   -ENETRESET, -ECONNABORTED, -ECONNRESET, -ETIMEDOUT,
                                   -EHOSTDOWN, -EHOSTUNREACH};
  return codes;
}

std::string NetworkStreamEnding::reason() const {
  struct Reason {
    std::string operator()(const NothingArrived& c) const {
      return fmt::format("nothing arrived for {} s", c.seconds);
    }
    std::string operator()(const Unreadable& c) const {
      return fmt::format("it could not be read (error {})", c.code);
    }
    std::string operator()(const ClosedBySender&) const {
      return "the stream came to its end (the sender closed it, or its connection did)";
    }
    std::string operator()(const ConnectionLost&) const { return "the connection was lost"; }
  };
  return std::visit(Reason{}, value_);
}

std::string NetworkStreamEnding::journalLine(std::string_view inputName, double liveSeconds) const {
  return fmt::format("{} [NETWORK]: stream ended after {} live: {}", inputName,
                     duration(liveSeconds), reason());
}

std::string NetworkStreamEnding::duration(double seconds) {
  const std::int64_t total = std::max<std::int64_t>(0, roundedAway(seconds));
  if (total < 60) return fmt::format("{} s", total);
  if (total < 3600) return fmt::format("{} min {} s", total / 60, total % 60);
  return fmt::format("{} h {:02d} min", total / 3600, (total % 3600) / 60);
}

namespace NetworkStreamJournalEntry {

std::string codecLabel(std::string_view codec) {
  if (codec == "h264") return "H.264";
  if (codec == "hevc") return "HEVC";
  if (codec == "aac") return "AAC";
  if (codec == "opus") return "Opus";
  if (codec == "mp3") return "MP3";
  return std::string(codec);
}

std::string text(std::string_view inputName, const VorlanticNetworkReceiverStreamInfo& info,
                 std::int64_t width, std::int64_t height) {
  std::vector<std::string> parts;
  if (info.videoCodec) {
    std::string part = codecLabel(*info.videoCodec);
    if (width < 1 || height < 1)
      part += " (no picture yet)";
    else
      part += fmt::format(" {}\u00d7{}", width, height);
    if (info.framesPerSecond >= 1 && info.framesPerSecond <= 240)
      part += fmt::format(" at {:.0f} fps", info.framesPerSecond);
    parts.push_back(std::move(part));
  }
  if (info.audioCodec) {
    std::string channels = info.audioChannels == 2 ? std::string("stereo")
                           : info.audioChannels == 1
                               ? std::string("mono")
                               : fmt::format("{} channels", info.audioChannels);
    parts.push_back(fmt::format("{} {} kHz {}", codecLabel(*info.audioCodec),
                                info.audioSampleRate / 1000, channels));
  }
  const std::string carried =
      parts.empty() ? std::string("nothing decodable") : fmt::format("{}", fmt::join(parts, ", "));
  return fmt::format("{} [NETWORK]: {}", inputName, carried);
}

std::string text(std::string_view inputName, const VorlanticNetworkReceiverStreamInfo& info) {
  return text(inputName, info, info.width, info.height);
}

}  // namespace NetworkStreamJournalEntry

namespace NetworkPlayoutJournalEntry {

std::string text(std::string_view inputName, std::int64_t milliseconds, bool phoneOnThisNetwork) {
  if (phoneOnThisNetwork)
    return fmt::format("{}: Vorlantic Cam on this network, played {} ms after SRT's window",
                       inputName, milliseconds);
  return fmt::format("{}: played {} ms after SRT's window", inputName, milliseconds);
}

}  // namespace NetworkPlayoutJournalEntry

}  // namespace vorlantic

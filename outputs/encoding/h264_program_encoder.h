#pragma once

// The program's video encoder: one libavcodec encoder (libx264 for "avc1", libx265 for
// "hvc1", prores_aw otherwise, its profile from "apco", "apcs", "apcn" or "apch") fed
// BGRA program pictures, giving one packet per frame in the muxers' form (4-byte NAL
// lengths and an "avcC" or "hvcC" record).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/media/media_timing.h"
#include "model/outputs/output_encoding_settings.h"
#include "model/show/video_settings.h"
#include "outputs/encoding/bgra_picture.h"
#include "platform/error.h"

namespace vorlantic {

constexpr std::uint32_t fourCharacterCode(std::string_view code) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct ProgramVideoEncoderSettings {
  std::int64_t width = 0;
  std::int64_t height = 0;
  FrameRate frameRate;
  int bitrateKilobitsPerSecond = 0;
  double keyframeIntervalSeconds = 0;
  bool prioritisesLatency = false;
  std::uint32_t codecType = fourCharacterCode("avc1");
  StreamPicture picture = StreamPicture::landscape;  // identity only; not read by the encoder
  // H.264 only: at most this many frames encoded at once (libx264's frame threads, each of
  // which holds one more frame back); 0 leaves the count to libx264, 1.5 per core.
  int maximumFrameThreads = 0;

  bool operator==(const ProgramVideoEncoderSettings&) const = default;
};

// One encoded frame. Times are rational, on the encoder's time scale.
struct EncodedVideoPacket {
  std::vector<std::uint8_t> data;  // NAL units behind 4-byte lengths (H.264, HEVC)
  MediaTime presentationTime;
  MediaTime decodeTime;
  MediaTime duration;
  bool isKeyframe = false;
  // The "avcC" or "hvcC" payload: on the first packet, on every keyframe and when the
  // stream's format changed; absent otherwise and for other codecs.
  std::optional<std::vector<std::uint8_t>> parameterSets;

  bool operator==(const EncodedVideoPacket&) const = default;
};

class ProgramVideoEncoderError : public Error {
 public:
  struct SessionUnavailable {
    std::int32_t status;
    bool operator==(const SessionUnavailable&) const = default;
  };
  struct PropertyRejected {
    std::string propertyName;  // the FFmpeg option: "b", "maxrate", "bufsize"
    std::int32_t status;
    bool operator==(const PropertyRejected&) const = default;
  };
  struct EncodeFailed {
    std::int32_t status;
    bool operator==(const EncodeFailed&) const = default;
  };
  struct UnsupportedResolution {
    std::int64_t width;
    std::int64_t height;
    bool operator==(const UnsupportedResolution&) const = default;
  };
  using Case =
      std::variant<SessionUnavailable, PropertyRejected, EncodeFailed, UnsupportedResolution>;

  explicit ProgramVideoEncoderError(Case errorCase);
  const Case& errorCase() const noexcept { return case_; }
  bool operator==(const ProgramVideoEncoderError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// Not thread-safe except requestKeyframe(): one owner queue submits, changes the
// bitrate and completes; each frame's handler runs on that queue, from the call that
// brought its packet out (the encoder holds frames back while it looks ahead).
class H264ProgramEncoder {
 public:
  using Result = std::variant<EncodedVideoPacket, ProgramVideoEncoderError>;
  using Handler = std::function<void(Result)>;

  // Throws ProgramVideoEncoderError.
  explicit H264ProgramEncoder(ProgramVideoEncoderSettings settings);
  // Hands the encoder to the retirement queue: drained there, freed a second later;
  // frames still inside reach no handler.
  ~H264ProgramEncoder();
  H264ProgramEncoder(const H264ProgramEncoder&) = delete;
  H264ProgramEncoder& operator=(const H264ProgramEncoder&) = delete;

  const ProgramVideoEncoderSettings& settings() const;

  // The open encoder's "avcC" or "hvcC" record, known from its creation on; none for
  // other codecs. A movie's header needs it before the first packet comes out.
  const std::optional<std::vector<std::uint8_t>>& decoderConfiguration() const;

  // Converts the picture (of the encoded size) at once and submits it with the
  // timing's presentation time and duration. The handler gets the frame's packet, or
  // encodeFailed when encoding failed or the frame never came out. Throws encodeFailed
  // when the encoder refuses the frame (a keyframe request is spent all the same).
  void encode(const BGRAPictureView& picture, const MediaSampleTiming& timing, Handler handler);

  // Average bitrate, maximum rate 1.5× and buffer 1.5× the bits per second; kbit/s
  // below 1 count as 1. Throws propertyRejected. libx264 takes it in place; libx265
  // does not, so for "hvc1" the encoder is drained and reopened before the next frame.
  void applyBitrate(int kilobitsPerSecond);

  // Any thread: the next submitted frame becomes a keyframe (a restart of the GOP).
  void requestKeyframe();

  // Flushes every pending frame to its handler; the next submission reopens the
  // encoder, starting with a keyframe.
  void completeFrames();

  // "H.264", "HEVC" or "ProRes".
  static std::string_view codecLabel(std::uint32_t codecType);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic

#pragma once

// One encoded stream to one server through FFmpeg's own protocols: RTMP and RTMPS as
// live FLV, SRT (caller mode) as MPEG-TS. Every call blocks its caller (the
// destination session's queue) except cancel(), which any thread may call to make a
// blocking connect or write give up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

enum class StreamTransportVideoCodec : std::int32_t { h264 = 0, hevc = 1 };

// The stream as the destination is told about it.
struct VorlanticStreamTransportConfiguration {
  int width = 0;
  int height = 0;
  double framesPerSecond = 0;
  StreamTransportVideoCodec videoCodec = StreamTransportVideoCodec::h264;
  std::vector<std::uint8_t> videoParameterSets;  // the "avcC" or "hvcC" payload
  int sampleRate = 48000;
  std::vector<std::uint8_t> audioStreamConfiguration;  // the AAC AudioSpecificConfig

  bool operator==(const VorlanticStreamTransportConfiguration&) const = default;
};

// Domain "fi.quolbaxen.Vorlantic.StreamTransport"; the code says what failed, and
// FFmpeg's own message, when it gave one, is the transport status.
class StreamTransportError : public SystemError {
 public:
  enum Code : int {
    unusableAddress = 1,
    muxerUnavailable = 2,
    streamsUnavailable = 3,
    unreachable = 4,
    headerRefused = 5,
    writeFailed = 6,
    cancelled = 7,
    notConnected = 8,
    badPassphraseLength = 9,
  };

  // The description: the code's sentence (SRT's own for code 4), then " (" the FFmpeg
  // message ")" when ffmpegStatus is not 0.
  StreamTransportError(int code, int ffmpegStatus = 0, bool srt = false);

  // FFmpeg's message of the status (av_strerror), when there was one.
  const std::optional<std::string>& transportStatus() const noexcept { return transportStatus_; }
  static std::string descriptionForCode(int code, bool srt = false);

 private:
  std::optional<std::string> transportStatus_;
};

// What a destination session uses of its connection.
class StreamTransport {
 public:
  virtual ~StreamTransport() = default;
  // Opens the connection and writes the stream header; nothing when already
  // connected. Throws StreamTransportError.
  virtual void connect(const VorlanticStreamTransportConfiguration& configuration) = 0;
  virtual bool isConnected() const = 0;
  // Times in nanoseconds on the media clock. Throw StreamTransportError.
  virtual void writeVideoPacket(std::span<const std::uint8_t> data,
                                std::int64_t presentationNanoseconds,
                                std::int64_t decodeNanoseconds, bool isKeyframe) = 0;
  virtual void writeAudioPacket(std::span<const std::uint8_t> data,
                                std::int64_t presentationNanoseconds) = 0;
  // Bytes handed to the network by this connection; 0 when not connected.
  virtual std::int64_t writtenByteCount() const = 0;
  // Any thread; from then on every connect and write fails with code 7.
  virtual void cancel() = 0;
  virtual void close() = 0;
};

class VorlanticStreamTransport final : public StreamTransport {
 public:
  enum class Protocol : std::int32_t { unsupported = 0, rtmp = 1, srt = 2 };

  // The address is trimmed of white space; the latency is clamped to 20…10000 ms.
  VorlanticStreamTransport(std::string serverURL, std::string streamKey,
                           std::string passphrase = {}, std::int64_t latencyMilliseconds = 1000);
  ~VorlanticStreamTransport() override;
  VorlanticStreamTransport(const VorlanticStreamTransport&) = delete;
  VorlanticStreamTransport& operator=(const VorlanticStreamTransport&) = delete;

  void connect(const VorlanticStreamTransportConfiguration& configuration) override;
  bool isConnected() const override;
  void writeVideoPacket(std::span<const std::uint8_t> data, std::int64_t presentationNanoseconds,
                        std::int64_t decodeNanoseconds, bool isKeyframe) override;
  void writeAudioPacket(std::span<const std::uint8_t> data,
                        std::int64_t presentationNanoseconds) override;
  std::int64_t writtenByteCount() const override;
  void cancel() override;
  void close() override;

  Protocol protocol() const { return protocol_; }
  const std::string& serverURL() const { return serverURL_; }
  std::int64_t latencyMilliseconds() const { return latencyMilliseconds_; }
  // The address FFmpeg opens (for RTMP it holds the key: never log it); empty when the
  // address cannot be used.
  std::string composedURL() const;
  // A time on the media clock as a timestamp of the given time base, from time zero.
  std::int64_t timestamp(std::int64_t nanoseconds, int timeBaseNumerator,
                         int timeBaseDenominator) const;
  // The stream's time zero, once the first video packet set it.
  std::optional<std::int64_t> epochNanoseconds() const;

 private:
  struct Impl;
  std::string serverURL_;
  std::string streamKey_;
  std::string passphrase_;
  std::int64_t latencyMilliseconds_;
  Protocol protocol_;
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic

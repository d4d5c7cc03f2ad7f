#pragma once

// The program's sound encoder: FFmpeg's "aac" (Low Complexity), fed planar stereo
// blocks stamped with their first frame, giving packets of 1024 frames stamped with
// the frame their first sample stands for. Gaps of up to two seconds are filled with
// silence; after a longer gap the timeline starts over.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

struct ProgramAudioEncoderSettings {
  int sampleRate = 48000;
  int bitrateKilobitsPerSecond = 160;

  bool operator==(const ProgramAudioEncoderSettings&) const = default;
};

struct EncodedAudioPacket {
  std::vector<std::uint8_t> data;  // one raw access unit, no ADTS header
  std::int64_t startFrame = 0;     // the mix-timeline frame of the packet's first sample
  int frameCount = 1024;
  std::int64_t presentationNanoseconds = 0;

  bool operator==(const EncodedAudioPacket&) const = default;
};

// The packets of one encode call, in slots kept from call to call: a slot's bytes reuse
// its buffer, so steady encoding into the same list allocates nothing.
class EncodedAudioPacketList {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  const EncodedAudioPacket* begin() const { return slots_.data(); }
  const EncodedAudioPacket* end() const { return slots_.data() + count_; }
  const EncodedAudioPacket& operator[](std::size_t index) const { return slots_[index]; }

 private:
  friend class AACProgramEncoder;
  EncodedAudioPacket& append();
  void clear() { count_ = 0; }

  std::vector<EncodedAudioPacket> slots_;
  std::size_t count_ = 0;
};

class ProgramAudioEncoderError : public Error {
 public:
  struct ConverterUnavailable {
    std::int32_t status;
    bool operator==(const ConverterUnavailable&) const = default;
  };
  struct BitrateRejected {
    std::int32_t status;
    bool operator==(const BitrateRejected&) const = default;
  };
  struct EncodeFailed {
    std::int32_t status;
    bool operator==(const EncodeFailed&) const = default;
  };
  struct MissingConfiguration {
    bool operator==(const MissingConfiguration&) const = default;
  };
  using Case =
      std::variant<ConverterUnavailable, BitrateRejected, EncodeFailed, MissingConfiguration>;

  explicit ProgramAudioEncoderError(Case errorCase);
  const Case& errorCase() const noexcept { return case_; }
  bool operator==(const ProgramAudioEncoderError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// Every call is safe from any thread (one lock serialises them).
class AACProgramEncoder {
 public:
  // Throws converterUnavailable or bitrateRejected (statuses are AVERRORs).
  explicit AACProgramEncoder(ProgramAudioEncoderSettings settings);
  ~AACProgramEncoder();
  AACProgramEncoder(const AACProgramEncoder&) = delete;
  AACProgramEncoder& operator=(const AACProgramEncoder&) = delete;

  const ProgramAudioEncoderSettings& settings() const { return settings_; }
  int sampleRate() const { return settings_.sampleRate; }

  // Throws bitrateRejected; the previous bitrate stays then.
  void setBitrate(int kilobitsPerSecond);

  // The AudioSpecificConfig (ISO/IEC 14496-3); read once. Throws missingConfiguration.
  std::vector<std::uint8_t> streamConfiguration();

  // The packets this block completes, oldest first. Throws encodeFailed.
  std::vector<EncodedAudioPacket> encode(std::span<const float> left, std::span<const float> right,
                                         std::int64_t startFrame);
  // The same into `packets`, which it replaces; for callers that must not allocate.
  void encode(std::span<const float> left, std::span<const float> right, std::int64_t startFrame,
              EncodedAudioPacketList& packets);

  // Frames of silence put into gaps so far.
  std::int64_t filledFrameCount() const;

  // The AudioSpecificConfig inside a codec's configuration bytes: a walk over MPEG-4
  // systems descriptors (ES, decoder config, decoder specific info); bytes shorter
  // than 6 are taken whole. None when there is none.
  static std::optional<std::vector<std::uint8_t>> audioSpecificConfiguration(
      std::span<const std::uint8_t> cookie);

 private:
  struct Impl;
  ProgramAudioEncoderSettings settings_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic

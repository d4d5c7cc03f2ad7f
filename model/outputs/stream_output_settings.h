#pragma once

// The streaming section of a show's outputs: the shared encoding, the destinations and
// the remembered Plenavo re-streaming targets.

#include <iosfwd>
#include <vector>

#include "model/coding/coding.h"
#include "model/outputs/output_encoding_settings.h"
#include "model/outputs/plenavo_output_settings.h"
#include "model/outputs/stream_destination.h"

namespace vorlantic {

struct StreamOutputSettings {
  // Shared by every destination without an encoding of its own.
  OutputVideoEncodingSettings video{std::nullopt, std::nullopt, 6000, 2.0};
  StreamVideoCodecSetting videoCodec = StreamVideoCodecSetting::h264;
  OutputAudioEncodingSettings audio{160};
  std::vector<StreamDestination> destinations;  // in the operator's order
  PlenavoOutputSettings plenavoOutputs;

  static const StreamOutputSettings& default_();

  std::vector<StreamDestination> enabledDestinations() const;

  // Appends "Destination N" (N the count after appending): RTMP, nothing typed yet,
  // latency 1000 ms, the shared encoding; disabled when added while streaming.
  void addDestination(bool isStreaming);

  bool operator==(const StreamOutputSettings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StreamOutputSettings& settings);

// "plenavoOutputs" is read leniently: an unreadable value is the empty one.
VORLANTIC_CODABLE(StreamOutputSettings);

}  // namespace vorlantic

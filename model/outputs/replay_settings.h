#pragma once

// How instant replay keeps its ring of recent Program, cuts clips, files them in
// buckets and plays them back.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"
#include "model/outputs/output_encoding_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

enum class ReplayVideoCodec { h264, proRes422Proxy, proRes422LT };

template <>
struct EnumStrings<ReplayVideoCodec> {
  static constexpr std::pair<ReplayVideoCodec, std::string_view> values[] = {
      {ReplayVideoCodec::h264, "h264"},
      {ReplayVideoCodec::proRes422Proxy, "proRes422Proxy"},
      {ReplayVideoCodec::proRes422LT, "proRes422LT"},
  };
};

inline constexpr std::array<ReplayVideoCodec, 3> allReplayVideoCodecs = {
    ReplayVideoCodec::h264, ReplayVideoCodec::proRes422Proxy, ReplayVideoCodec::proRes422LT};

// Clips refer to their bucket by id; the open repair may give a repeated id a fresh one.
struct ReplayBucketDefinition {
  Uuid id;
  std::string name;

  // 9E2C1A34-7B65-4D18-9A0F-5C3E8D2B4617, the same in every show.
  static const Uuid& defaultBucketID();
  // "Replays" under the default bucket id.
  static const ReplayBucketDefinition& default_();

  bool operator==(const ReplayBucketDefinition&) const = default;
};

struct ShowReplaySettings {
  // Ranges that validation enforces and repair brings values back into.
  static constexpr std::int64_t minimumRingDurationSeconds = 10;
  static constexpr std::int64_t maximumRingDurationSeconds = 300;
  static constexpr std::int64_t minimumInterClipFadeMilliseconds = 100;
  static constexpr std::int64_t maximumInterClipFadeMilliseconds = 5000;

  std::int64_t ringDurationSeconds = 60;
  std::int64_t captureSeconds = 10;  // the most recent seconds of the ring
  std::int64_t interClipFadeMilliseconds = 500;
  OutputVideoEncodingSettings video{std::nullopt, std::nullopt, 12000, 1.0};
  ReplayVideoCodec codec = ReplayVideoCodec::h264;
  // The ring keeps sound uncompressed; this applies when a clip is written.
  OutputAudioEncodingSettings audio{256};
  std::vector<ReplayBucketDefinition> buckets{ReplayBucketDefinition::default_()};
  double playbackSpeed = 1.0;
  bool playsAsOverlay = false;  // over what is on air instead of taking Program

  static const ShowReplaySettings& default_();

  bool operator==(const ShowReplaySettings&) const = default;
};

VORLANTIC_CODABLE(ReplayBucketDefinition);
VORLANTIC_CODABLE(ShowReplaySettings);

}  // namespace vorlantic

#include "model/outputs/replay_settings.h"

namespace vorlantic {

const Uuid& ReplayBucketDefinition::defaultBucketID() {
  static const Uuid id = *Uuid::parse("9E2C1A34-7B65-4D18-9A0F-5C3E8D2B4617");
  return id;
}

const ReplayBucketDefinition& ReplayBucketDefinition::default_() {
  static const ReplayBucketDefinition bucket{defaultBucketID(), "Replays"};
  return bucket;
}

const ShowReplaySettings& ShowReplaySettings::default_() {
  static const ShowReplaySettings value;
  return value;
}

ReplayBucketDefinition Coding<ReplayBucketDefinition>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return {c.require<Uuid>("id"), c.require<std::string>("name")};
}

void Coding<ReplayBucketDefinition>::encode(Encoder& e, const ReplayBucketDefinition& bucket) {
  auto c = e.keyed();
  c.put("id", bucket.id);
  c.put("name", bucket.name);
}

ShowReplaySettings Coding<ShowReplaySettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const ShowReplaySettings& fallback = ShowReplaySettings::default_();
  ShowReplaySettings settings;
  settings.ringDurationSeconds = c.read("ringDurationSeconds", fallback.ringDurationSeconds);
  settings.captureSeconds = c.read("captureSeconds", fallback.captureSeconds);
  settings.interClipFadeMilliseconds =
      c.read("interClipFadeMilliseconds", fallback.interClipFadeMilliseconds);
  settings.video = c.read("video", fallback.video);
  settings.codec = c.read("codec", fallback.codec);
  settings.audio = c.read("audio", fallback.audio);
  // Only a missing list gets the default bucket; an empty one stays empty.
  settings.buckets = c.read("buckets", fallback.buckets);
  settings.playbackSpeed = c.read("playbackSpeed", fallback.playbackSpeed);
  settings.playsAsOverlay = c.read("playsAsOverlay", fallback.playsAsOverlay);
  return settings;
}

void Coding<ShowReplaySettings>::encode(Encoder& e, const ShowReplaySettings& settings) {
  auto c = e.keyed();
  c.put("ringDurationSeconds", settings.ringDurationSeconds);
  c.put("captureSeconds", settings.captureSeconds);
  c.put("interClipFadeMilliseconds", settings.interClipFadeMilliseconds);
  c.put("video", settings.video);
  c.put("codec", settings.codec);
  c.put("audio", settings.audio);
  c.put("buckets", settings.buckets);
  c.put("playbackSpeed", settings.playbackSpeed);
  c.put("playsAsOverlay", settings.playsAsOverlay);
}

}  // namespace vorlantic

#include "model/audio/audio_engine_settings.h"

namespace vorlantic {

std::optional<std::int64_t> AudioSampleRate::framesRoundedUp(std::int64_t milliseconds) const {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(hertz, milliseconds, &product)) return std::nullopt;
  // A ceiling division that cannot overflow, unlike adding 999 first.
  std::int64_t frames = product / 1000;
  if (product % 1000 > 0) ++frames;
  return frames;
}

AudioSampleRate Coding<AudioSampleRate>::decode(const Decoder& d) {
  return {d.keyed().require<std::int64_t>("hertz")};
}
void Coding<AudioSampleRate>::encode(Encoder& e, const AudioSampleRate& v) {
  e.keyed().put("hertz", v.hertz);
}

AudioPlayoutBufferDuration Coding<AudioPlayoutBufferDuration>::decode(const Decoder& d) {
  return {d.keyed().require<std::int64_t>("milliseconds")};
}
void Coding<AudioPlayoutBufferDuration>::encode(Encoder& e, const AudioPlayoutBufferDuration& v) {
  e.keyed().put("milliseconds", v.milliseconds);
}

AudioHardwareBufferSettings Coding<AudioHardwareBufferSettings>::decode(const Decoder& d) {
  return {d.keyed().optional<std::int64_t>("requestedFrameCount")};
}
void Coding<AudioHardwareBufferSettings>::encode(Encoder& e, const AudioHardwareBufferSettings& v) {
  e.keyed().put("requestedFrameCount", v.requestedFrameCount);
}

VST3HostingSettings Coding<VST3HostingSettings>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  VST3HostingSettings v;
  v.maximumBlockFrameCount = c.require<std::int64_t>("maximumBlockFrameCount");
  v.maximumCompensatedLatencyMilliseconds =
      c.require<std::int64_t>("maximumCompensatedLatencyMilliseconds");
  return v;
}
void Coding<VST3HostingSettings>::encode(Encoder& e, const VST3HostingSettings& v) {
  KeyedEncoder c = e.keyed();
  c.put("maximumBlockFrameCount", v.maximumBlockFrameCount);
  c.put("maximumCompensatedLatencyMilliseconds", v.maximumCompensatedLatencyMilliseconds);
}

}  // namespace vorlantic

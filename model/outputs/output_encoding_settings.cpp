#include "model/outputs/output_encoding_settings.h"

namespace vorlantic {

namespace {

bool isValidDimension(std::int64_t value) {
  return value >= 128 && value <= 8192 && value % 2 == 0;
}

}  // namespace

bool OutputVideoEncodingSettings::isValid() const {
  if (bitrateKilobitsPerSecond < 500 || bitrateKilobitsPerSecond > 60000) return false;
  // Written so that a NaN interval fails.
  if (!(keyframeIntervalSeconds > 0 && keyframeIntervalSeconds <= 10)) return false;
  if (!width && !height) return true;
  return width && height && isValidDimension(*width) && isValidDimension(*height);
}

OutputVideoEncodingSettings Coding<OutputVideoEncodingSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  OutputVideoEncodingSettings settings;
  settings.width = c.optional<std::int64_t>("width");
  settings.height = c.optional<std::int64_t>("height");
  settings.bitrateKilobitsPerSecond = c.require<std::int64_t>("bitrateKilobitsPerSecond");
  settings.keyframeIntervalSeconds = c.read("keyframeIntervalSeconds", 2.0);
  return settings;
}

void Coding<OutputVideoEncodingSettings>::encode(Encoder& e,
                                                 const OutputVideoEncodingSettings& settings) {
  auto c = e.keyed();
  c.put("width", settings.width);
  c.put("height", settings.height);
  c.put("bitrateKilobitsPerSecond", settings.bitrateKilobitsPerSecond);
  c.put("keyframeIntervalSeconds", settings.keyframeIntervalSeconds);
}

OutputAudioEncodingSettings Coding<OutputAudioEncodingSettings>::decode(const Decoder& d) {
  return {d.keyed().require<std::int64_t>("bitrateKilobitsPerSecond")};
}

void Coding<OutputAudioEncodingSettings>::encode(Encoder& e,
                                                 const OutputAudioEncodingSettings& settings) {
  e.keyed().put("bitrateKilobitsPerSecond", settings.bitrateKilobitsPerSecond);
}

}  // namespace vorlantic

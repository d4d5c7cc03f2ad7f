#include "model/audio/audio_bus_settings.h"

#include <string_view>

#include "model/text/text_trimming.h"

namespace vorlantic {

std::string name(AudioMix mix, const std::optional<std::vector<AudioBusSettings>>& in) {
  if (mix != AudioMix::master && in) {
    for (const AudioBusSettings& bus : *in) {
      if (bus.mix != mix) continue;
      const std::string_view text = trimmingWhitespaceAndNewlines(bus.name);
      if (!text.empty()) return std::string(text);
      break;
    }
  }
  return std::string(label(mix));
}

AudioBusSettings Coding<AudioBusSettings>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioBusSettings bus;
  bus.mix = c.require<AudioMix>("mix");
  bus.name = c.read<std::string>("name", "");
  bus.color = c.optional<ControlColor>("color");
  return bus;
}

void Coding<AudioBusSettings>::encode(Encoder& e, const AudioBusSettings& bus) {
  KeyedEncoder c = e.keyed();
  c.put("mix", bus.mix);
  c.put("name", bus.name);
  c.put("color", bus.color);
}

}  // namespace vorlantic

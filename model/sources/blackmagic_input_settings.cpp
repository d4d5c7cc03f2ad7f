#include "model/sources/blackmagic_input_settings.h"

namespace vorlantic {

BlackmagicInputSettings Coding<BlackmagicInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  BlackmagicInputSettings settings;
  settings.persistentIdentifier = c.require<std::string>("persistentIdentifier");
  settings.rememberedName = c.read<std::string>("rememberedName", "");
  return settings;
}

void Coding<BlackmagicInputSettings>::encode(Encoder& e, const BlackmagicInputSettings& settings) {
  auto c = e.keyed();
  c.put("persistentIdentifier", settings.persistentIdentifier);
  c.put("rememberedName", settings.rememberedName);
}

}  // namespace vorlantic

#include "model/outputs/sdi_output_settings.h"

#include <set>

namespace vorlantic {

const SDIOutputSettings& SDIOutputSettings::default_() {
  static const SDIOutputSettings value;
  return value;
}

bool SDIOutputSettings::contains(std::string_view persistentIdentifier) const {
  for (const SDIOutputConnector& connector : connectors)
    if (connector.persistentIdentifier == persistentIdentifier) return true;
  return false;
}

bool SDIOutputSettings::hasDuplicateConnectors() const {
  std::set<std::string_view> identifiers;
  for (const SDIOutputConnector& connector : connectors)
    identifiers.insert(connector.persistentIdentifier);
  return identifiers.size() < connectors.size();
}

SDIOutputConnector Coding<SDIOutputConnector>::decode(const Decoder& d) {
  const auto c = d.keyed();
  SDIOutputConnector connector;
  connector.persistentIdentifier = c.require<std::string>("persistentIdentifier");
  connector.rememberedName = c.read("rememberedName", std::string());
  connector.carriesAudio = c.read("carriesAudio", true);
  return connector;
}

void Coding<SDIOutputConnector>::encode(Encoder& e, const SDIOutputConnector& connector) {
  auto c = e.keyed();
  c.put("persistentIdentifier", connector.persistentIdentifier);
  c.put("rememberedName", connector.rememberedName);
  c.put("carriesAudio", connector.carriesAudio);
}

SDIOutputSettings Coding<SDIOutputSettings>::decode(const Decoder& d) {
  return {d.keyed().read("connectors", std::vector<SDIOutputConnector>())};
}

void Coding<SDIOutputSettings>::encode(Encoder& e, const SDIOutputSettings& settings) {
  e.keyed().put("connectors", settings.connectors);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::SDIOutputConnector>::operator()(
    const vorlantic::SDIOutputConnector& connector) const noexcept {
  std::size_t seed = std::hash<std::string>{}(connector.persistentIdentifier);
  seed ^= std::hash<std::string>{}(connector.rememberedName) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
          (seed >> 2);
  seed ^=
      std::hash<bool>{}(connector.carriesAudio) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

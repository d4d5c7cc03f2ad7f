#pragma once

// The Blackmagic DeckLink output connectors that play Program.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/coding/coding.h"

namespace vorlantic {

struct SDIOutputConnector {
  std::string persistentIdentifier;
  std::string rememberedName;  // the display name when it was chosen
  bool carriesAudio = true;

  bool operator==(const SDIOutputConnector&) const = default;
};

struct SDIOutputSettings {
  std::vector<SDIOutputConnector> connectors;

  static const SDIOutputSettings& default_();

  // Exact string equality, letter case included.
  bool contains(std::string_view persistentIdentifier) const;
  bool hasDuplicateConnectors() const;

  bool operator==(const SDIOutputSettings&) const = default;
};

VORLANTIC_CODABLE(SDIOutputConnector);
VORLANTIC_CODABLE(SDIOutputSettings);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::SDIOutputConnector> {
  std::size_t operator()(const vorlantic::SDIOutputConnector& connector) const noexcept;
};

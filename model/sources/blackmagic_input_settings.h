#pragma once

#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// A Blackmagic input: the DeckLink connector by its persistent identifier, and the
// connector's name as it was when the input was set up.
struct BlackmagicInputSettings {
  std::string persistentIdentifier;
  std::string rememberedName;

  bool operator==(const BlackmagicInputSettings&) const = default;
};

VORLANTIC_CODABLE(BlackmagicInputSettings);

}  // namespace vorlantic

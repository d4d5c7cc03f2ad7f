#pragma once

#include <optional>
#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// The replay input: where its clips are kept; absent means instant replay's own place.
struct ReplayInputSettings {
  std::optional<std::string> folderPath;

  bool operator==(const ReplayInputSettings&) const = default;
};

VORLANTIC_CODABLE(ReplayInputSettings);

}  // namespace vorlantic

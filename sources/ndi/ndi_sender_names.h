#pragma once

// The names of the NDI senders discovery lists right now, as the source coordinator asks
// for them on the main thread.

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace vorlantic {

struct NDISenderNames {
  // None when it cannot be told.
  std::function<std::optional<std::set<std::string>>()> current;

  // Reads the shared NDI discovery without creating it or waiting for it. Nothing
  // creates that discovery yet, so it answers none.
  static const NDISenderNames& live();
};

}  // namespace vorlantic

#pragma once

#include <optional>

#include "model/coding/coding.h"

namespace vorlantic {

// The preset files of VST3 effects. Only what a preset gives an effect is here; listing
// and reading preset files come with plug-in hosting.
struct VST3PresetLibrary {
  VST3PresetLibrary() = delete;

  // What a preset gives an effect: opaque plug-in state, compared byte for byte.
  struct Settings {
    Data componentState;
    std::optional<Data> controllerState;

    bool operator==(const Settings&) const = default;
  };
};

}  // namespace vorlantic

#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "model/coding/coding.h"
#include "model/sources/overlay_parameter_binding.h"
#include "model/sources/overlay_parameter_value.h"
#include "model/sources/overlay_text_font.h"

namespace vorlantic {

// An HTML overlay input: the package it shows and, per parameter id, the operator's
// value, data binding and font. The maps may hold ids the package does not declare.
struct LocalHTMLOverlaySettings {
  // For a built-in package this is filled in when the show is read, never stored.
  std::string packageDirectoryPath;
  std::optional<std::string> factoryOverlayID;  // the folder name of a built-in package
  std::map<std::string, OverlayParameterValue> parameterValues;
  std::map<std::string, OverlayParameterBinding> parameterBindings;
  std::map<std::string, OverlayTextFont> parameterFonts;

  // A copy that shows the package at `packageDirectoryPath` and keeps only the values,
  // bindings and fonts whose id is in `declaring`; the built-in identifier is unchanged.
  LocalHTMLOverlaySettings repointed(std::string packageDirectoryPath,
                                     const std::set<std::string>& declaring) const;

  bool operator==(const LocalHTMLOverlaySettings&) const = default;
};

VORLANTIC_CODABLE(LocalHTMLOverlaySettings);

}  // namespace vorlantic

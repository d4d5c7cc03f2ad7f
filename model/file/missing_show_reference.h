#pragma once

// One file or folder that a show refers to and that is not where the show says.

#include <string>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

struct MissingShowReference {
  enum class Kind {
    mediaItem,
    mediaFolder,
    imageItem,
    imageFolder,
    overlayPackage,
    factoryOverlay,
    dataSourceFile,
    overlayImage,
    overlayImageFolder,
    lutFile,
  };

  Kind kind;
  // As the show holds it; for a built-in overlay whose package was not found, its id.
  std::string path;
  // An input's name, "Program" for Program's look, or a data source's name.
  std::string ownerName;

  // Tells the rows of a list apart: owner name, "|", path.
  std::string identity() const { return ownerName + "|" + path; }

  bool operator==(const MissingShowReference&) const = default;
};

template <>
struct EnumStrings<MissingShowReference::Kind> {
  using Kind = MissingShowReference::Kind;
  static constexpr std::pair<Kind, std::string_view> values[] = {
      {Kind::mediaItem, "mediaItem"},
      {Kind::mediaFolder, "mediaFolder"},
      {Kind::imageItem, "imageItem"},
      {Kind::imageFolder, "imageFolder"},
      {Kind::overlayPackage, "overlayPackage"},
      {Kind::factoryOverlay, "factoryOverlay"},
      {Kind::dataSourceFile, "dataSourceFile"},
      {Kind::overlayImage, "overlayImage"},
      {Kind::overlayImageFolder, "overlayImageFolder"},
      {Kind::lutFile, "lutFile"},
  };
};

// The kind as the operator reads it: "Media file", "LUT file", ...
std::string_view operatorLabel(MissingShowReference::Kind kind);

// Whether the kind is found on disk as a folder (the others are files).
bool isFolderKind(MissingShowReference::Kind kind);

}  // namespace vorlantic

#include "model/file/missing_show_reference.h"

namespace vorlantic {

using Kind = MissingShowReference::Kind;

std::string_view operatorLabel(Kind kind) {
  switch (kind) {
    case Kind::mediaItem:
      return "Media file";
    case Kind::mediaFolder:
      return "Media folder";
    case Kind::imageItem:
      return "Image";
    case Kind::imageFolder:
      return "Image folder";
    case Kind::overlayPackage:
      return "Overlay package";
    case Kind::factoryOverlay:
      return "Built-in overlay";
    case Kind::dataSourceFile:
      return "Data file";
    case Kind::overlayImage:
      return "Overlay image";
    case Kind::overlayImageFolder:
      return "Overlay image folder";
    case Kind::lutFile:
      return "LUT file";
  }
  return {};
}

bool isFolderKind(Kind kind) {
  switch (kind) {
    case Kind::mediaFolder:
    case Kind::imageFolder:
    case Kind::overlayPackage:
    case Kind::factoryOverlay:
    case Kind::overlayImageFolder:
      return true;
    case Kind::mediaItem:
    case Kind::imageItem:
    case Kind::dataSourceFile:
    case Kind::overlayImage:
    case Kind::lutFile:
      return false;
  }
  return false;
}

}  // namespace vorlantic

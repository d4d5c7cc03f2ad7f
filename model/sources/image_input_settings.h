#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// One picture of an image input; its id is kept across folder rescans of the same file.
struct ImageItem {
  Uuid id;
  std::string filePath;

  bool operator==(const ImageItem&) const = default;
};

// An image input: the pictures (or a followed folder) and how the carousel plays.
struct ImageInputSettings {
  // Ranges in seconds that validation enforces and repair brings values back into.
  static constexpr double minimumSlideDuration = 0.1;
  static constexpr double maximumSlideDuration = 3600;
  static constexpr double maximumTransitionDuration = 30;

  std::vector<ImageItem> items;
  std::optional<std::string> folderPath;
  double slideDuration = 5.0;       // seconds
  double transitionDuration = 0.5;  // seconds; 0 cuts
  bool loops = true;
  bool advancesContinuously = false;  // the three Program rules are then ignored
  bool restartsOnProgramIn = true;
  bool advancesOnProgramIn = true;
  bool pausesOnProgramOut = true;
  bool shufflesImages = false;

  bool operator==(const ImageInputSettings&) const = default;
};

VORLANTIC_CODABLE(ImageItem);
VORLANTIC_CODABLE(ImageInputSettings);

}  // namespace vorlantic

#pragma once

// The user's saved multiview layouts, in "MultiviewLayouts.json" in the application's
// data folder; the built-in layouts are never stored. Every call reads the file again:
// the file is the only record, and each write replaces it whole.

#include <filesystem>
#include <string>
#include <vector>

#include "model/multiview/multiview_layout_preset.h"

namespace vorlantic {

struct MultiviewPresetLibrary {
  std::filesystem::path fileURL;

  // "MultiviewLayouts.json" in AppFolders::data().
  static MultiviewPresetLibrary default_();

  // In file order, skipping built-in ids, empty layouts and frames off the canvas; empty
  // when the file is missing, unreadable or not a list of presets. Never throws.
  std::vector<MultiviewLayoutPreset> saved() const;
  // The name trimmed; replaces the first preset of exactly that name, keeping its id,
  // or appends a new one. Throws when the file cannot be written (nothing is saved).
  MultiviewLayoutPreset save(const std::string& name,
                             const std::vector<MultiviewFrame>& frames) const;
  // Throws when the file cannot be written.
  void delete_(const Uuid& id) const;
  void write(const std::vector<MultiviewLayoutPreset>& presets) const;
};

}  // namespace vorlantic

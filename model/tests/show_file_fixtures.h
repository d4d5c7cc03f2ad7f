#pragma once

// Inputs that refer to files, for the tests of the file walks, the audit and the collect
// plan.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/input/show_input.h"
#include "platform/uuid.h"

namespace vorlantic::filefixtures {

inline ShowInput inputOf(std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

inline MediaFileInputSettings media(std::optional<std::string> folder,
                                    std::vector<std::string> files) {
  MediaFileInputSettings settings;
  settings.folderPath = std::move(folder);
  for (auto& file : files) settings.items.push_back({Uuid::random(), std::move(file)});
  return settings;
}

inline ImageInputSettings images(std::optional<std::string> folder,
                                 std::vector<std::string> files) {
  ImageInputSettings settings;
  settings.folderPath = std::move(folder);
  for (auto& file : files) settings.items.push_back({Uuid::random(), std::move(file)});
  return settings;
}

}  // namespace vorlantic::filefixtures

#pragma once

#include <filesystem>
#include <vector>

namespace vorlantic {

// The files of a folder that a file source offers: no hidden names, regular files only, those
// `accepts` takes, in the localized standard order. An unreadable folder lists nothing.
std::vector<std::filesystem::path> sourceFolderFiles(
    const std::filesystem::path& folder, bool (*accepts)(const std::filesystem::path& file));

}  // namespace vorlantic

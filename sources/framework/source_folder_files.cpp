#include "sources/framework/source_folder_files.h"

#include <string>
#include <system_error>

#include "model/text/localized_standard_order.h"

namespace vorlantic {

std::vector<std::filesystem::path> sourceFolderFiles(
    const std::filesystem::path& folder, bool (*accepts)(const std::filesystem::path& file)) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return {};
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code statusError;
    // Regular files only: a FIFO or device with a file's name never reaches a decoder.
    if (!entry.is_regular_file(statusError) || statusError) continue;
    if (!accepts(entry.path())) continue;
    names.push_back(name);
  }
  LocalizedStandardOrder().sort(names);
  std::vector<std::filesystem::path> files;
  files.reserve(names.size());
  for (const std::string& name : names) files.push_back(folder / name);
  return files;
}

}  // namespace vorlantic

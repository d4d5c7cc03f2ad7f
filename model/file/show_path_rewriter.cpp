#include "model/file/show_path_rewriter.h"

#include "model/file/show_file_references.h"
#include "model/show/show.h"
#include "model/text/path_standardizing.h"

namespace vorlantic {

Show ShowPathRewriter::mapping(const Show& show,
                               const std::function<std::string(const std::string&)>& transform) {
  return ShowFileReferences::rewriting(
      show, [&](const ShowFileReference& reference) -> std::optional<std::string> {
        return transform(reference.path);
      });
}

std::string ShowPathRewriter::relativePath(std::string_view path,
                                           const std::filesystem::path& folder) {
  // Without a folder nothing is inside it.
  if (path.empty() || path.front() != '/' || folder.empty()) return std::string(path);
  std::string base = standardizedPath(folder.native());
  if (base.empty() || base.back() != '/') base.push_back('/');
  const std::string standardized = standardizedPath(path);
  // Nothing is left of the folder's own path (the root folder): keep it absolute, as
  // any other folder's own path stays, rather than store an empty path that reads
  // back as no path at all.
  if (standardized.size() <= base.size() || !standardized.starts_with(base))
    return std::string(path);
  return standardized.substr(base.size());
}

std::string ShowPathRewriter::absolutePath(std::string_view path,
                                           const std::filesystem::path& folder) {
  // Without a folder there is nothing to anchor a relative path to.
  if (path.empty() || path.front() == '/' || folder.empty()) return std::string(path);
  std::string joined = folder.native();
  joined.push_back('/');
  joined.append(path);
  return standardizedPath(joined);
}

Show ShowPathRewriter::relativising(const Show& show, const std::filesystem::path& folder) {
  return mapping(show, [&](const std::string& path) { return relativePath(path, folder); });
}

Show ShowPathRewriter::resolving(const Show& show, const std::filesystem::path& folder) {
  return mapping(show, [&](const std::string& path) { return absolutePath(path, folder); });
}

}  // namespace vorlantic

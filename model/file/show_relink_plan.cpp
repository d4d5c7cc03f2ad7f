#include "model/file/show_relink_plan.h"

#include "model/file/show_path_rewriter.h"
#include "model/outputs/recording_settings.h"
#include "model/show/show.h"
#include "model/text/path_standardizing.h"

namespace vorlantic {

namespace {

// Of a standardized path.
std::string_view lastComponent(std::string_view path) {
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Of a standardized path: "/" for "/a" and for "/"; empty for a relative name.
std::string withoutLastComponent(std::string_view path) {
  if (path == "/") return std::string(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace

void ShowRelinkPlan::resolve(const MissingShowReference& reference,
                             const std::filesystem::path& chosenURL,
                             const std::vector<MissingShowReference>& candidates,
                             const FileSystemQueries& fileManager) {
  const std::string chosen = standardizedPath(chosenURL.native());
  resolutions[reference.path] = chosen;

  const std::string old = standardizedPath(reference.path);
  std::string oldFolder;
  std::string newFolder;
  if (isFolderKind(reference.kind)) {
    oldFolder = old;
    newFolder = chosen;
  } else {
    // A file chosen under another name says nothing about where its neighbours went.
    if (lastComponent(old) != lastComponent(chosen)) return;
    oldFolder = withoutLastComponent(old);
    newFolder = withoutLastComponent(chosen);
  }
  if (oldFolder == newFolder) return;
  // Only a real folder can have moved: a built-in overlay's id or a bare relative name
  // would otherwise "move" every path that shares its text, and an empty one every
  // absolute path of the show.
  if (!oldFolder.starts_with('/') || newFolder.empty()) return;
  folderMoves[oldFolder] = newFolder;

  for (const MissingShowReference& candidate : candidates) {
    if (resolutions.contains(candidate.path)) continue;
    const std::optional<std::string> inferred = inferredPath(candidate.path);
    if (!inferred) continue;
    bool isDirectory = false;
    if (!fileManager.fileExists(*inferred, isDirectory)) continue;
    if (isDirectory != isFolderKind(candidate.kind)) continue;
    resolutions[candidate.path] = *inferred;
  }
}

std::optional<std::string> ShowRelinkPlan::inferredPath(const std::string& path) const {
  const std::string standardized = standardizedPath(path);
  const std::pair<const std::string, std::string>* longest = nullptr;
  for (const auto& move : folderMoves) {
    const std::string& folder = move.first;
    if (folder.empty()) continue;
    const bool matches =
        standardized == folder || (standardized.starts_with(folder) &&
                                   (folder.back() == '/' || (standardized.size() > folder.size() &&
                                                             standardized[folder.size()] == '/')));
    if (matches && (longest == nullptr || folder.size() > longest->first.size())) longest = &move;
  }
  if (longest == nullptr) return std::nullopt;
  const std::string& folder = longest->first;
  const std::string& movedTo = longest->second;
  if (standardized == folder) return movedTo;
  const std::size_t restStart = folder.back() == '/' ? folder.size() : folder.size() + 1;
  std::string result = movedTo;
  // A folder moved to the root must not give "//".
  if (result.back() != '/') result.push_back('/');
  result.append(standardized, restStart);
  return result;
}

Show ShowRelinkPlan::apply(const Show& show) const {
  if (resolutions.empty()) return show;
  return ShowPathRewriter::mapping(show, [this](const std::string& path) -> std::string {
    // An empty path names nothing to relink; only a built-in overlay with an empty id
    // could have put one among the resolutions.
    if (path.empty()) return path;
    if (const auto resolved = resolutions.find(path); resolved != resolutions.end())
      return resolved->second;
    if (auto inferred = inferredPath(path)) return std::move(*inferred);
    return path;
  });
}

}  // namespace vorlantic

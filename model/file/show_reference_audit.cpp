#include "model/file/show_reference_audit.h"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "model/file/show_file_references.h"
#include "model/outputs/recording_settings.h"
#include "model/show/show.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

using Kind = MissingShowReference::Kind;
using Content = ShowFileReference::Content;
using Role = ShowFileReference::Role;

// Whether the last component has text after a last "."; a name without a dot, one that
// starts with its only dot (".hidden") or ends with one has none.
bool hasPathExtension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && dot + 1 < name.size();
}

Kind fileKind(Content content) {
  switch (content) {
    case Content::media:
      return Kind::mediaItem;
    case Content::image:
      return Kind::imageItem;
    case Content::data:
      return Kind::dataSourceFile;
    case Content::lut:
      return Kind::lutFile;
  }
  return Kind::mediaItem;
}

// Per package folder, whether each declared parameter takes an image folder; read once
// per package for the whole audit.
class ParameterKindCache {
 public:
  explicit ParameterKindCache(const OverlayParameterDeclarations& packages) : packages_(packages) {}

  // Absent when the package does not declare the parameter (or cannot be read).
  std::optional<bool> takesImageFolder(const std::string& packagePath,
                                       const std::string& parameterID) {
    const auto& kinds = kindsOf(packagePath);
    const auto found = kinds.find(parameterID);
    if (found == kinds.end()) return std::nullopt;
    return found->second;
  }

 private:
  const std::map<std::string, bool>& kindsOf(const std::string& packagePath) {
    const auto cached = cache_.find(packagePath);
    if (cached != cache_.end()) return cached->second;
    std::map<std::string, bool> kinds;
    if (!packagePath.empty()) {
      try {
        // The first declaration of an id counts.
        for (const auto& parameter : packages_.declaredParameters(packagePath))
          kinds.emplace(parameter.id, parameter.takesImageFolder);
      } catch (const std::exception&) {
        // An unusable package declares nothing; the path decides instead.
        kinds.clear();
      }
    }
    return cache_.emplace(packagePath, std::move(kinds)).first->second;
  }

  const OverlayParameterDeclarations& packages_;
  std::map<std::string, std::map<std::string, bool>> cache_;
};

}  // namespace

std::vector<MissingShowReference> ShowReferenceAudit::missingReferences(
    const Show& show, const FileSystemQueries& fileManager,
    const OverlayParameterDeclarations& overlayPackages) {
  std::vector<MissingShowReference> result;
  std::set<std::tuple<Kind, std::string, std::string>> reported;
  ParameterKindCache parameterKinds(overlayPackages);

  for (const ShowFileReference& reference : ShowFileReferences::references(show)) {
    const bool isBlank = trimmingSpacesAndTabs(reference.path).empty();
    const std::optional<Kind> kind = std::visit(
        [&](const auto& role) -> std::optional<Kind> {
          using R = std::decay_t<decltype(role)>;
          if constexpr (std::is_same_v<R, Role::File>) {
            return fileKind(role.content);
          } else if constexpr (std::is_same_v<R, Role::FollowedFolder>) {
            return role.content == Content::image ? Kind::imageFolder : Kind::mediaFolder;
          } else if constexpr (std::is_same_v<R, Role::OverlayPackage>) {
            return Kind::overlayPackage;
          } else if constexpr (std::is_same_v<R, Role::OverlayImage>) {
            if (isBlank) return std::nullopt;  // no need to read the package
            const std::optional<bool> declared =
                parameterKinds.takesImageFolder(role.packageDirectoryPath, role.parameterID);
            const bool isFolder = declared ? *declared : !hasPathExtension(reference.path);
            return isFolder ? Kind::overlayImageFolder : Kind::overlayImage;
          } else if constexpr (std::is_same_v<R, Role::BuiltInOverlay>) {
            // Filled in only when the application's own package was found at reading;
            // the id is all the operator can be shown of one that was not.
            if (reference.path.empty())
              result.push_back({Kind::factoryOverlay, role.id, reference.ownerName});
            return std::nullopt;
          } else {
            // Scanned files come and go with their folder; clip and recording folders
            // are made when needed.
            return std::nullopt;
          }
        },
        reference.role.value);
    if (!kind || isBlank) continue;

    bool isDirectory = false;
    const bool exists = fileManager.fileExists(reference.path, isDirectory);
    if (exists && isDirectory == isFolderKind(*kind)) continue;
    if (reported.emplace(*kind, reference.path, reference.ownerName).second)
      result.push_back({*kind, reference.path, reference.ownerName});
  }
  return result;
}

}  // namespace vorlantic

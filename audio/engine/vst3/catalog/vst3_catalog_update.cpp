#include "audio/engine/vst3/catalog/vst3_catalog_update.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "model/text/text_comparison.h"

namespace vorlantic {

namespace {

std::string moduleName(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

std::string joined(const std::vector<std::string>& names, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < std::min(count, names.size()); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> VST3CatalogFindings::noticeText() const {
  std::vector<std::string> parts;
  if (const std::size_t n = newEffects.size(); n > 0) {
    std::string part = std::to_string(n) + " new audio effect" + (n == 1 ? "" : "s") + ": " +
                       joined(newEffects, 4);
    if (n >= 5) part += " and " + std::to_string(n - 4) + " more";
    parts.push_back(part + ".");
  }
  if (const std::size_t m = leftOut.size(); m > 0) {
    std::vector<std::string> names;
    for (const LeftOut& module : leftOut) names.push_back(module.name);
    parts.push_back(std::string("Left out, as ") + (m == 1 ? "it" : "they") +
                    " failed while being read: " + joined(names, m) +
                    ". See Settings \u25B8 Effects.");
  }
  if (parts.empty()) return std::nullopt;
  return parts.size() == 1 ? parts[0] : parts[0] + " " + parts[1];
}

namespace VST3CatalogUpdate {

void sortPlugins(std::vector<VST3CatalogPlugin>& plugins) {
  std::stable_sort(plugins.begin(), plugins.end(),
                   [](const VST3CatalogPlugin& a, const VST3CatalogPlugin& b) {
                     const int order = localizedCaseInsensitiveCompare(a.name, b.name);
                     if (order != 0) return order < 0;
                     return a.id.classIdentifier < b.id.classIdentifier;
                   });
}

std::vector<std::string> modulesToRead(const VST3InstalledModules& installed,
                                       const VST3CatalogState& state) {
  std::vector<std::string> paths;
  for (const auto& [path, fingerprint] : installed) {  // the map is in ascending path order
    if (fingerprint) {
      const auto left = state.leftOut.find(path);
      if (left != state.leftOut.end() && left->second.fingerprint == fingerprint) continue;
      const auto read = state.fingerprints.find(path);
      if (read != state.fingerprints.end() && read->second == *fingerprint) continue;
    }
    paths.push_back(path);
  }
  return paths;
}

Applied applying(const VST3ScanReport& report, const std::vector<std::string>& read,
                 const VST3InstalledModules& installed, const VST3CatalogState& to) {
  const std::set<std::string> readPaths(read.begin(), read.end());
  std::set<std::string> removed;
  for (const auto& [path, fingerprint] : to.fingerprints)
    if (!installed.contains(path)) removed.insert(path);
  const auto keeps = [&](const std::string& path) {
    return installed.contains(path) && !readPaths.contains(path) && !removed.contains(path);
  };

  std::unordered_set<VST3CatalogPluginID> known;
  for (const VST3CatalogPlugin& plugin : to.snapshot.plugins) known.insert(plugin.id);

  Applied applied;
  VST3CatalogState& state = applied.state;
  for (const VST3CatalogPlugin& plugin : to.snapshot.plugins)
    if (keeps(plugin.modulePath)) state.snapshot.plugins.push_back(plugin);
  for (const VST3CatalogIssue& issue : to.snapshot.issues)
    if (keeps(issue.modulePath)) state.snapshot.issues.push_back(issue);
  for (const auto& [path, fingerprint] : to.fingerprints)
    if (installed.contains(path) && !readPaths.contains(path))
      state.fingerprints.emplace(path, fingerprint);
  for (const auto& [path, record] : to.leftOut)
    if (installed.contains(path) && !readPaths.contains(path)) state.leftOut.emplace(path, record);

  for (const VST3ModuleScan& scan : report.scanned) {
    state.snapshot.plugins.insert(state.snapshot.plugins.end(), scan.plugins.begin(),
                                  scan.plugins.end());
    state.snapshot.issues.insert(state.snapshot.issues.end(), scan.issues.begin(),
                                 scan.issues.end());
    const auto found = installed.find(scan.path);
    if (found != installed.end() && found->second) state.fingerprints[scan.path] = *found->second;
  }
  for (const auto& [path, reason] : report.leftOut) {  // ascending path order
    const auto found = installed.find(path);
    state.leftOut[path] = {reason, found != installed.end() ? found->second : std::nullopt};
    applied.findings.leftOut.push_back({moduleName(path), reason});
  }

  sortPlugins(state.snapshot.plugins);
  // A first catalog (or one after a lost cache) announces nothing as new.
  if (!to.snapshot.plugins.empty() || !to.fingerprints.empty())
    for (const VST3CatalogPlugin& plugin : state.snapshot.plugins)
      if (!known.contains(plugin.id)) applied.findings.newEffects.push_back(plugin.name);
  applied.findings.removedModuleCount = static_cast<std::int64_t>(removed.size());
  return applied;
}

}  // namespace VST3CatalogUpdate

}  // namespace vorlantic

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_catalog_records.h"

namespace vorlantic {

// One audio-effect class of a module.
struct VorlanticVST3PluginDescriptor {
  std::string moduleIdentifier;
  std::string modulePath;
  std::string classIdentifier;  // 32 upper-case hex digits, the bytes in stored order
  std::string name;
  std::string vendor;
  std::string version;
  bool operator==(const VorlanticVST3PluginDescriptor&) const = default;
};

struct VorlanticVST3ScanIssue {
  std::string modulePath;
  std::string message;
  bool operator==(const VorlanticVST3ScanIssue&) const = default;
};

struct VorlanticVST3ScanResult {
  std::vector<VorlanticVST3PluginDescriptor> plugins;
  std::vector<VorlanticVST3ScanIssue> issues;

  // The catalog these findings make, in their order.
  VST3CatalogSnapshot snapshot() const;
};

// Reads VST3 bundles: the standard locations are $HOME/.vst3, /usr/lib/vst3 and
// /usr/local/lib/vst3, searched for "*.vst3" folders (not inside one, following links
// but never round a loop). Reading a module runs its code in this process.
namespace VorlanticVST3Scanner {

// Canonical paths of every bundle of the standard locations, once each, sorted.
std::vector<std::string> standardModulePaths();
// The same under the given roots.
std::vector<std::string> modulePaths(const std::vector<std::filesystem::path>& roots);
// The audio-effect classes and problems of one bundle, classes in the module's order.
VorlanticVST3ScanResult scanModuleAtPath(const std::string& path);
// Every bundle of the given paths, the classes sorted by name (case-insensitively in
// the user's locale), then class identifier. Progress gets the path, the bundles done
// and the total, and at the end the empty path with the total twice.
using Progress = std::function<void(const std::string&, std::int64_t, std::int64_t)>;
VorlanticVST3ScanResult scanModules(const std::vector<std::string>& paths,
                                    const Progress& progress = {});
VorlanticVST3ScanResult scanStandardLocations(const Progress& progress = {});

}  // namespace VorlanticVST3Scanner

}  // namespace vorlantic

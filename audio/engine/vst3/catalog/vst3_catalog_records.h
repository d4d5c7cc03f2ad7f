#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/coding/coding.h"

namespace vorlantic {

// The identity of one audio-effect class: its module's bundle identifier and the class
// identifier the scanner reports.
struct VST3CatalogPluginID {
  std::string moduleIdentifier;
  std::string classIdentifier;
  bool operator==(const VST3CatalogPluginID&) const = default;
};

// One audio-effect class found in a module.
struct VST3CatalogPlugin {
  VST3CatalogPluginID id;
  std::string modulePath;
  std::string name;
  std::string vendor;
  std::string version;
  bool operator==(const VST3CatalogPlugin&) const = default;
};

// A module that was read but could not be used, with the scanner's sentence.
struct VST3CatalogIssue {
  std::string modulePath;
  std::string message;
  bool operator==(const VST3CatalogIssue&) const = default;
};

// What the catalog offers. Plug-ins by name (case-insensitively in the user's locale),
// then by class identifier; the catalog itself never reorders a snapshot.
struct VST3CatalogSnapshot {
  std::vector<VST3CatalogPlugin> plugins;
  std::vector<VST3CatalogIssue> issues;
  static const VST3CatalogSnapshot& empty();
  bool operator==(const VST3CatalogSnapshot&) const = default;
};

// The progress of one read.
struct VST3ScanProgress {
  std::string moduleName;
  std::int64_t completedCount = 0;
  std::int64_t totalCount = 0;
  bool operator==(const VST3ScanProgress&) const = default;
};

// Why a module was left out of the catalog.
enum class VST3LeftOutReason { crashed, hung };

template <>
struct EnumStrings<VST3LeftOutReason> {
  static constexpr std::pair<VST3LeftOutReason, std::string_view> values[] = {
      {VST3LeftOutReason::crashed, "crashed"},
      {VST3LeftOutReason::hung, "hung"},
  };
};

// The operator's sentence; the hung one names 30 seconds whatever limit was used.
std::string operatorText(VST3LeftOutReason reason);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::VST3CatalogPluginID> {
  std::size_t operator()(const vorlantic::VST3CatalogPluginID& id) const noexcept {
    return std::hash<std::string>{}(id.moduleIdentifier) * 31u +
           std::hash<std::string>{}(id.classIdentifier);
  }
};

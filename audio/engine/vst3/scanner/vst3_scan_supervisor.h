#pragma once

// Reads VST3 modules in the scanner helper, a program of its own, so that a module that
// crashes or hangs costs only itself: the supervisor watches the helper's lines, kills it
// when a module does not answer in time, leaves that module out and starts the helper
// again for the modules not yet read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_catalog_records.h"

namespace vorlantic {

// What the helper read of one module; `path` as handed to it and echoed back.
struct VST3ModuleScan {
  std::string path;
  std::vector<VST3CatalogPlugin> plugins;
  std::vector<VST3CatalogIssue> issues;
  bool operator==(const VST3ModuleScan&) const = default;
};

struct VST3ScanReport {
  std::vector<VST3ModuleScan> scanned;  // in the helper's order
  std::map<std::string, VST3LeftOutReason> leftOut;
  bool operator==(const VST3ScanReport&) const = default;
};

struct VST3ScanSupervisor {
  std::filesystem::path helperURL;
  double moduleTimeoutSeconds = 30;  // the longest wait for any one line

  // The helper installed beside this program: ../libexec/vorlantic/VorlanticPluginScanner
  // from the folder of the running executable, else VorlanticPluginScanner in that folder;
  // none when neither is an executable file.
  static std::optional<VST3ScanSupervisor> bundled();
  static std::optional<VST3ScanSupervisor> bundled(const std::filesystem::path& executable);

  // Gets each "begin" (path, position in `paths`, count) and at the end ("", count, count).
  using Progress = std::function<void(const std::string&, std::int64_t, std::int64_t)>;
  // Reads the paths in order, blocking this thread (never the main one). A helper that
  // cannot be started ends the scan with what was read so far.
  VST3ScanReport scan(const std::vector<std::string>& paths, const Progress& progress = {}) const;
};

namespace vst3_scan_supervisor_internal {

// One event of a helper run.
struct Begin {
  std::string path;
  bool operator==(const Begin&) const = default;
};
struct Ended {
  bool operator==(const Ended&) const = default;
};
using Line = std::variant<Begin, VST3ModuleScan, Ended>;

// A "begin" or "result" line of the helper's output, without its line feed; none for
// anything else.
std::optional<Line> parse(std::string_view line);

}  // namespace vst3_scan_supervisor_internal

}  // namespace vorlantic

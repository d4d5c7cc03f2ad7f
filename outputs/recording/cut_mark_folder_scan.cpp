#include "outputs/recording/cut_mark_folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "platform/file_io.h"
#include "platform/file_system.h"

namespace vorlantic {

namespace cut_mark_folder_scan {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::string_view sidecarEnding = ".cutmarks.json";

struct Attributes {
  bool isRegularFile = false;
  Clock::time_point createdAt;
};

Clock::time_point dateOf(const struct statx_timestamp& stamp) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

// The item itself, a link at the end not followed, as the listing shows it.
std::optional<Attributes> attributes(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_BTIME | STATX_MTIME, &info) != 0)
    return std::nullopt;
  Attributes result;
  result.isRegularFile = (info.stx_mask & STATX_TYPE) && S_ISREG(info.stx_mode);
  if (info.stx_mask & STATX_BTIME)
    result.createdAt = dateOf(info.stx_btime);
  else if (info.stx_mask & STATX_MTIME)
    result.createdAt = dateOf(info.stx_mtime);
  else
    result.createdAt = Clock::time_point::min();
  return result;
}

// A name the sidecar gives is used only as one plain component of the folder: a
// sidecar must not lead the window, its player or an export outside the folder.
bool isPlainComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string lowercased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace cut_mark_folder_scan

using namespace cut_mark_folder_scan;

std::vector<MarkedRecording> CutMarkFolderScan::recordings(const fs::path& folder) {
  std::error_code ignored;
  const std::vector<std::string> names = folderEntryNames(folder, ignored);
  std::set<std::string> seen;
  std::vector<MarkedRecording> result;

  for (const std::string& name : names) {
    if (!RecordingCutMarks::isSidecarName(name)) continue;
    std::optional<RecordingCutMarks> marks;
    try {
      const std::optional<std::string> bytes =
          readWholeFile(folder / name, "CutMarkFolderScan", "cut-marks file", 16'000'000);
      if (!bytes) continue;
      marks = RecordingCutMarks::decode(*bytes);
    } catch (...) {
      continue;
    }
    // Each candidate is one plain component of the folder, so its name alone tells one
    // movie from another.
    std::vector<std::string> candidates;
    candidates.push_back(name.substr(0, name.size() - sidecarEnding.size()) + ".mov");
    if (isPlainComponent(marks->recordingFileName)) candidates.push_back(marks->recordingFileName);
    // The first candidate that is there; its attributes come with the one look.
    std::optional<fs::path> movie;
    std::optional<Attributes> found;
    for (const std::string& candidate : candidates) {
      fs::path path = folder / candidate;
      if ((found = attributes(path))) {
        if (!seen.insert(candidate).second) break;
        movie = std::move(path);
        break;
      }
    }
    if (!movie) continue;
    result.push_back({*movie, std::move(*marks), found->createdAt});
  }

  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    if (lowercased(fs::path(name).extension().string()) != ".mov") continue;
    if (seen.contains(name)) continue;
    const fs::path movie = folder / name;
    const std::optional<Attributes> found = attributes(movie);
    if (!found || !found->isRegularFile) continue;
    result.push_back({movie, RecordingCutMarks(name), found->createdAt});
  }

  std::stable_sort(
      result.begin(), result.end(),
      [](const MarkedRecording& a, const MarkedRecording& b) { return a.createdAt > b.createdAt; });
  return result;
}

}  // namespace vorlantic

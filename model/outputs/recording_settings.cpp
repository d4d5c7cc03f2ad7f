#include "model/outputs/recording_settings.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>
#include <system_error>

#include "platform/app_folders.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

class StandardFileSystemQueries final : public FileSystemQueries {
 public:
  bool fileExists(const fs::path& path, bool& isDirectory) const override {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return false;
    isDirectory = fs::is_directory(status);
    return true;
  }

  bool isWritableFile(const fs::path& path) const override {
    return ::access(path.c_str(), W_OK) == 0;
  }

  std::optional<std::int64_t> availableBytes(const fs::path& path) const override {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    // The blocks left to processes without the superuser's reserve.
    const auto blocks = static_cast<unsigned long long>(volume.f_bavail);
    const auto blockSize = static_cast<unsigned long long>(volume.f_frsize);
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > most / blockSize)
      return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
  }
};

bool isUsable(const fs::path& candidate, const FileSystemQueries& fileManager) {
  bool isDirectory = false;
  if (fileManager.fileExists(candidate, isDirectory)) return isDirectory;
  // "a/b/" names the folder b, whose parent is a.
  const fs::path folder = candidate.has_filename() ? candidate : candidate.parent_path();
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return false;
  bool parentIsDirectory = false;
  return fileManager.fileExists(parent, parentIsDirectory) && parentIsDirectory &&
         fileManager.isWritableFile(parent);
}

fs::path resolvedFolder(const std::optional<std::string>& folderPath,
                        const std::optional<fs::path>& showFolder, std::string_view subfolder,
                        const fs::path& fallback, const FileSystemQueries& fileManager) {
  std::optional<fs::path> candidate;
  if (folderPath)
    candidate = fs::path(*folderPath);
  else if (showFolder)
    candidate = *showFolder / subfolder;
  if (!candidate || !isUsable(*candidate, fileManager)) return fallback;
  return *candidate;
}

}  // namespace

std::optional<std::int64_t> FileSystemQueries::availableBytes(const fs::path&) const {
  return std::nullopt;
}

const FileSystemQueries& FileSystemQueries::standard() {
  static const StandardFileSystemQueries queries;
  return queries;
}

const RecordingOutputSettings& RecordingOutputSettings::default_() {
  static const RecordingOutputSettings value;
  return value;
}

const fs::path& RecordingOutputSettings::fallbackFolderURL() {
  static const fs::path folder = AppFolders::videos() / "Vorlantic";
  return folder;
}

fs::path RecordingOutputSettings::resolvedFolderURL(const std::optional<fs::path>& showFolder,
                                                    const FileSystemQueries& fileManager) const {
  return resolvedFolder(folderPath, showFolder, "Recording", fallbackFolderURL(), fileManager);
}

const InputRecordingSettings& InputRecordingSettings::default_() {
  static const InputRecordingSettings value;
  return value;
}

const fs::path& InputRecordingSettings::fallbackFolderURL() {
  static const fs::path folder = RecordingOutputSettings::fallbackFolderURL() / "Inputs";
  return folder;
}

fs::path InputRecordingSettings::resolvedFolderURL(const std::optional<fs::path>& showFolder,
                                                   const FileSystemQueries& fileManager) const {
  return resolvedFolder(folderPath, showFolder, "Inputs", fallbackFolderURL(), fileManager);
}

RecordingOutputSettings Coding<RecordingOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const RecordingOutputSettings& fallback = RecordingOutputSettings::default_();
  RecordingOutputSettings settings;
  settings.folderPath = c.optional<std::string>("folderPath");
  settings.filenamePrefix = c.optional<std::string>("filenamePrefix");
  settings.video = c.read("video", fallback.video);
  settings.codec = c.read("codec", fallback.codec);
  settings.leavesOutOverlays = c.optional<bool>("leavesOutOverlays");
  return settings;
}

void Coding<RecordingOutputSettings>::encode(Encoder& e, const RecordingOutputSettings& settings) {
  auto c = e.keyed();
  c.put("folderPath", settings.folderPath);
  c.put("filenamePrefix", settings.filenamePrefix);
  c.put("video", settings.video);
  c.put("codec", settings.codec);
  c.put("leavesOutOverlays", settings.leavesOutOverlays);
}

InputRecordingSettings Coding<InputRecordingSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const InputRecordingSettings& fallback = InputRecordingSettings::default_();
  InputRecordingSettings settings;
  settings.folderPath = c.optional<std::string>("folderPath");
  settings.codec = c.read("codec", fallback.codec);
  settings.videoBitrateKilobitsPerSecond =
      c.read("videoBitrateKilobitsPerSecond", fallback.videoBitrateKilobitsPerSecond);
  settings.keyframeIntervalSeconds =
      c.read("keyframeIntervalSeconds", fallback.keyframeIntervalSeconds);
  return settings;
}

void Coding<InputRecordingSettings>::encode(Encoder& e, const InputRecordingSettings& settings) {
  auto c = e.keyed();
  c.put("folderPath", settings.folderPath);
  c.put("codec", settings.codec);
  c.put("videoBitrateKilobitsPerSecond", settings.videoBitrateKilobitsPerSecond);
  c.put("keyframeIntervalSeconds", settings.keyframeIntervalSeconds);
}

}  // namespace vorlantic

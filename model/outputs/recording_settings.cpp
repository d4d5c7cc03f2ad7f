#include "model/outputs/recording_settings.h"

#include "platform/app_folders.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

bool isUsable(const fs::path& candidate, const FileSystem& fileManager) {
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
                        const fs::path& fallback, const FileSystem& fileManager) {
  std::optional<fs::path> candidate;
  if (folderPath)
    candidate = fs::path(*folderPath);
  else if (showFolder)
    candidate = *showFolder / subfolder;
  if (!candidate || !isUsable(*candidate, fileManager)) return fallback;
  return *candidate;
}

}  // namespace

const RecordingOutputSettings& RecordingOutputSettings::default_() {
  static const RecordingOutputSettings value;
  return value;
}

const fs::path& RecordingOutputSettings::fallbackFolderURL() {
  static const fs::path folder = AppFolders::videos() / "Vorlantic";
  return folder;
}

fs::path RecordingOutputSettings::resolvedFolderURL(const std::optional<fs::path>& showFolder,
                                                    const FileSystem& fileManager) const {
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
                                                   const FileSystem& fileManager) const {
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

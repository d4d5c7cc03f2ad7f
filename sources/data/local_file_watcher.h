#pragma once

// Watches one local file and its folder for changes; every event calls onChange on the
// main queue at once, nothing delayed or merged. One inotify descriptor serves the whole
// process, read by a thread of its own. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>

namespace vorlantic {

class LocalFileWatcher {
 public:
  LocalFileWatcher(std::filesystem::path url, std::function<void()> onChange);
  ~LocalFileWatcher();
  LocalFileWatcher(const LocalFileWatcher&) = delete;
  LocalFileWatcher& operator=(const LocalFileWatcher&) = delete;

  // The file's own watch (writes, attribute changes, renames, deletion); none while the
  // file does not exist. Opened again after each of its events, so that a file replaced by
  // renaming another over it goes on being watched.
  void open();
  // The folder's watch (entries added, removed or renamed), which opens the file watch again
  // before calling onChange; none when the folder does not exist.
  void openDirectory();

  const std::filesystem::path& url() const noexcept { return url_; }
  bool isWatchingFile() const noexcept { return fileWatch_ >= 0; }
  bool isWatchingDirectory() const noexcept { return folderWatch_ >= 0; }

 private:
  friend struct InotifyHub;
  void fileEvent();
  void folderEvent();

  std::filesystem::path url_;
  std::function<void()> onChange_;
  int fileWatch_ = -1;
  int folderWatch_ = -1;
};

}  // namespace vorlantic

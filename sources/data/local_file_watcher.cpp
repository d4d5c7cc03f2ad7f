#include "sources/data/local_file_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>
#include <vector>

#include "platform/main_queue.h"

namespace vorlantic {

namespace {

constexpr std::uint32_t fileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

// The process's inotify descriptor and the watchers of each watch descriptor. The reader
// thread only posts events; the table of watchers belongs to the main thread.
struct InotifyHub {
  struct Entry {
    LocalFileWatcher* watcher;
    bool folder;
  };

  int descriptor = -1;
  std::map<int, std::vector<Entry>> entries;

  static InotifyHub& shared() {
    // Never destroyed: its thread reads until the process ends.
    static InotifyHub* hub = new InotifyHub();
    return *hub;
  }

  InotifyHub() {
    descriptor = inotify_init1(IN_CLOEXEC);
    if (descriptor < 0) return;
    std::thread([fd = descriptor] { read(fd); }).detach();
  }

  static void read(int fd) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const int wd = event->wd;
        const std::uint32_t mask = event->mask;
        MainQueue::shared().async([wd, mask] { shared().deliver(wd, mask); });
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int add(const std::filesystem::path& path, std::uint32_t mask, LocalFileWatcher* watcher,
          bool folder) {
    if (descriptor < 0) return -1;
    const int wd = inotify_add_watch(descriptor, path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return -1;
    entries[wd].push_back({watcher, folder});
    return wd;
  }

  void remove(int wd, LocalFileWatcher* watcher, bool folder) {
    const auto found = entries.find(wd);
    if (found == entries.end()) return;
    auto& list = found->second;
    const auto entry = std::find_if(list.begin(), list.end(), [&](const Entry& e) {
      return e.watcher == watcher && e.folder == folder;
    });
    if (entry != list.end()) list.erase(entry);
    if (list.empty()) {
      entries.erase(found);
      inotify_rm_watch(descriptor, wd);
    }
  }

  void deliver(int wd, std::uint32_t mask) {
    if (mask & IN_IGNORED) {
      // The kernel dropped the watch (its file was deleted): forget it without removing.
      const auto found = entries.find(wd);
      if (found == entries.end()) return;
      const std::vector<Entry> dropped = found->second;
      entries.erase(found);
      for (const Entry& entry : dropped) {
        int& held = entry.folder ? entry.watcher->folderWatch_ : entry.watcher->fileWatch_;
        if (held == wd) held = -1;
      }
      return;
    }
    const auto found = entries.find(wd);
    if (found == entries.end()) return;
    // A handler may open or drop watches: work on a copy, checking each watcher still holds.
    const std::vector<Entry> targets = found->second;
    for (const Entry& entry : targets) {
      const auto still = entries.find(wd);
      if (still == entries.end()) return;
      const bool present = std::any_of(
          still->second.begin(), still->second.end(),
          [&](const Entry& e) { return e.watcher == entry.watcher && e.folder == entry.folder; });
      if (!present) continue;
      if (entry.folder && (mask & folderEvents))
        entry.watcher->folderEvent();
      else if (!entry.folder && (mask & fileEvents))
        entry.watcher->fileEvent();
    }
  }
};

LocalFileWatcher::LocalFileWatcher(std::filesystem::path url, std::function<void()> onChange)
    : url_(std::move(url)), onChange_(std::move(onChange)) {}

LocalFileWatcher::~LocalFileWatcher() {
  if (fileWatch_ >= 0) InotifyHub::shared().remove(fileWatch_, this, false);
  if (folderWatch_ >= 0) InotifyHub::shared().remove(folderWatch_, this, true);
}

void LocalFileWatcher::open() {
  auto& hub = InotifyHub::shared();
  const int previous = fileWatch_;
  fileWatch_ = -1;
  // Add the new watch before dropping the old: the same file keeps its watch descriptor.
  const int wd = hub.add(url_, fileEvents, this, false);
  if (previous >= 0) hub.remove(previous, this, false);
  fileWatch_ = wd;
}

void LocalFileWatcher::openDirectory() {
  auto& hub = InotifyHub::shared();
  if (folderWatch_ >= 0) hub.remove(folderWatch_, this, true);
  folderWatch_ = -1;
  std::filesystem::path folder = url_.parent_path();
  if (folder.empty()) folder = ".";
  folderWatch_ = hub.add(folder, folderEvents | IN_ONLYDIR, this, true);
}

void LocalFileWatcher::fileEvent() {
  if (onChange_) onChange_();
  open();
}

void LocalFileWatcher::folderEvent() {
  open();
  if (onChange_) onChange_();
}

}  // namespace vorlantic

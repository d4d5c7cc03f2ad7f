#pragma once

// What Save As with Files asks of the disk while it plans, through the file system's
// interface, so that planning itself stays a function of what it is told.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_system.h"

namespace vorlantic {

// What is found at a resolved path.
struct ShowCollectEntry {
  struct File {
    std::int64_t bytes = 0;
    bool operator==(const File&) const = default;
  };
  struct Folder {
    bool operator==(const Folder&) const = default;
  };
  // A FIFO, socket, device or unresolved link: it takes up the name, but opening or
  // reading it could block, or act on a device, so it is never copied.
  struct NotCopyable {
    bool operator==(const NotCopyable&) const = default;
  };

  std::variant<File, Folder, NotCopyable> value;

  static ShowCollectEntry file(std::int64_t bytes) { return {File{bytes}}; }
  static ShowCollectEntry folder() { return {Folder{}}; }
  static ShowCollectEntry notCopyable() { return {NotCopyable{}}; }

  bool isFile() const { return std::holds_alternative<File>(value); }
  bool isFolder() const { return std::holds_alternative<Folder>(value); }
  // The size of a file; 0 for anything else.
  std::int64_t bytes() const;

  bool operator==(const ShowCollectEntry&) const = default;
};

// Everything inside a folder, links and aliases taken as what they point to.
struct ShowCollectListing {
  struct File {
    std::string relativePath;  // relative to the listed folder
    std::string source;        // resolved absolute path
    std::int64_t bytes = 0;
    bool operator==(const File&) const = default;
  };

  std::vector<File> files;
  // Relative to the listed folder; a folder comes before what lies in it.
  std::vector<std::string> folders;

  bool operator==(const ShowCollectListing&) const = default;
};

// The disk as Save As with Files sees it, over the file system's questions.
class ShowCollectFileSystem {
 public:
  explicit ShowCollectFileSystem(const FileSystem& fileSystem = FileSystem::standard())
      : fileSystem_(fileSystem) {}

  // The path standardized, with every link in it followed; never fails.
  std::string resolvedPath(const std::string& path) const;
  // None when nothing is there. Only regular files count as files: anything else that is
  // not a folder is NotCopyable, and is found without opening it.
  std::optional<ShowCollectEntry> entry(const std::string& resolvedPath) const;
  // Depth first, names in ascending byte order; a folder that cannot be read has
  // nothing in it.
  ShowCollectListing listing(const std::string& resolvedFolder) const;

 private:
  const FileSystem& fileSystem_;
};

// Save As with Files' standard form of a path: relative paths taken against the current
// folder, "." and ".." components and repeated slashes removed, no trailing slash.
std::string collectStandardizedPath(const std::string& path);

}  // namespace vorlantic

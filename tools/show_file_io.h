#pragma once

// What every show command does with show files: read them, name their folder, write them
// atomically, and say why they could not be read without quoting a secret.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlantic {
struct Show;
}

namespace vorlantic::tools {

void print(std::FILE* stream, std::string_view text);

// The whole file; throws "The file … could not be read." when it is not there, with the
// system's reason after a colon when reading it failed.
std::string readShowFile(const std::string& path);

// "The file … could not be read: Not a regular file." when the path names something that
// exists and is no regular file (a FIFO, a device, a socket, a folder), which a reader
// would wait on for ever or misread; absent otherwise, a missing file included, whose
// reader says so itself.
std::optional<std::string> irregularFileRefusal(const std::string& path);

// The folder that holds the file, absolute, so that the show's relative paths resolve
// the same wherever the command runs from.
std::filesystem::path folderOf(const std::string& path);

// The show written with its paths relative to the file's folder; a crash leaves the old
// file or the new one.
void writeShowFile(const Show& show, const std::string& path);

// The error text of a show that could not be read or written, with a line feed: any
// secret of the show as stored (when it was read that far) that the text quotes is
// masked, and running out of memory says so, with what was being done ("open").
std::string errorText(const std::exception& error, const Show* stored,
                      std::string_view doing = "open");

// The show as opening the file gives it: read once, brought up to date and repaired. A
// failure throws std::runtime_error with the error text above.
Show openedShow(const std::string& path);

// "There is not enough memory to open this Show." for "open".
std::string outOfMemoryText(std::string_view doing);

}  // namespace vorlantic::tools

#include "tools/show_file_io.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "model/file/secret_scrubbing.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace vorlantic::tools {

namespace {
constexpr const char* kFileRole = "ShowFile";
constexpr const char* kFileNoun = "show file";
}  // namespace

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string readShowFile(const std::string& path) {
  std::optional<std::string> bytes;
  try {
    bytes = readWholeFile(path, kFileRole, kFileNoun, ShowFileCodec::maximumFileSize);
  } catch (const FileRefusedError& error) {
    throw Error("The file " + path + " could not be read: " + error.reason() + ".");
  } catch (const SystemError& error) {
    // The system's reason, without the reader's own wording around it.
    throw Error("The file " + path +
                " could not be read: " + std::system_category().message(error.code()) + ".");
  }
  if (!bytes) throw Error("The file " + path + " could not be read.");
  return std::move(*bytes);
}

std::optional<std::string> irregularFileRefusal(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
    return std::nullopt;
  return "The file " + path + " could not be read: Not a regular file.";
}

std::filesystem::path folderOf(const std::string& path) {
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().parent_path();
}

void writeShowFile(const Show& show, const std::string& path) {
  // Renaming over a FIFO or a device would replace the node itself.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Error("The file " + path + " could not be written: Not a regular file.");
  writeFileAtomically(path, ShowFileCodec::encode(show, folderOf(path)), kFileRole, kFileNoun);
}

std::string outOfMemoryText(std::string_view doing) {
  return "There is not enough memory to " + std::string(doing) + " this Show.";
}

std::string errorText(const std::exception& error, const Show* stored, std::string_view doing) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return outOfMemoryText(doing) + "\n";
  std::string text = error.what();
  if (stored != nullptr) text = scrubbingSecrets(std::move(text), *stored);
  return text + "\n";
}

Show openedShow(const std::string& path) {
  std::optional<Show> stored;
  try {
    stored = ShowFileCodec::decodeStored(readShowFile(path));
    return ShowFileCodec::repairingStored(*stored, folderOf(path)).show;
  } catch (const std::exception& error) {
    throw std::runtime_error(errorText(error, stored ? &*stored : nullptr));
  }
}

}  // namespace vorlantic::tools

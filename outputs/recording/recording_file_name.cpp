#include "outputs/recording/recording_file_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace vorlantic {
namespace recording_file_name {

bool isTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace recording_file_name

std::string RecordingFileName::prefix(const std::optional<std::string>& filenamePrefix,
                                      std::string_view showName) {
  return safeName(filenamePrefix ? std::string_view(*filenamePrefix) : showName, "Program");
}

std::string RecordingFileName::safeName(std::string_view text, std::string_view fallback) {
  while (!text.empty() && recording_file_name::isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && recording_file_name::isTrimmed(text.back())) text.remove_suffix(1);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    result.push_back(c == '/' || c == ':' || byte < 0x20 || byte == 0x7f ? '-' : c);
  }
  if (result.empty()) result = fallback;
  return result;
}

std::string_view RecordingFileName::shortened(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::filesystem::path RecordingFileName::claim(const std::filesystem::path& folder,
                                               std::string_view base, std::string_view keep,
                                               std::string_view extension) {
  const std::string_view start =
      base.size() >= keep.size() && base.substr(base.size() - keep.size()) == keep
          ? base.substr(0, base.size() - keep.size())
          : base;
  const std::string_view kept = start.size() == base.size() ? std::string_view() : keep;
  for (long number = 1; number < 100000; ++number) {
    const std::string suffix = number == 1 ? std::string() : " " + std::to_string(number);
    const std::size_t fixed = kept.size() + suffix.size() + extension.size();
    const std::size_t room = fixed < maximumBytes ? maximumBytes - fixed : 0;
    std::string name(shortened(start, room));
    name.append(kept).append(suffix).append(extension);
    const std::filesystem::path candidate = folder / name;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST)
      throw SystemError::fromErrno("RecordingFileName", errno,
                                   "The recording file could not be created");
  }
  throw SystemError("RecordingFileName", EEXIST, "No free name is left for the recording.");
}

}  // namespace vorlantic

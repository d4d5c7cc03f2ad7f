#pragma once

// Names of recordings made from names the operator types (a show's name, a prefix): safe
// as one file name and never overwriting a file, even one that appears while the name
// is chosen.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlantic {

struct RecordingFileName {
  // The longest file name the file systems take, in bytes.
  static constexpr std::size_t maximumBytes = 255;

  // The prefix (else the show's name) trimmed of white space at both ends, with "/",
  // ":" and every control character (NUL included) replaced by "-"; "Program" when
  // nothing is left.
  static std::string prefix(const std::optional<std::string>& filenamePrefix,
                            std::string_view showName);
  // The text made safe the same way; `fallback` when nothing is left.
  static std::string safeName(std::string_view text, std::string_view fallback);

  // "base.ext", else "base 2.ext", "base 3.ext", … in the folder: the first name that
  // could be created new (O_CREAT | O_EXCL), which is then an empty file of the caller's.
  // The base is shortened at a UTF-8 boundary so that every name fits in maximumBytes;
  // `keep` is the end of the base that is never shortened (the time stamp). Throws
  // SystemError (role "RecordingFileName") when the folder refuses the file.
  static std::filesystem::path claim(const std::filesystem::path& folder, std::string_view base,
                                     std::string_view keep, std::string_view extension);

  // The longest start of text within `bytes` bytes that ends at a UTF-8 boundary.
  static std::string_view shortened(std::string_view text, std::size_t bytes);
};

}  // namespace vorlantic

#pragma once

// A .cube look file in memory: a one-dimensional table, a three-dimensional table or
// both, with their domains, and the sampling of each table.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "video/picture/color_rgb.h"

namespace vorlantic {

struct CubeLUT {
  struct Table {
    // Entries per channel (one-dimensional) or per axis (three-dimensional).
    std::int64_t size = 0;
    // Red, green, blue per entry in file order; a three-dimensional table has red
    // fastest, then green, then blue.
    std::vector<float> values;
    InputColorTransform::RGB domainMin{0, 0, 0};
    InputColorTransform::RGB domainMax{1, 1, 1};

    bool operator==(const Table&) const = default;
  };

  // Why a file could not be read; the line, counted from 1, when one line is at fault.
  class ReadError : public Error {
   public:
    ReadError(std::optional<std::int64_t> line, std::string reason);

    bool operator==(const ReadError& other) const {
      return line == other.line && reason == other.reason;
    }

    std::optional<std::int64_t> line;
    std::string reason;
  };

  std::optional<std::string> title;  // absent when empty
  std::optional<Table> oneDimensional;
  std::optional<Table> threeDimensional;  // at least one of the two is present

  bool operator==(const CubeLUT&) const = default;

  // The whole text of a file; throws ReadError at the first fault.
  static CubeLUT parse(std::string_view text);

  // The text of a look file: UTF-8 as it is, anything else read as ISO Latin 1. Only a
  // regular file of at most 64 MiB is read, so that a path in a show file cannot make
  // the reader wait on a pipe or a device or fill the memory; those fail with ReadError,
  // the others with SystemError.
  static std::string readText(const std::filesystem::path& path);
  // readText, then parse.
  static CubeLUT read(const std::filesystem::path& path);

  // The colour through each table, interpolated linearly between its entries; colours
  // outside the domain take the first or last entry.
  static InputColorTransform::RGB sample1D(const Table& table,
                                           const InputColorTransform::RGB& colour);
  static InputColorTransform::RGB sample3D(const Table& table,
                                           const InputColorTransform::RGB& colour);

  // The edge of the colour cube a look is baked into: 65 with a one-dimensional table,
  // otherwise the three-dimensional size when above 32, otherwise 32.
  std::int64_t bakeDimension() const;
};

}  // namespace vorlantic

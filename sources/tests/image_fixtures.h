#pragma once

// Pictures made by the ffmpeg program for the image tests, and the byte patches for what
// ffmpeg cannot write (zero delays, a missing delay, EXIF orientations, huge canvases).

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sources/tests/media_fixtures.h"

namespace vorlantic::imagetesting {

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Frame n of `count` is red, green, blue, then black: frames tell apart by colour.
inline std::string colouredFramesSource(int count, int width = 64, int height = 36, int rate = 10) {
  return "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
         ":r=" + std::to_string(rate) + ":d=" + std::to_string(static_cast<double>(count) / rate) +
         ",format=rgb24,geq=r='if(eq(N\\,0)\\,255\\,0)':g='if(eq(N\\,1)\\,255\\,0)':b='if(eq(N\\,"
         "2)\\,255\\,0)'";
}

inline bool makeAnimation(const std::filesystem::path& file, const std::string& source,
                          std::vector<std::string> output) {
  std::vector<std::string> arguments{"-f", "lavfi", "-i", source};
  arguments.insert(arguments.end(), output.begin(), output.end());
  return mediatesting::makeMedia(file, arguments);
}

// Each graphic-control delay in turn, in hundredths; none turns that block into a comment,
// so the frame has no delay entry at all.
inline std::string withGifDelays(std::string gif, const std::vector<std::optional<int>>& delays) {
  std::size_t at = 0;
  for (const std::optional<int>& delay : delays) {
    at = gif.find(std::string("\x21\xF9\x04", 3), at);
    if (at == std::string::npos) break;
    if (delay) {
      gif[at + 4] = static_cast<char>(*delay & 0xFF);
      gif[at + 5] = static_cast<char>(*delay >> 8);
    } else {
      gif[at + 1] = static_cast<char>(0xFE);
    }
    at += 3;
  }
  return gif;
}

inline std::uint32_t crc32(const std::string& bytes, std::size_t from, std::size_t count) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < from + count; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The delay fraction of the frame's fcTL, with its CRC made good.
inline std::string withApngDelay(std::string png, int frame, int numerator, int denominator) {
  std::size_t at = 0;
  for (int i = 0; i <= frame; ++i) {
    at = png.find("fcTL", at + 1);
    if (at == std::string::npos) return png;
  }
  const std::size_t data = at + 4;
  png[data + 20] = static_cast<char>(numerator >> 8);
  png[data + 21] = static_cast<char>(numerator & 0xFF);
  png[data + 22] = static_cast<char>(denominator >> 8);
  png[data + 23] = static_cast<char>(denominator & 0xFF);
  const std::uint32_t crc = crc32(png, at, 4 + 26);
  for (int i = 0; i < 4; ++i) png[data + 26 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A JPEG with an EXIF block stating the orientation, after its JFIF block.
inline std::string withOrientation(const std::string& jpeg, int orientation) {
  const std::string tiff = std::string("MM\0*\0\0\0\x08\0\x01", 10) +
                           std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) +
                           static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = body.size() + 2;
  const std::string segment = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xff) + body;
  std::size_t at = 2;
  if (static_cast<unsigned char>(jpeg[3]) == 0xe0)
    at += 2 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
  return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

}  // namespace vorlantic::imagetesting

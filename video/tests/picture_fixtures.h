#pragma once

// Test pictures: FFmpeg makes them (a lavfi source, or a PNG it wrote first) and decodes
// them to raw BGRA, which becomes a pixel buffer; plus small helpers to read pixels back.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"

#include "video/image/pixel_buffer.h"

extern char** environ;

namespace vorlantic::picturetesting {

inline int runFFmpeg(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(),
                   {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A picture FFmpeg made from a lavfi source ("testsrc2", "color=c=red", …), written as a
// PNG and decoded again to BGRA (so the pixels went through FFmpeg's PNG coder both ways).
inline std::optional<PixelBuffer> ffmpegPicture(const std::string& source, int width, int height,
                                                const std::string& filter = {}) {
  const testsupport::TemporaryFolder made("vorlantic-picture");
  const std::filesystem::path& folder = made.path();
  const auto png = folder / "picture.png";
  const auto raw = folder / "picture.bgra";
  std::vector<std::string> make = {"-f", "lavfi", "-i",
                                   source + (source.find('=') == std::string::npos ? "=" : ":") +
                                       "size=" + std::to_string(width) + "x" +
                                       std::to_string(height)};
  if (!filter.empty()) make.insert(make.end(), {"-vf", filter});
  make.insert(make.end(), {"-frames:v", "1", png.string()});
  std::optional<PixelBuffer> result;
  if (runFFmpeg(make) == 0 &&
      runFFmpeg({"-i", png.string(), "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()}) == 0) {
    std::ifstream file(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() == static_cast<std::size_t>(width) * height * 4) {
      result = PixelBuffer::make(width, height);
      bool opaque = true;
      for (int r = 0; r < height; ++r) {
        std::memcpy(result->mutableRow(r), bytes.data() + static_cast<std::size_t>(r) * width * 4,
                    static_cast<std::size_t>(width) * 4);
        for (int c = 0; c < width; ++c) opaque = opaque && result->row(r)[c * 4 + 3] == 255;
      }
      result->setOpaque(opaque);
    }
  }
  return result;
}

struct Bgra {
  int b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Bgra&) const = default;
};

inline Bgra pixel(const PixelBuffer& buffer, int column, int row) {
  const std::uint8_t* p = buffer.row(row) + column * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline PixelBuffer solid(int width, int height, Bgra colour, bool opaque = true) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      std::uint8_t* p = buffer.mutableRow(r) + c * 4;
      p[0] = static_cast<std::uint8_t>(colour.b);
      p[1] = static_cast<std::uint8_t>(colour.g);
      p[2] = static_cast<std::uint8_t>(colour.r);
      p[3] = static_cast<std::uint8_t>(colour.a);
    }
  buffer.setOpaque(opaque && colour.a == 255);
  return buffer;
}

inline bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int r = 0; r < a.height(); ++r)
    if (std::memcmp(a.row(r), b.row(r), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
  return true;
}

}  // namespace vorlantic::picturetesting

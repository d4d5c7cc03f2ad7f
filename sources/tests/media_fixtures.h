#pragma once

// Short media made by the ffmpeg program for the media tests, in a fresh folder per test.

#include <filesystem>
#include <string>
#include <vector>

#include "video/tests/picture_fixtures.h"

namespace vorlantic::mediatesting {

inline std::filesystem::path freshFolder(const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("vorlantic-media-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// True when ffmpeg made the file.
inline bool makeMedia(const std::filesystem::path& file, std::vector<std::string> arguments) {
  arguments.push_back(file.string());
  return picturetesting::runFFmpeg(std::move(arguments)) == 0 && std::filesystem::exists(file);
}

inline bool makeMovie(const std::filesystem::path& file, double seconds = 0.4,
                      const std::string& size = "64x36", int rate = 25) {
  return makeMedia(
      file, {"-f", "lavfi", "-i",
             "testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                 ":duration=" + std::to_string(seconds),
             "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds), "-c:v",
             "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-c:a", "aac", "-shortest"});
}

inline bool makeTone(const std::filesystem::path& file, int rate = 48000, double seconds = 0.3) {
  return makeMedia(file, {"-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                              ":duration=" + std::to_string(seconds)});
}

}  // namespace vorlantic::mediatesting

#pragma once

// Short media made by the ffmpeg program for the media tests, in a fresh folder per test.

#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::mediatesting {

// A folder of its own for each call, so that tests of the same name in programs running
// side by side never meet; all are removed when the test program ends.
inline std::filesystem::path freshFolder(const std::string& name) {
  static std::mutex lock;
  static std::list<testsupport::TemporaryFolder> folders;
  std::lock_guard guard(lock);
  return folders.emplace_back("vorlantic-media-" + name).path();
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

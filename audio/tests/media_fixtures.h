#pragma once

// Short media files made by FFmpeg at test time.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorlantic::testsupport {

// Runs `ffmpeg -v error -y <arguments> <file>`; the arguments are a shell word list.
inline bool makeMedia(const std::filesystem::path& file, const std::string& arguments) {
  std::filesystem::create_directories(file.parent_path());
  const std::string command =
      "ffmpeg -nostdin -v error -y " + arguments + " '" + file.string() + "'";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A sine of the given amplitude and length at 997 Hz, in the channels marked 1 of `mask`
// (for example "10" for the left of a stereo file), as 32-bit float WAV unless another
// encoding is given.
inline std::string toneSource(double amplitude, double seconds, const std::string& mask,
                              int rate = 48000) {
  std::string expressions;
  for (const char c : mask) {
    if (!expressions.empty()) expressions += "|";
    expressions += c == '1' ? std::to_string(amplitude) + "*sin(2*PI*997*t)" : "0";
  }
  return "-f lavfi -i 'aevalsrc=" + expressions + ":s=" + std::to_string(rate) +
         ":d=" + std::to_string(seconds) + "'";
}

}  // namespace vorlantic::testsupport

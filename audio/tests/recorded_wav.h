#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"

namespace vorlantic::testsupport {

// The interleaved samples of a float WAV that pw-record wrote; empty without a data chunk.
inline std::vector<float> wavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / sizeof(float);
      std::vector<float> samples(n);
      std::memcpy(samples.data(), &bytes[at + 8], n * sizeof(float));
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Waits until the float WAV that pw-record is writing holds `frames` frames of `channels`
// channels, judged by its size (its header is well under 4 KiB); false after `limit`. A
// recorder that starts late on a busy machine still records as long as asked.
inline bool waitForRecordedFrames(const std::string& path, int channels, std::size_t frames,
                                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const std::uintmax_t wanted =
      4096 + static_cast<std::uintmax_t>(frames) * static_cast<std::uintmax_t>(channels) * 4;
  return waitUntil(
      [&] {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        return !error && size >= wanted;
      },
      limit, std::chrono::milliseconds(50));
}

}  // namespace vorlantic::testsupport

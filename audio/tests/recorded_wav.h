#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace vorlantic::testsupport

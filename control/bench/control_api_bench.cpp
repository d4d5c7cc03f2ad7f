#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "control/wire/web_remote_wire.h"

namespace vorlantic {
namespace {

constexpr std::size_t frameBytes = 16 * 1024;

std::vector<std::uint8_t> maskedTextFrame() {
  std::vector<std::uint8_t> frame{0x81, 0x80 | 126, frameBytes >> 8, frameBytes & 0xFF, 0x12, 0x34,
                                  0x56, 0x78};
  for (std::size_t i = 0; i < frameBytes; ++i)
    frame.push_back(static_cast<std::uint8_t>('a' + i % 26) ^ frame[4 + i % 4]);
  return frame;
}

// Parsing a masked 16 KB text frame; its ratio to the plain unmasking below is the figure
// to watch: at most 1.5.
void BM_ParseMaskedTextFrame16K(benchmark::State& state) {
  const auto frame = maskedTextFrame();
  for (auto _ : state) {
    auto result = WebRemoteWire::parseClientFrame(frame);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}
BENCHMARK(BM_ParseMaskedTextFrame16K);

// The same bytes unmasked alone, byte by byte into a new buffer, as a baseline.
void BM_UnmaskSameBytesAlone(benchmark::State& state) {
  const auto frame = maskedTextFrame();
  for (auto _ : state) {
    std::vector<std::uint8_t> payload(frameBytes);
    const std::uint8_t* key = frame.data() + 4;
    const std::uint8_t* data = frame.data() + 8;
    for (std::size_t i = 0; i < frameBytes; ++i) payload[i] = data[i] ^ key[i % 4];
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}
BENCHMARK(BM_UnmaskSameBytesAlone);

}  // namespace
}  // namespace vorlantic

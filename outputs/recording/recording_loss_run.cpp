#include "outputs/recording/recording_loss_run.h"

#include <fmt/format.h>

namespace vorlantic {

std::string recordingLossRunEnd(bool stopping, std::span<const std::uint64_t> counts,
                                std::string_view (*cause)(std::size_t index)) {
  std::uint64_t total = 0;
  std::string parts;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::uint64_t count = counts[i];
    if (count == 0) continue;
    total += count;
    if (!parts.empty()) parts += "; ";
    parts += fmt::format("{} {}", count, cause(i));
  }
  return fmt::format("{}: {} lost ({})",
                     stopping ? "stopped while losing pictures" : "is taking every picture again",
                     total, parts);
}

}  // namespace vorlantic

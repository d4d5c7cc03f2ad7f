#pragma once

// The journal wording at the end of a recorder's run of lost pictures, the same for the
// program and the input recorders.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlantic {

// "stopped while losing pictures: 5 lost (3 cause; 2 cause)", else "is taking every picture
// again: …"; the counts are by cause, and a cause without a count is left out.
std::string recordingLossRunEnd(bool stopping, std::span<const std::uint64_t> counts,
                                std::string_view (*cause)(std::size_t index));

}  // namespace vorlantic

#pragma once

// Texts of sizes and times that several parts of the system show the same way.

#include <cstdint>
#include <string>

namespace vorlantic {

// The size of a recording or of memory: "0 MB" below one byte, whole megabytes (10^6,
// halves away from zero) below 10^9 bytes, else gigabytes with one decimal and "." as the
// decimal separator: "912 MB", "1.8 GB".
std::string fileSizeText(std::int64_t bytes);

// The time of a media transport strip: the whole seconds as "0:05", "59:59", "1:02:05"; a
// negative time, or one that is not finite, reads "0:00".
std::string scrubTimeText(double seconds);

}  // namespace vorlantic

#pragma once

#include <filesystem>
#include <vector>

namespace vorlantic::tool_testing {

// The beep onsets (first 1 ms above -20 dBFS after half a second below) of a flash-and-beep
// movie minus its flash times (first picture brighter than mid grey after half a second
// without one), per flash with a beep within half a second, as ffmpeg decodes the file.
std::vector<double> soundAgainstPicture(const std::filesystem::path& file);

// The flash times alone, in the file's picture times.
std::vector<double> flashTimes(const std::filesystem::path& file);

// The beep onsets alone, on the same times.
std::vector<double> beepTimes(const std::filesystem::path& file);

}  // namespace vorlantic::tool_testing

#include "tools/tests/lip_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "platform/testing/peer_process.h"
#include "platform/tests/test_support.h"

namespace vorlantic::tool_testing {
namespace {

namespace fs = std::filesystem;

std::string probe(const fs::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1 '" + file.string() + "'");
}

double probedNumber(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

}  // namespace

std::vector<double> flashTimes(const fs::path& file) {
  const std::string quoted = "'" + file.string() + "'";
  std::vector<double> flashes;
  std::istringstream lines(testsupport::commandOutput(
      "ffmpeg -nostdin -v error -i " + quoted +
      " -an -vf 'signalstats,metadata=print:file=-' -f null - 2>/dev/null"));
  double t = 0;
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find("pts_time:"); at != std::string::npos)
      t = std::strtod(line.c_str() + at + 9, nullptr);
    if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0 &&
        std::strtod(line.c_str() + 23, nullptr) > 128 &&
        (flashes.empty() || t - flashes.back() > 0.5))
      flashes.push_back(t);
  }
  return flashes;
}

std::vector<double> beepTimes(const fs::path& file) {
  const std::string quoted = "'" + file.string() + "'";
  // ffmpeg gives the pictures' times and the sound from the file's start time on.
  const double start =
      probedNumber(probe(file, "-select_streams a:0 -show_entries stream=start_time"),
                   "start_time") -
      probedNumber(probe(file, "-show_entries format=start_time"), "start_time");
  const std::string pcm = testsupport::commandOutput("ffmpeg -nostdin -v error -i " + quoted +
                                                     " -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null");
  std::vector<std::int16_t> samples(pcm.size() / 2);
  std::copy_n(pcm.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  const double threshold = 32768.0 * std::pow(10.0, -20.0 / 20);
  std::vector<double> beeps;
  std::optional<double> lastLoud;
  for (std::size_t w = 0; w + 48 <= samples.size(); w += 48) {
    int peak = 0;
    for (std::size_t i = w; i < w + 48; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    if (peak < threshold) continue;
    const double t = start + static_cast<double>(w) / 48000;
    if (!lastLoud || t - *lastLoud > 0.5) beeps.push_back(t);
    lastLoud = t;
  }
  return beeps;
}

std::vector<double> soundAgainstPicture(const fs::path& file) {
  const std::vector<double> flashes = flashTimes(file);
  const std::vector<double> beeps = beepTimes(file);
  std::vector<double> offsets;
  for (double flash : flashes) {
    double best = 1e9;
    for (double beep : beeps)
      if (std::abs(beep - flash) < std::abs(best)) best = beep - flash;
    if (std::abs(best) < 0.5) offsets.push_back(best);
  }
  return offsets;
}

}  // namespace vorlantic::tool_testing

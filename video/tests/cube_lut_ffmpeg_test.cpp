// FFmpeg's lut3d filter, run as a program, as the peer of three-dimensional sampling.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "video/picture/cube_lut.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using picturetesting::runFFmpeg;

std::vector<std::uint16_t> samplesOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::uint16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return samples;
}

TEST(CubeLUTAgainstFFmpeg, TrilinearSamplingMatchesLut3dOnEveryPixel) {
  const testsupport::TemporaryFolder folder("vorlantic-lut3d");
  const fs::path& root = folder.path();

  // A 17-point table whose entries are far from the identity and from each other.
  const int n = 17;
  std::string text = "TITLE \"Uneven\"\nLUT_3D_SIZE 17\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double x = r / 16.0, y = g / 16.0, z = b / 16.0;
        const double red = 0.5 + 0.45 * std::sin(3 * x + 2 * y * y - z);
        const double green = std::fmod(0.3 + x * z + 0.7 * y * y * y + 0.013 * r * g, 1.0);
        const double blue = 0.05 + 0.9 * z * (1 - 0.5 * x) + 0.04 * ((r * 7 + g * 3 + b) % 5) / 4.0;
        char line[96];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", red, green, blue);
        text += line;
      }
  const fs::path cube = root / "uneven.cube";
  std::ofstream(cube, std::ios::binary) << text;
  const fs::path source = root / "source.rgb48";
  const fs::path graded = root / "graded.rgb48";
  const std::string size = "320x180";
  ASSERT_EQ(runFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1", "-frames:v", "1",
                       "-pix_fmt", "rgb48le", "-f", "rawvideo", source.string()}),
            0);
  ASSERT_EQ(runFFmpeg({"-f", "rawvideo", "-pix_fmt", "rgb48le", "-video_size", size, "-i",
                       source.string(), "-vf", "lut3d=file=" + cube.string() + ":interp=trilinear",
                       "-pix_fmt", "rgb48le", "-f", "rawvideo", graded.string()}),
            0);

  const CubeLUT lut = CubeLUT::read(cube);
  ASSERT_TRUE(lut.threeDimensional);
  const std::vector<std::uint16_t> in = samplesOf(source);
  const std::vector<std::uint16_t> out = samplesOf(graded);
  ASSERT_EQ(in.size(), 320u * 180 * 3);
  ASSERT_EQ(out.size(), in.size());
  std::size_t distinct = 0;
  double worst = 0;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const InputColorTransform::RGB colour = CubeLUT::sample3D(
        *lut.threeDimensional, {in[i] / 65535.0, in[i + 1] / 65535.0, in[i + 2] / 65535.0});
    const double ours[] = {colour.red, colour.green, colour.blue};
    for (std::size_t c = 0; c < 3; ++c) {
      // lut3d truncates its float result to 16 bits.
      const double expected = std::trunc(std::clamp(ours[c], 0.0, 1.0) * 65535);
      worst = std::max(worst, std::abs(out[i + c] - expected));
      ASSERT_LE(std::abs(out[i + c] - expected), 1.0)
          << "pixel " << i / 3 << " channel " << c << ": FFmpeg " << out[i + c] << ", ours "
          << expected;
    }
    distinct += in[i] != in[i + 1] || in[i + 1] != in[i + 2];
  }
  EXPECT_GT(distinct, in.size() / 6);
  RecordProperty("worstDifference",
                 std::to_string(worst));  // the picture is coloured, not just greys
}

}  // namespace
}  // namespace vorlantic

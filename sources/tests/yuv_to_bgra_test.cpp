#include "sources/media/yuv_to_bgra.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fstream>
#include <memory>

#include "platform/testing/allocation_counter.h"
#include "sources/media/media_picture_conversion.h"
#include "sources/tests/media_fixtures.h"

namespace vorlantic::yuv_to_bgra_test {
namespace {

namespace fs = std::filesystem;

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Sharp edges and flat bars (testsrc2, which makes even sizes only, brought to odd ones
// without blurring), and noise whose chroma changes at every sample.
// The noise keeps to the legal ranges: for limited-range luma and chroma both near their
// extremes swscale's sum wraps round, which is nothing to match.
const std::string kTestPicture = "testsrc2";
const std::string kNoise = "noise";

// One picture FFmpeg made in `format`, read back into a frame of its own (padded rows, as
// a decoder's).
Frame ffmpegFrame(const std::string& picture, const std::string& format, int width, int height) {
  const fs::path folder = mediatesting::freshFolder("yuv-" + format);
  const fs::path raw = folder / "picture.raw";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string source =
      picture == kNoise ? "nullsrc=size=" + size +
                              ",format=yuv444p,geq=lum='16+random(1)*219':cb='16+random(2)*224'"
                              ":cr='16+random(3)*224'"
                        : "testsrc2=size=" + size + ",scale=" + std::to_string(width) + ":" +
                              std::to_string(height) + ":flags=neighbor";
  if (picturetesting::runFFmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", "-pix_fmt", format,
                                 "-f", "rawvideo", raw.string()}) != 0)
    return nullptr;
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove_all(folder);
  const AVPixelFormat pixelFormat = av_get_pix_fmt(format.c_str());
  if (bytes.size() !=
      static_cast<std::size_t>(av_image_get_buffer_size(pixelFormat, width, height, 1)))
    return nullptr;
  Frame frame(av_frame_alloc());
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const std::uint8_t* planes[4] = {};
  int strides[4] = {};
  av_image_fill_arrays(const_cast<std::uint8_t**>(planes), strides,
                       reinterpret_cast<const std::uint8_t*>(bytes.data()), pixelFormat, width,
                       height, 1);
  av_image_copy(frame->data, frame->linesize, planes, strides, pixelFormat, width, height);
  return frame;
}

// swscale's accurate conversion of the frame with the given matrix and range: the output
// ours must match.
std::vector<std::uint8_t> swscaleBGRA(const AVFrame& frame, int matrix, bool fullRange) {
  AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  if (format == AV_PIX_FMT_YUVJ420P) format = AV_PIX_FMT_YUV420P;
  SwsContext* context = sws_getContext(
      frame.width, frame.height, format, frame.width, frame.height, AV_PIX_FMT_BGRA,
      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  if (!context) return {};
  sws_setColorspaceDetails(context, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(frame.width) * frame.height * 4);
  std::uint8_t* destination[4] = {out.data(), nullptr, nullptr, nullptr};
  int strides[4] = {frame.width * 4, 0, 0, 0};
  sws_scale(context, frame.data, frame.linesize, 0, frame.height, destination, strides);
  sws_freeContext(context);
  return out;
}

int worstDifference(const PixelBuffer& ours, const std::vector<std::uint8_t>& reference) {
  int worst = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width() * 4; ++x)
      worst = std::max(worst, std::abs(int(ours.row(y)[x]) -
                                       int(reference[std::size_t(y) * ours.width() * 4 + x])));
  return worst;
}

struct Case {
  std::string format;
  int width, height;
  AVColorSpace tag;
  AVColorRange range;
  int matrix;  // what the conversion must use
  bool fullRange;
};

void expectSwscaleColours(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    for (const std::string& picture : {kTestPicture, kNoise}) {
      SCOPED_TRACE(c.format + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                   av_color_space_name(c.tag) + " " + av_color_range_name(c.range) + " " + picture);
      Frame frame = ffmpegFrame(picture, c.format, c.width, c.height);
      ASSERT_NE(frame, nullptr);
      frame->colorspace = c.tag;
      frame->color_range = c.range;
      MediaPictureConverter converter({}, c.width, c.height, 2);
      const std::optional<PixelBuffer> ours = converter.convert(frame.get());
      ASSERT_TRUE(ours.has_value());
      ASSERT_EQ(ours->width(), c.width);
      ASSERT_EQ(ours->height(), c.height);
      EXPECT_TRUE(ours->isOpaque());
      EXPECT_LE(worstDifference(*ours, swscaleBGRA(*frame, c.matrix, c.fullRange)), 2);
    }
}

constexpr AVColorRange tv = AVCOL_RANGE_MPEG, pc = AVCOL_RANGE_JPEG;
constexpr int bt709 = SWS_CS_ITU709, bt601 = SWS_CS_ITU601;

TEST(YUVToBGRA, MatchesSwscaleAcrossFormatsMatricesAndRanges) {
  std::vector<Case> cases;
  for (const char* format : {"yuv420p", "nv12", "yuv422p", "yuv444p"})
    for (AVColorRange range : {tv, pc}) {
      cases.push_back({format, 320, 240, AVCOL_SPC_BT709, range, bt709, range == pc});
      cases.push_back({format, 320, 240, AVCOL_SPC_SMPTE170M, range, bt601, range == pc});
      cases.push_back({format, 320, 240, AVCOL_SPC_UNSPECIFIED, range, bt601, range == pc});
    }
  cases.push_back({"yuv420p", 320, 240, AVCOL_SPC_BT2020_NCL, tv, SWS_CS_BT2020, false});
  // Untagged from 720 lines up is BT.709; the JPEG format is full range untagged.
  cases.push_back({"yuv420p", 1280, 720, AVCOL_SPC_UNSPECIFIED, tv, bt709, false});
  cases.push_back(
      {"yuvj420p", 320, 240, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, bt601, true});
  expectSwscaleColours(cases);
}

// Sizes swscale stretches chroma for, and formats our kernel does not take, still come out
// as swscale makes them.
TEST(YUVToBGRA, OddSizesAndOtherFormatsMatchSwscale) {
  expectSwscaleColours({
      {"yuv420p", 321, 241, AVCOL_SPC_BT709, tv, bt709, false},
      {"yuv420p", 64, 9, AVCOL_SPC_BT709, tv, bt709, false},
      {"nv12", 64, 6, AVCOL_SPC_BT709, pc, bt709, true},
      {"yuv422p", 321, 240, AVCOL_SPC_SMPTE170M, tv, bt601, false},
      {"yuv444p", 321, 241, AVCOL_SPC_SMPTE170M, pc, bt601, true},
      {"yuv420p10le", 320, 240, AVCOL_SPC_BT709, tv, bt709, false},
      {"p010le", 320, 240, AVCOL_SPC_BT709, tv, bt709, false},
      {"rgb24", 320, 240, AVCOL_SPC_UNSPECIFIED, pc, bt601, true},
  });
}

// Packed 4:2:2 as cameras send it, through the kernel directly, against swscale's own
// unpacking of the same bytes.
TEST(YUVToBGRA, PackedFourTwoTwoMatchesSwscale) {
  const YUVToBGRACoefficients coefficients =
      YUVToBGRACoefficients::fromInverseTable(sws_getCoefficients(SWS_CS_ITU709), false);
  for (const auto& [format, packing] :
       {std::pair{"yuyv422", YUVPacking::yuyv}, std::pair{"uyvy422", YUVPacking::uyvy}})
    for (const std::string& picture : {kTestPicture, kNoise})
      for (const auto& [width, height] : {std::pair{320, 240}, std::pair{642, 7}}) {
        SCOPED_TRACE(std::string(format) + " " + picture + " " + std::to_string(width));
        Frame frame = ffmpegFrame(picture, format, width, height);
        ASSERT_NE(frame, nullptr);
        YUVPlanesView view;
        view.y = frame->data[0];
        view.yBytesPerRow = frame->linesize[0];
        view.width = width;
        view.height = height;
        view.layout = YUVChromaLayout::subsampled422;
        view.packing = packing;
        std::optional<PixelBuffer> ours = PixelBuffer::make(width, height);
        ASSERT_TRUE(ours.has_value());
        YUVToBGRAConverter converter;
        ASSERT_TRUE(converter.convert(view, coefficients, ours->mutableData(),
                                      static_cast<std::ptrdiff_t>(ours->bytesPerRow())));
        EXPECT_LE(worstDifference(*ours, swscaleBGRA(*frame, bt709, false)), 2);
      }
}

TEST(YUVToBGRA, ConvertsWithoutAllocatingOnceSized) {
  Frame frame = ffmpegFrame(kTestPicture, "nv12", 320, 240);
  ASSERT_NE(frame, nullptr);
  YUVPlanesView view{frame->data[0],
                     frame->data[1],
                     frame->data[1] + 1,
                     frame->linesize[0],
                     frame->linesize[1],
                     2,
                     320,
                     240,
                     YUVChromaLayout::subsampled420};
  const YUVToBGRACoefficients coefficients =
      YUVToBGRACoefficients::fromInverseTable(sws_getCoefficients(SWS_CS_ITU709), false);
  std::vector<std::uint8_t> out(320 * 240 * 4);
  YUVToBGRAConverter converter;
  ASSERT_TRUE(converter.convert(view, coefficients, out.data(), 320 * 4));
  EXPECT_NO_ALLOCATION(converter.convert(view, coefficients, out.data(), 320 * 4));
  view.width = 160;  // smaller needs nothing more either
  EXPECT_NO_ALLOCATION(converter.convert(view, coefficients, out.data(), 320 * 4));
}

}  // namespace
}  // namespace vorlantic::yuv_to_bgra_test

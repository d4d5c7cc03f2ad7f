#include "sources/image/image_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "sources/image/image_first_picture.h"
#include "sources/media/media_item_preview.h"
#include "sources/tests/image_fixtures.h"
#include "video/hub/live_video_frame.h"
#include "video/program/program_compositor.h"

namespace vorlantic::image_file_reader_test {
namespace {

namespace fs = std::filesystem;
using imagetesting::readBytes;
using imagetesting::writeBytes;
using mediatesting::freshFolder;
using mediatesting::makeMedia;
using picturetesting::pixel;

bool makePicture(const fs::path& file, const std::string& size,
                 std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments{"-f",        "lavfi", "-i", "testsrc2=size=" + size,
                                     "-frames:v", "1"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return makeMedia(file, arguments);
}

TEST(ImageFileReader, ListsPicturesOfAFolderInTheFileBrowsersOrder) {
  const fs::path folder = freshFolder("image-listing");
  for (const char* name : {"img10.png", "img2.png", "IMG1.jpg", ".cover.png", "notes.txt",
                           "photo.JPEG", "scan.Tiff", "clip.mov", "shot.heic"})
    writeBytes(folder / name, "x");
  fs::create_directories(folder / "more");
  fs::create_directories(folder / "folder.png");
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  std::vector<std::string> names;
  for (const fs::path& file : ImageFileReader::images(folder))
    names.push_back(file.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG1.jpg", "img2.png", "img10.png", "photo.JPEG",
                                             "scan.Tiff"}));
  EXPECT_TRUE(ImageFileReader::images(folder / "missing").empty());
  EXPECT_TRUE(ImageFileReader::images(folder / "notes.txt").empty());
  fs::remove_all(folder);
}

TEST(ImageFileReader, DecodesAtTwiceTheShownSizeOnlyWhenShownBelowHalf) {
  struct Case {
    ImageSize image;
    ImageSize canvas;
    VideoPresentationMode mode;
    std::optional<int> longestSide;
  };
  using M = VideoPresentationMode;
  const ImageSize hd{1920, 1080};
  for (const Case& c : std::vector<Case>{
           {{4000, 3000}, hd, M::fit, 2880},
           {{4000, 3000}, hd, M::fill, 3840},
           {{4000, 3000}, hd, M::stretch, 3840},
           {{6000, 4000}, hd, M::fit, 3240},
           {{2000, 1000}, hd, M::fit, std::nullopt},
           {{3840, 2160}, hd, M::fit, std::nullopt},  // exactly half: full size
           {{4000, 3000}, {0, 0}, M::fit, std::nullopt},
           {{4000, 3000}, {1920, 0}, M::fit, std::nullopt},
           {{0, 3000}, hd, M::fit, std::nullopt},
       }) {
    SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height) + " on " +
                 std::to_string(c.canvas.width) + "x" + std::to_string(c.canvas.height) + " " +
                 std::string(toString(c.mode)));
    EXPECT_EQ(ImageFileReader::decodedLongestSide(c.image, c.canvas, c.mode), c.longestSide);
  }
}

TEST(ImageFileReader, DecodedSizesFollowTheRuleForEveryFormat) {
  const fs::path folder = freshFolder("image-sizes");
  struct Case {
    std::string name;
    std::optional<ImageSize> canvas;
    VideoPresentationMode mode;
    int width, height;
  };
  for (const char* name : {"big.jpg", "big.png", "big.bmp", "big.tiff", "big.webp", "big.gif"})
    ASSERT_TRUE(makePicture(folder / name, "1600x1200")) << name;
  for (const char* name : {"big.jpg", "big.png", "big.bmp", "big.tiff", "big.webp", "big.gif"}) {
    for (const Case& c : std::vector<Case>{
             {name, ImageSize{320, 180}, VideoPresentationMode::fit, 480, 360},
             {name, ImageSize{320, 180}, VideoPresentationMode::fill, 640, 480},
             {name, ImageSize{1920, 1080}, VideoPresentationMode::fit, 1600, 1200},
             {name, std::nullopt, VideoPresentationMode::fit, 1600, 1200},
             {name, ImageSize{0, 0}, VideoPresentationMode::fit, 1600, 1200},
         }) {
      SCOPED_TRACE(c.name + " " + std::string(toString(c.mode)) +
                   (c.canvas ? " " + std::to_string(c.canvas->width) : " no canvas"));
      const std::optional<PixelBuffer> picture =
          ImageFileReader::image(folder / c.name, c.canvas, c.mode);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->width(), c.width);
      EXPECT_EQ(picture->height(), c.height);
      EXPECT_FALSE(picture->isPublished());
    }
  }
  EXPECT_EQ(ImageFileReader::pixelSize(folder / "big.jpg"), (ImageSize{1600, 1200}));
  fs::remove_all(folder);
}

TEST(ImageFileReader, UnreadableFilesGiveNothing) {
  const fs::path folder = freshFolder("image-unreadable");
  writeBytes(folder / "text.png", "not a picture at all");
  writeBytes(folder / "empty.jpg", "");
  ASSERT_TRUE(makePicture(folder / "whole.png", "64x36"));
  const std::string png = readBytes(folder / "whole.png");
  writeBytes(folder / "cut.png", png.substr(0, png.size() / 2));
  for (const char* name : {"text.png", "empty.jpg", "cut.png", "missing.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ImageFileReader::image(folder / name, std::nullopt, VideoPresentationMode::fit));
  }
  EXPECT_FALSE(ImageFileReader::image(folder, std::nullopt, VideoPresentationMode::fit));
  fs::remove_all(folder);
}

TEST(ImageFileReader, TheUsabilitySniffReadsHeadersOnly) {
  const fs::path folder = freshFolder("image-sniff");
  ASSERT_TRUE(makePicture(folder / "good.png", "64x36"));
  ASSERT_TRUE(makePicture(folder / "good.jpg", "64x36"));
  writeBytes(folder / "text.png", "hello");
  // A header is enough: the sniff does not decode.
  writeBytes(folder / "cut.png", readBytes(folder / "good.png").substr(0, 40));
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  EXPECT_TRUE(ImageFileReader::isUsable(folder / "good.png"));
  EXPECT_TRUE(ImageFileReader::isUsable(folder / "good.jpg"));
  EXPECT_TRUE(ImageFileReader::isUsable(folder / "cut.png"));
  EXPECT_FALSE(ImageFileReader::isUsable(folder / "text.png"));
  EXPECT_FALSE(ImageFileReader::isUsable(folder / "missing.png"));
  EXPECT_FALSE(ImageFileReader::isUsable(folder / "pipe.png"));
  fs::remove_all(folder);
}

TEST(ImageUsabilityCache, SniffsAgainWhenAFileChangesOnDisk) {
  const fs::path folder = freshFolder("image-sniff-cache");
  ASSERT_TRUE(makePicture(folder / "good.png", "64x36"));
  const std::string png = readBytes(folder / "good.png");
  const std::string file = (folder / "slide.png").string();
  ImageUsabilityCache sniffs;
  EXPECT_FALSE(sniffs.isUsable(file));
  writeBytes(file, png);
  EXPECT_TRUE(sniffs.isUsable(file));
  EXPECT_TRUE(sniffs.isUsable(file));
  writeBytes(file, "now some text instead of a picture");
  EXPECT_FALSE(sniffs.isUsable(file));
  fs::remove(file);
  EXPECT_FALSE(sniffs.isUsable(file));
  writeBytes(file, png);
  EXPECT_TRUE(sniffs.isUsable(file));
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  EXPECT_FALSE(sniffs.isUsable((folder / "pipe.png").string()));
  fs::remove_all(folder);
}

TEST(ImageFileReader, AnimatedFilesDecodeToTheirFirstFrame) {
  const fs::path folder = freshFolder("image-first-frame");
  const std::string source = imagetesting::colouredFramesSource(4);
  ASSERT_TRUE(imagetesting::makeAnimation(folder / "a.gif", source, {"-f", "gif"}));
  ASSERT_TRUE(imagetesting::makeAnimation(folder / "a.png", source, {"-f", "apng"}));
  ASSERT_TRUE(imagetesting::makeAnimation(folder / "a.webp", source,
                                          {"-c:v", "libwebp_anim", "-lossless", "1"}));
  for (const char* name : {"a.gif", "a.png", "a.webp"}) {
    SCOPED_TRACE(name);
    const auto picture =
        ImageFileReader::image(folder / name, std::nullopt, VideoPresentationMode::fit);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 64);
    const auto red = pixel(*picture, 32, 18);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 40);
    EXPECT_LT(red.b, 40);
  }
  fs::remove_all(folder);
}

TEST(ImageFileReader, AnExifRotatedPhotoStandsUprightOnAirAsInItsPreview) {
  const fs::path folder = freshFolder("image-exif");
  // White with a red block in the stored top-left corner.
  ASSERT_TRUE(makeMedia(
      folder / "stored.jpg",
      {"-f", "lavfi", "-i", "color=white:size=512x256,drawbox=x=0:y=0:w=128:h=64:color=red:t=fill",
       "-frames:v", "1", "-q:v", "2"}));
  const std::string jpeg = readBytes(folder / "stored.jpg");
  struct Case {
    int orientation;
    std::optional<ImageSize> canvas;
    int width, height;
    bool redRight, redBottom;
  };
  for (const Case& c : std::vector<Case>{
           {1, std::nullopt, 512, 256, false, false},
           {3, std::nullopt, 512, 256, true, true},
           {6, std::nullopt, 256, 512, true, false},
           {8, std::nullopt, 256, 512, false, true},
           // The rule meets the upright size: a standing photo on a standing canvas.
           {6, ImageSize{100, 200}, 200, 400, true, false},
       }) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const fs::path file = folder / ("o" + std::to_string(c.orientation) + ".jpg");
    writeBytes(file, imagetesting::withOrientation(jpeg, c.orientation));
    EXPECT_EQ(ImageFileReader::pixelSize(file),
              (ImageSize{static_cast<double>(c.width > c.height ? 512 : 256),
                         static_cast<double>(c.width > c.height ? 256 : 512)}));
    const auto picture = ImageFileReader::image(file, c.canvas, VideoPresentationMode::fit);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), c.width);
    EXPECT_EQ(picture->height(), c.height);
    const int x = c.redRight ? picture->width() - 6 : 5;
    const int y = c.redBottom ? picture->height() - 6 : 5;
    EXPECT_GT(pixel(*picture, x, y).r, 200);
    EXPECT_LT(pixel(*picture, x, y).g, 60);
    EXPECT_GT(pixel(*picture, picture->width() - 1 - x, picture->height() - 1 - y).g, 200);

    const MediaItemPreviewContent preview =
        MediaItemPreviewReader::read(file, MediaItemPreviewReader::Kind::image);
    ASSERT_EQ(preview.caseName(), "picture");
    const PixelBuffer& small = std::get<MediaItemPreviewContent::Picture>(preview.value).image;
    EXPECT_EQ(small.width() > small.height(), picture->width() > picture->height());
    const int sx = c.redRight ? small.width() - 4 : 3;
    const int sy = c.redBottom ? small.height() - 4 : 3;
    EXPECT_GT(pixel(small, sx, sy).r, 200);
    EXPECT_LT(pixel(small, sx, sy).g, 60);
  }
  fs::remove_all(folder);
}

TEST(ImageFileReader, KeepsFullRangeJpegColoursAndPremultipliesPngAlpha) {
  const fs::path folder = freshFolder("image-colours");
  ASSERT_TRUE(
      makeMedia(folder / "full.jpg", {"-f", "lavfi", "-i", "color=c=0x2060C0:size=64x64",
                                      "-frames:v", "1", "-pix_fmt", "yuvj444p", "-q:v", "1"}));
  ASSERT_TRUE(makeMedia(
      folder / "half.png",
      {"-f", "lavfi", "-i", "color=c=0xFF8000@0.5:size=64x64,format=rgba", "-frames:v", "1"}));
  const auto jpeg =
      ImageFileReader::image(folder / "full.jpg", std::nullopt, VideoPresentationMode::fit);
  ASSERT_TRUE(jpeg);
  const auto colour = pixel(*jpeg, 32, 32);
  EXPECT_NEAR(colour.r, 0x20, 3);
  EXPECT_NEAR(colour.g, 0x60, 3);
  EXPECT_NEAR(colour.b, 0xC0, 3);
  EXPECT_EQ(colour.a, 255);

  const auto png =
      ImageFileReader::image(folder / "half.png", std::nullopt, VideoPresentationMode::fit);
  ASSERT_TRUE(png);
  const auto half = pixel(*png, 32, 32);
  EXPECT_NEAR(half.a, 128, 1);
  EXPECT_NEAR(half.r, 128, 2);
  EXPECT_NEAR(half.g, 64, 2);
  EXPECT_EQ(half.b, 0);

  // As the hub's still: the same pixels, RGBA, sRGB as decoded.
  const auto still = ImageFileReader::stillImage(*png);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->colorTags, PixelColorTags::sRGB());
  const std::uint8_t* p = still->pixels.data() + 32 * still->bytesPerRow + 32 * 4;
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
            (std::array<int, 4>{half.r, half.g, half.b, half.a}));
  // Program's picture of it is ready before it is published, so that a cut to it
  // converts nothing on the cadence's tick.
  ASSERT_TRUE(still->canvasPicture);
  const auto expected = ProgramCompositor::canvasPicture(*still, nullptr);
  ASSERT_TRUE(expected);
  EXPECT_EQ(still->canvasPicture.width(), still->width);
  EXPECT_EQ(still->canvasPicture.height(), still->height);
  for (int r = 0; r < still->height; ++r)
    ASSERT_EQ(std::memcmp(still->canvasPicture.row(r), expected->row(r),
                          static_cast<std::size_t>(still->width) * 4),
              0)
        << "row " << r;
  fs::remove_all(folder);
}

TEST(ImageFileReader, AHeaderAboveTheBoundIsUnusable) {
  const fs::path folder = freshFolder("image-bound");
  ASSERT_TRUE(makePicture(folder / "small.png", "64x36"));
  ASSERT_TRUE(makePicture(folder / "small.gif", "64x36"));
  std::string png = readBytes(folder / "small.png");
  png[16] = 0;
  png[17] = 0;
  png[18] = 0x40;  // 16384 is the bound; one more is over it
  png[19] = 0x01;
  writeBytes(folder / "wide.png", png);
  std::string gif = readBytes(folder / "small.gif");
  gif[6] = static_cast<char>(0x20);
  gif[7] = static_cast<char>(0x4E);  // 20000
  gif[8] = static_cast<char>(0x20);
  gif[9] = static_cast<char>(0x4E);
  writeBytes(folder / "huge.gif", gif);
  for (const char* name : {"wide.png", "huge.gif"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ImageFileReader::image(folder / name, std::nullopt, VideoPresentationMode::fit));
    EXPECT_FALSE(ImageFileReader::pixelSize(folder / name));
    EXPECT_FALSE(ImageFileReader::isUsable(folder / name));
  }
  EXPECT_TRUE(ImageFileReader::isUsable(folder / "small.gif"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::image_file_reader_test

#include "sources/image/animated_image_frames.h"

#include <gtest/gtest.h>

#include "sources/tests/image_fixtures.h"

namespace vorlantic::animated_image_frames_test {
namespace {

namespace fs = std::filesystem;
using imagetesting::colouredFramesSource;
using imagetesting::makeAnimation;
using imagetesting::readBytes;
using imagetesting::writeBytes;
using mediatesting::freshFolder;
using picturetesting::pixel;

std::optional<AnimatedImageTiming> timingOf(const fs::path& file) {
  return AnimatedImageTiming::read(readBytes(file));
}

TEST(AnimatedImageTiming, ShortOrMissingDelaysPlayATenthOfASecond) {
  struct Case {
    std::optional<double> stored;
    double played;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 0.1},
                                         {0.0, 0.1},
                                         {0.01, 0.1},
                                         {0.019, 0.1},
                                         {0.02, 0.02},
                                         {0.5, 0.5},
                                         {12.0, 12.0}}) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
    EXPECT_DOUBLE_EQ(AnimatedImageTiming::delay({c.stored}), c.played);
  }
  EXPECT_EQ(AnimatedImageTiming::readLoopCount({std::nullopt}), 1);
  EXPECT_EQ(AnimatedImageTiming::readLoopCount({0}), std::nullopt);
  EXPECT_EQ(AnimatedImageTiming::readLoopCount({3}), 3);
}

TEST(AnimatedImageTiming, ReadsGifDelaysAndLoopCountsAsStored) {
  const fs::path folder = freshFolder("animated-gif-timing");
  const std::string source = colouredFramesSource(4);
  struct Case {
    std::string loopArgument;  // "" writes no loop extension
    std::optional<int> loopCount;
  };
  for (const Case& c : std::vector<Case>{{"0", std::nullopt}, {"3", 3}, {"-1", 1}}) {
    SCOPED_TRACE("loop " + c.loopArgument);
    const fs::path file = folder / ("loop" + c.loopArgument + ".gif");
    ASSERT_TRUE(makeAnimation(file, source, {"-f", "gif", "-loop", c.loopArgument}));
    const auto timing = timingOf(file);
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->loopCount, c.loopCount);
    EXPECT_EQ(timing->delays, (std::vector<double>{0.1, 0.1, 0.1, 0.1}));
  }
  // Zero, one and two hundredths, and a frame without a graphic control block.
  const fs::path patched = folder / "patched.gif";
  writeBytes(patched,
             imagetesting::withGifDelays(readBytes(folder / "loop0.gif"), {0, 1, 2, std::nullopt}));
  const auto timing = timingOf(patched);
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->delays, (std::vector<double>{0.1, 0.1, 0.02, 0.1}));
  fs::remove_all(folder);
}

TEST(AnimatedImageTiming, ReadsApngAndWebPTiming) {
  const fs::path folder = freshFolder("animated-timing");
  const std::string source = colouredFramesSource(3, 64, 36, 25);
  ASSERT_TRUE(makeAnimation(folder / "once.png", source, {"-f", "apng", "-plays", "1"}));
  ASSERT_TRUE(makeAnimation(folder / "ever.png", source, {"-f", "apng", "-plays", "0"}));
  ASSERT_TRUE(makeAnimation(folder / "twice.png", source, {"-f", "apng", "-plays", "2"}));
  ASSERT_TRUE(makeAnimation(folder / "ever.webp", source,
                            {"-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0"}));
  ASSERT_TRUE(makeAnimation(folder / "twice.webp", source,
                            {"-c:v", "libwebp_anim", "-lossless", "1", "-loop", "2"}));
  struct Case {
    std::string name;
    std::optional<int> loopCount;
  };
  for (const Case& c : std::vector<Case>{{"once.png", 1},
                                         {"ever.png", std::nullopt},
                                         {"twice.png", 2},
                                         {"ever.webp", std::nullopt},
                                         {"twice.webp", 2}}) {
    SCOPED_TRACE(c.name);
    const auto timing = timingOf(folder / c.name);
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->loopCount, c.loopCount);
    ASSERT_EQ(timing->delays.size(), 3u);
    for (double delay : timing->delays) EXPECT_NEAR(delay, 0.04, 1e-9);
  }
  // A denominator of 0 means hundredths; a stored 1/100 plays a tenth.
  std::string png = readBytes(folder / "once.png");
  png = imagetesting::withApngDelay(png, 0, 7, 0);
  png = imagetesting::withApngDelay(png, 1, 1, 100);
  png = imagetesting::withApngDelay(png, 2, 3, 2);
  writeBytes(folder / "patched.png", png);
  const auto timing = timingOf(folder / "patched.png");
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->delays, (std::vector<double>{0.07, 0.1, 1.5}));

  // WebP frame durations in milliseconds: 0 and 10 play a tenth, 20 stays.
  std::string webp = readBytes(folder / "twice.webp");
  std::size_t at = 0;
  for (int milliseconds : {0, 10, 20}) {
    at = webp.find("ANMF", at + 1);
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 3; ++i)
      webp[at + 8 + 12 + i] = static_cast<char>((milliseconds >> (8 * i)) & 0xFF);
  }
  writeBytes(folder / "patched.webp", webp);
  const auto webpTiming = timingOf(folder / "patched.webp");
  ASSERT_TRUE(webpTiming);
  EXPECT_EQ(webpTiming->delays, (std::vector<double>{0.1, 0.1, 0.02}));
  EXPECT_EQ(webpTiming->loopCount, 2);
  fs::remove_all(folder);
}

TEST(AnimatedImageTiming, StillsAreNotAnimated) {
  const fs::path folder = freshFolder("animated-stills");
  ASSERT_TRUE(makeAnimation(folder / "one.gif", colouredFramesSource(1), {"-f", "gif"}));
  ASSERT_TRUE(makeAnimation(folder / "still.png", "color=red:s=16x16", {"-frames:v", "1"}));
  ASSERT_TRUE(makeAnimation(folder / "still.webp", "color=red:s=16x16", {"-frames:v", "1"}));
  ASSERT_TRUE(makeAnimation(folder / "still.jpg", "color=red:s=16x16", {"-frames:v", "1"}));
  for (const char* name : {"one.gif", "still.png", "still.webp", "still.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(timingOf(folder / name));
    EXPECT_FALSE(AnimatedImageFrames::make(folder / name, std::nullopt, VideoPresentationMode::fit,
                                           AnimatedImageFrames::sessionBudgetBytes));
  }
  fs::remove_all(folder);
}

TEST(AnimatedImagePlayhead, StepsThroughFramesAndStopsOnTheLastOfTheLastLoop) {
  AnimatedImagePlayhead once{{{0.1, 0.1}, 1}};
  EXPECT_TRUE(once.advance());
  EXPECT_EQ(once.frame, 1);
  EXPECT_FALSE(once.advance());
  EXPECT_EQ(once.frame, 1);
  EXPECT_EQ(once.completedLoops, 1);
  EXPECT_FALSE(once.advance());
  EXPECT_EQ(once.completedLoops, 1);

  AnimatedImagePlayhead twice{{{0.1, 0.1, 0.1}, 2}};
  std::vector<int> shown{twice.frame};
  while (twice.advance()) shown.push_back(twice.frame);
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(twice.completedLoops, 2);

  AnimatedImagePlayhead forever{{{0.1, 0.1}, std::nullopt}};
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(forever.advance());
  EXPECT_EQ(forever.frame, 1);
  EXPECT_EQ(forever.completedLoops, 3);
}

TEST(AnimatedImageFrames, ComposedFramesComeInAnyOrder) {
  const fs::path folder = freshFolder("animated-frames");
  const std::string source = colouredFramesSource(4);
  ASSERT_TRUE(makeAnimation(folder / "a.gif", source, {"-f", "gif"}));
  ASSERT_TRUE(makeAnimation(folder / "a.png", source, {"-f", "apng"}));
  ASSERT_TRUE(makeAnimation(folder / "a.webp", source, {"-c:v", "libwebp_anim", "-lossless", "1"}));
  struct Colour {
    int r, g, b;
  };
  const std::vector<Colour> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  for (const char* name : {"a.gif", "a.png", "a.webp"}) {
    SCOPED_TRACE(name);
    for (std::int64_t budget : {std::int64_t{0}, AnimatedImageFrames::sessionBudgetBytes}) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      auto frames = AnimatedImageFrames::make(folder / name, std::nullopt,
                                              VideoPresentationMode::fit, budget);
      ASSERT_TRUE(frames);
      EXPECT_EQ(frames->keepsAll(), budget > 0);
      EXPECT_EQ(frames->frameCount(), 4);
      EXPECT_EQ(frames->width(), 64);
      EXPECT_EQ(frames->height(), 36);
      for (int index : {2, 0, 3, 1, 1, 3}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const auto frame = frames->frame(index);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->colorTags(), PixelColorTags::bt709());
        const auto p = pixel(*frame, 32, 18);
        const Colour want = colours[static_cast<std::size_t>(index)];
        EXPECT_NEAR(p.r, want.r, 12);
        EXPECT_NEAR(p.g, want.g, 12);
        EXPECT_NEAR(p.b, want.b, 12);
      }
      EXPECT_FALSE(frames->frame(-1));
      EXPECT_FALSE(frames->frame(4));
    }
  }
  fs::remove_all(folder);
}

TEST(AnimatedImageFrames, FramesAreDrawnAtTheReducedSizeOfTheCanvas) {
  const fs::path folder = freshFolder("animated-reduced");
  ASSERT_TRUE(
      makeAnimation(folder / "big.gif", colouredFramesSource(2, 1600, 1200), {"-f", "gif"}));
  const auto frames = AnimatedImageFrames::make(folder / "big.gif", ImageSize{320, 180},
                                                VideoPresentationMode::fit, 0);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->decodedLongestSide(), 480);
  EXPECT_EQ(frames->width(), 480);
  EXPECT_EQ(frames->height(), 360);
  const auto frame = frames->frame(1);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 480);
  EXPECT_GT(pixel(*frame, 240, 180).g, 240);
  fs::remove_all(folder);
}

TEST(AnimatedImageFrames, ThirtyTwoFramesAt1080pAreKeptAndThirtyThreeAreNot) {
  const fs::path folder = freshFolder("animated-budget");
  ASSERT_TRUE(
      makeAnimation(folder / "32.gif", colouredFramesSource(32, 1920, 1080, 25), {"-f", "gif"}));
  ASSERT_TRUE(
      makeAnimation(folder / "33.gif", colouredFramesSource(33, 1920, 1080, 25), {"-f", "gif"}));
  const ImageSize canvas{1920, 1080};
  auto kept = AnimatedImageFrames::make(folder / "32.gif", canvas, VideoPresentationMode::fit,
                                        AnimatedImageFrames::sessionBudgetBytes);
  auto stepped = AnimatedImageFrames::make(folder / "33.gif", canvas, VideoPresentationMode::fit,
                                           AnimatedImageFrames::sessionBudgetBytes);
  ASSERT_TRUE(kept && stepped);
  EXPECT_EQ(kept->frameCount(), 32);
  EXPECT_EQ(stepped->frameCount(), 33);
  EXPECT_TRUE(kept->keepsAll());
  EXPECT_FALSE(stepped->keepsAll());

  // A kept frame is the same buffer again, without decoding.
  const auto first = kept->frame(1);
  ASSERT_TRUE(first);
  const std::int64_t decoded = kept->decodedFrameCount();
  EXPECT_EQ(kept->frame(1), first);
  EXPECT_EQ(kept->decodedFrameCount(), decoded);

  // Not kept: the next frame is one step of the open decoder; an earlier one starts over.
  ASSERT_TRUE(stepped->frame(0));
  ASSERT_TRUE(stepped->frame(1));
  EXPECT_EQ(stepped->decodedFrameCount(), 2);
  ASSERT_TRUE(stepped->frame(0));
  EXPECT_EQ(stepped->decodedFrameCount(), 3);
  const auto again = stepped->frame(0);
  ASSERT_TRUE(again);
  EXPECT_EQ(stepped->decodedFrameCount(), 3);
  fs::remove_all(folder);
}

TEST(AnimatedImageFrames, AHugeDeclaredCanvasIsRefusedBeforeDecoding) {
  const fs::path folder = freshFolder("animated-huge");
  const std::string source = colouredFramesSource(3);
  ASSERT_TRUE(makeAnimation(folder / "a.gif", source, {"-f", "gif"}));
  ASSERT_TRUE(makeAnimation(folder / "a.png", source, {"-f", "apng"}));
  ASSERT_TRUE(makeAnimation(folder / "a.webp", source, {"-c:v", "libwebp_anim", "-lossless", "1"}));
  std::string gif = readBytes(folder / "a.gif");
  gif[6] = gif[8] = static_cast<char>(0xFF);
  gif[7] = gif[9] = static_cast<char>(0xFF);
  writeBytes(folder / "huge.gif", gif);
  std::string png = readBytes(folder / "a.png");
  png[16] = png[20] = 0;
  png[17] = png[21] = 1;  // 65536 and more
  writeBytes(folder / "huge.png", png);
  // The VP8X canvas, 24 bits less one each: 16385 × 16385.
  std::string webp = readBytes(folder / "a.webp");
  ASSERT_EQ(webp.compare(12, 4, "VP8X"), 0);
  for (int at : {24, 27}) {
    webp[at] = static_cast<char>(0x00);
    webp[at + 1] = static_cast<char>(0x40);
    webp[at + 2] = 0;
  }
  writeBytes(folder / "huge.webp", webp);
  for (const char* name : {"huge.gif", "huge.png", "huge.webp"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(AnimatedImageFrames::make(folder / name, std::nullopt, VideoPresentationMode::fit,
                                           AnimatedImageFrames::sessionBudgetBytes));
    EXPECT_FALSE(ImageFileReader::image(folder / name, std::nullopt, VideoPresentationMode::fit));
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::animated_image_frames_test

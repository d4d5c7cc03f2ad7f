#include "video/picture/shared_input_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "video/picture/color_look_store.h"
#include "video/picture/input_color_grading_stage.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::shared_input_pictures_test {
namespace {

using Asker = SharedInputPictures::Asker;

InputColorAdjustment blurred(double radius = 0.02) {
  InputColorAdjustment a = InputColorAdjustment::neutral();
  InputVideoEffects e = InputVideoEffects::default_();
  e.blur.isOn = true;
  e.blur.radius = radius;
  a.videoEffects = e;
  return a;
}

// The buffer an answer draws from: the translated buffer node's own.
const void* bufferOf(const Image& image) {
  const ImageNode* node = image.node();
  while (node && node->kind != ImageNodeKind::buffer) node = node->inputs[0].node();
  return node ? node->buffer.identity() : nullptr;
}

struct SharedTest : ::testing::Test {
  std::atomic<std::uint64_t> clock{5'000'000'000};
  ColorLookStore looks{{}, [](const std::string&) {}, false};
  SharedInputPictures shared{true, [this] { return clock.load(); }, &looks};
  Uuid camera = Uuid::random();
  PixelBuffer card = picturetesting::solid(32, 18, {20, 200, 90, 255});
  Image picture = Image::buffer(card);

  std::optional<Image> ask(std::uint64_t revision, const InputColorAdjustment& a = blurred(),
                           Asker asker = Asker::interface, const Image* image = nullptr) {
    return shared.picture(image ? *image : picture, {camera, revision}, a, asker);
  }
};

TEST_F(SharedTest, TwoInterfaceAskersShareOneRender) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, proceed = false;
  SharedInputPictures gated(
      true, [this] { return clock.load(); }, &looks,
      [&] {
        std::unique_lock guard(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(guard, [&] { return proceed; });
      });
  std::optional<Image> first, second, production;
  std::thread a([&] { first = gated.picture(picture, {camera, 1}, blurred(), Asker::interface); });
  {
    std::unique_lock guard(mutex);
    cv.wait(guard, [&] { return entered; });
  }
  // The render is under way: production does not wait, another interface asker does.
  production = gated.picture(picture, {camera, 1}, blurred(), Asker::production);
  EXPECT_FALSE(production);
  std::thread b([&] { second = gated.picture(picture, {camera, 1}, blurred(), Asker::interface); });
  {
    std::lock_guard guard(mutex);
    proceed = true;
  }
  cv.notify_all();
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(bufferOf(*first), bufferOf(*second));
  EXPECT_EQ(gated.renders(), 1u);
}

TEST_F(SharedTest, KeysMissOnRevisionSettingAndLookGeneration) {
  ASSERT_TRUE(ask(1));
  ASSERT_TRUE(ask(1));
  EXPECT_EQ(shared.renders(), 1u);
  ASSERT_TRUE(ask(2));
  ASSERT_TRUE(ask(1, blurred(0.03)));
  EXPECT_EQ(shared.renders(), 3u);
  ASSERT_TRUE(ask(3));  // the fourth key: revision 1 at 0.02 is gone
  ASSERT_TRUE(ask(1));
  EXPECT_EQ(shared.renders(), 5u);
  // A stored look raises the generation, and every key misses.
  const testsupport::TemporaryFolder made("vorlantic-pictures");
  const auto& folder = made.path();
  std::ofstream(folder / "a.cube")
      << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  (void)looks.cube((folder / "a.cube").string());
  looks.waitUntilIdle();
  ASSERT_TRUE(ask(1));
  EXPECT_EQ(shared.renders(), 6u);
}

TEST_F(SharedTest, ASizeChangeDropsEntriesAndFractionalSizesRound) {
  ASSERT_TRUE(ask(1));
  const PixelBuffer small = picturetesting::solid(16, 9, {20, 200, 90, 255});
  const Image smaller = Image::buffer(small);
  ASSERT_TRUE(ask(2, blurred(), Asker::interface, &smaller));
  ASSERT_TRUE(ask(1));  // dropped with the old pool
  EXPECT_EQ(shared.renders(), 3u);
  const Image narrow = Image::buffer(card).cropped(ImageRect::make(0, 0, 31.6, 18));
  const auto answer = ask(4, blurred(), Asker::interface, &narrow);
  ASSERT_TRUE(answer);
  const ImageNode* node = answer->node();
  while (node->kind != ImageNodeKind::buffer) node = node->inputs[0].node();
  EXPECT_EQ(node->buffer.width(), 32);
}

TEST_F(SharedTest, IdleInputsAreSweptAndUnusablePicturesAnswerNone) {
  ASSERT_TRUE(ask(1));
  EXPECT_EQ(shared.inputCount(), 1u);
  clock += 2'000'000'000;
  const Uuid other = Uuid::random();
  ASSERT_TRUE(shared.picture(picture, {other, 1}, blurred(), Asker::interface));
  EXPECT_EQ(shared.inputCount(), 1u);  // the camera went
  const Image everywhere = Image::colour(ImageColour::white());
  EXPECT_FALSE(ask(1, blurred(), Asker::interface, &everywhere));
  SharedInputPictures none(false);
  EXPECT_FALSE(none.picture(picture, {camera, 1}, blurred(), Asker::interface));
}

TEST_F(SharedTest, StagesAskWithAFrameAndShareTheResult) {
  InputColorGradingStage monitor(Asker::interface, &looks);
  InputColorGradingStage multiview(Asker::interface, &looks);
  const LiveVideoFrameIdentity frame{camera, 7};
  const Image a = monitor.graded(picture, blurred(), frame, shared);
  const Image b = multiview.graded(picture, blurred(), frame, shared);
  EXPECT_EQ(bufferOf(a), bufferOf(b));
  EXPECT_EQ(shared.renders(), 1u);
}

}  // namespace
}  // namespace vorlantic::shared_input_pictures_test

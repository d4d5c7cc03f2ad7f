#include "video/program/program_compositor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/queue_cpu_time.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/uuid.h"
#include "video/picture/input_color_transform.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::samePixels;
using picturetesting::solid;
using E = ProgramCompositorError;

class CompositorTest : public ::testing::Test {
 protected:
  CompositorTest() {
    settings.width = 32;
    settings.height = 18;
  }
  static PixelBuffer canvas() { return *PixelBuffer::make(32, 18); }
  static ProgramCompositeLayer layer(LiveVideoFrameSurface surface, double opacity = 1) {
    return {std::move(surface),
            VideoPresentationMode::fit,
            opacity,
            InputTransform{},
            std::nullopt,
            std::nullopt,
            std::nullopt};
  }

  VideoSettings settings;
  ProgramCompositor compositor;
  PixelBuffer red = solid(32, 18, {0, 0, 255, 255});
  PixelBuffer blue = solid(32, 18, {255, 0, 0, 255});
};

template <class Case>
void expectError(const std::function<void()>& run, const Case& expected) {
  try {
    run();
    ADD_FAILURE() << "no error";
  } catch (const ProgramCompositorError& error) {
    EXPECT_EQ(error.value(), E::Case(expected));
  }
}

TEST_F(CompositorTest, CrossfadeClampsItsProgressAndExactAtTheEnds) {
  PixelBuffer out = canvas();
  compositor.crossfade(red, blue, -0.5, out);
  EXPECT_TRUE(samePixels(out, red));
  compositor.crossfade(red, blue, 1.7, out);
  EXPECT_TRUE(samePixels(out, blue));
  compositor.crossfade(red, blue, std::numeric_limits<double>::quiet_NaN(), out);
  EXPECT_TRUE(samePixels(out, red));
  compositor.crossfade(red, blue, 0.5, out);
  EXPECT_EQ(pixel(out, 4, 4), (Bgra{128, 0, 128, 255}));
  expectError([&] { compositor.crossfade(red, blue, 0.5, red); }, E::IncompatibleCanvases{});
  PixelBuffer small = *PixelBuffer::make(8, 8);
  expectError([&] { compositor.crossfade(red, blue, 0.5, small); }, E::IncompatibleCanvases{});
}

TEST_F(CompositorTest, CompositesLayersWithTheirOpacity) {
  PixelBuffer out = solid(32, 18, {1, 2, 3, 4}, false);
  compositor.renderComposite({}, settings, out);
  EXPECT_EQ(pixel(out, 0, 0), (Bgra{0, 0, 0, 0}));  // an empty composite is transparent
  const ProgramCompositeLayer layers[] = {layer(LiveVideoFrameSurface::pixelBuffer(red), 0.5),
                                          layer(LiveVideoFrameSurface::pixelBuffer(blue), 0)};
  compositor.renderComposite(layers, settings, out);
  EXPECT_EQ(pixel(out, 10, 10), (Bgra{0, 0, 128, 128}));
  expectError(
      [&] {
        PixelBuffer wrong = *PixelBuffer::make(16, 9);
        compositor.renderComposite(layers, settings, wrong);
      },
      E::IncompatibleCanvases{});
}

TEST_F(CompositorTest, LayersGoOverTheBaseAndTheProgramPictureOverBlack) {
  PixelBuffer out = canvas();
  const PixelBuffer clearRed = solid(32, 18, {0, 0, 100, 100}, false);
  const ProgramCompositeLayer layers[] = {layer(LiveVideoFrameSurface::pixelBuffer(clearRed))};
  compositor.renderLayers(layers, blue, settings, out);
  EXPECT_EQ(pixel(out, 3, 3), (Bgra{155, 0, 100, 255}));
  expectError([&] { compositor.renderLayers(layers, out, settings, out); },
              E::IncompatibleCanvases{});
  // A transparent Program picture shows black.
  const PixelBuffer transparent = *PixelBuffer::make(32, 18);
  compositor.renderProgramPicture(transparent, InputColorAdjustment{}, settings, out);
  EXPECT_EQ(pixel(out, 31, 17), (Bgra{0, 0, 0, 255}));
}

TEST_F(CompositorTest, StillsAreConvertedToBT709OnceAndTheCacheRuleSeesOnlyStills) {
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 128);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  const auto still = StillImage::make(4, 4, rgba);
  ASSERT_TRUE(still);
  const Image image = compositor.sourceImage(LiveVideoFrameSurface::image(still));
  RenderContext context;
  PixelBuffer out = *PixelBuffer::make(4, 4);
  context.render(image, out);
  const double linear = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4);
  const int expected = static_cast<int>(std::lround(InputColorTransform::encode(linear) * 255));
  EXPECT_EQ(pixel(out, 1, 1), (Bgra{expected, expected, expected, 255}));
  // The same still again is the same converted buffer.
  EXPECT_EQ(compositor.sourceImage(LiveVideoFrameSurface::image(still)).node()->buffer,
            image.node()->buffer);

  ProgramSourceCachePolicy policy;
  const LiveVideoFrameSurface stills[] = {LiveVideoFrameSurface::image(still)};
  const LiveVideoFrameSurface buffers[] = {LiveVideoFrameSurface::pixelBuffer(red)};
  EXPECT_TRUE(policy.evictsAfterRendering(stills));
  EXPECT_FALSE(policy.evictsAfterRendering(stills));
  EXPECT_FALSE(policy.evictsAfterRendering(buffers));
  EXPECT_TRUE(policy.evictsAfterRendering(stills));  // the earlier still was forgotten
  expectError([&] { compositor.sourceImage(LiveVideoFrameSurface::pixelBuffer(PixelBuffer())); },
              E::SurfaceConversionFailed{});
}

TEST_F(CompositorTest, FramesQueueTheirPassesAndAreWaitedForOnce) {
  PixelBuffer a = canvas(), b = canvas();
  compositor.beginFrame();
  compositor.copy(red, a);
  compositor.crossfade(a, blue, 1, b);
  ProgramPassFrame frame = compositor.endFrame(42);
  EXPECT_EQ(frame.passCount(), 2u);
  EXPECT_EQ(frame.encodeStartedUptime(), 42u);
  frame.waitUntilCompleted();
  EXPECT_TRUE(samePixels(a, red));
  EXPECT_TRUE(samePixels(b, blue));
  EXPECT_TRUE(frame.passesEndUptime().has_value());

  compositor.beginFrame();
  ProgramPassFrame empty = compositor.endFrame(0);
  EXPECT_FALSE(empty.passesEndUptime());
  empty.waitUntilCompleted();
  EXPECT_FALSE(ProgramPassFrame().passesEndUptime());
}

TEST_F(CompositorTest, AFrameOfPassesAllocatesNothingOnceWarm) {
  PixelBuffer a = canvas(), b = canvas(), c = canvas();
  InputTransform pip;
  pip.width = 0.4;
  pip.height = 0.4;
  pip.shape = InputFrameShape{0.3, 0.05, "#FFFFFF"};
  ProgramCompositeLayer layers[] = {layer(LiveVideoFrameSurface::pixelBuffer(blue), 0.8)};
  layers[0].transform = pip;
  const auto frame = [&](int i) {
    compositor.beginFrame();
    compositor.crossfade(red, blue, (i % 10) / 10.0, a);
    compositor.renderLayers(layers, a, settings, b);
    compositor.crossfade(b, red, 0.5, c);
    compositor.endFrame(0).waitUntilCompleted();
  };
  for (int i = 0; i < 20; ++i) frame(i);
  AllocationCounter counter;
  for (int i = 0; i < 200; ++i) frame(i);
  EXPECT_EQ(counter.allocations(), 0u);
}

// A still's conversion as the rule has it, pixel by pixel: RGBA to BGRA, and sRGB to
// BT.709 through straight (unpremultiplied) values.
std::vector<std::uint8_t> convertedByTheRule(const StillImage& still) {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    table[static_cast<std::size_t>(i)] =
        static_cast<float>(InputColorTransform::encode(linear) * 255.0);
  }
  const auto round = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
  };
  const bool fromSRGB = still.colorTags.transfer == PixelColorTags::sRGB().transfer;
  std::vector<std::uint8_t> out(still.pixels.size());
  for (std::size_t i = 0; i < still.pixels.size(); i += 4) {
    const std::uint8_t* in = &still.pixels[i];
    const std::uint8_t a = in[3];
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t v = in[2 - k];
      if (!fromSRGB) {
        out[i + static_cast<std::size_t>(k)] = v;
      } else if (a != 0) {
        const int straight = std::min(255, static_cast<int>(v * 255.0f / a + 0.5f));
        out[i + static_cast<std::size_t>(k)] =
            round(table[static_cast<std::size_t>(straight)] * (a / 255.0f));
      }
    }
    out[i + 3] = a;
  }
  return out;
}

TEST_F(CompositorTest, ALargeStillConvertsBandByBandExactlyAsPixelByPixel) {
  for (const PixelColorTags tags : {PixelColorTags::sRGB(), PixelColorTags::bt709()}) {
    for (const bool opaque : {true, false}) {
      constexpr int width = 1921, height = 1083;  // bands of uneven height
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
      std::uint32_t seed = 12345;
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const auto a = static_cast<std::uint8_t>(opaque                  ? 255
                                                 : (seed >> 24) % 4 == 0 ? 0
                                                                         : seed >> 24);
        // Premultiplied: no colour above its alpha.
        for (int k = 0; k < 3; ++k)
          rgba[i + static_cast<std::size_t>(k)] =
              static_cast<std::uint8_t>((seed >> (8 * k)) % (a + 1u));
        rgba[i + 3] = a;
      }
      const auto still = StillImage::make(width, height, rgba, tags);
      ASSERT_TRUE(still);
      const Image converted = compositor.sourceImage(LiveVideoFrameSurface::image(still));
      // On the calling thread, as a still's maker prepares it ahead of a cut.
      const std::optional<PixelBuffer> prepared = ProgramCompositor::canvasPicture(*still, nullptr);
      ASSERT_TRUE(prepared);
      const std::vector<std::uint8_t> expected = convertedByTheRule(*still);
      for (const PixelBuffer* out : {&converted.node()->buffer, &*prepared}) {
        int differing = 0;
        for (int r = 0; r < height; ++r)
          differing += std::memcmp(out->row(r), &expected[static_cast<std::size_t>(r) * width * 4],
                                   static_cast<std::size_t>(width) * 4) != 0;
        EXPECT_EQ(differing, 0) << (opaque ? "opaque" : "translucent");
        EXPECT_EQ(out->isOpaque(), opaque);
      }
    }
  }
}

// The compositor's pass thread, found by its name.
std::optional<int> passThread() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "program-passes") return std::atoi(entry.path().filename().c_str());
  }
  return std::nullopt;
}

// The time a thread has run, from the scheduler's own count.
std::uint64_t runNanoseconds(int thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
  std::uint64_t ran = 0;
  stat >> ran;
  return ran;
}

TEST_F(CompositorTest, PassesCountForTheQueueThatFramedThem) {
  const std::string label = "fi.quolbaxen.Vorlantic.compositor-test." + Uuid::random().string();
  SerialQueue queue(label);
  const PixelBuffer bigRed = solid(1280, 720, {0, 0, 255, 255});
  const PixelBuffer bigBlue = solid(1280, 720, {255, 0, 0, 255});
  PixelBuffer a = *PixelBuffer::make(1280, 720), b = *PixelBuffer::make(1280, 720);
  const auto frames = [&] {
    queue.sync([&] {
      for (int i = 0; i < 10; ++i) {
        compositor.beginFrame();
        compositor.crossfade(bigRed, bigBlue, 0.5, a);
        compositor.crossfade(a, bigRed, 0.3, b);
        compositor.endFrame(0).waitUntilCompleted();
      }
    });
  };
  frames();
  const std::optional<int> thread = passThread();
  ASSERT_TRUE(thread.has_value());

  queue_cpu_time::setEnabled(true);
  const auto counted = [&] { return queue_cpu_time::nanosecondsByLabel()[label]; };
  const std::uint64_t countedBefore = counted();
  const std::uint64_t ranBefore = runNanoseconds(*thread);
  frames();
  const std::uint64_t passes = runNanoseconds(*thread) - ranBefore;
  queue.sync([] {});
  queue_cpu_time::setEnabled(false);
  EXPECT_GE(counted() - countedBefore, passes * 9 / 10);
}

TEST(FrozenFrameSnapshot, KeepsStillsAndCopiesBuffers) {
  const auto still = StillImage::make(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(FrozenFrameSnapshot::make(LiveVideoFrameSurface::image(still)), still);
  const PixelBuffer buffer = solid(3, 2, {10, 20, 30, 255});
  const auto made = FrozenFrameSnapshot::make(LiveVideoFrameSurface::pixelBuffer(buffer));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width, 3);
  EXPECT_EQ(made->height, 2);
  EXPECT_EQ(made->pixels[0], 30);  // RGBA
  EXPECT_EQ(made->colorTags, PixelColorTags::bt709());
  EXPECT_FALSE(FrozenFrameSnapshot::make(LiveVideoFrameSurface::pixelBuffer(PixelBuffer())));
}

TEST(ProgramCompositorError, DescriptionsReadAsSpecified) {
  struct Case {
    E::Case value;
    const char* text;
  };
  const Case cases[] = {
      {E::InvalidCanvasSize{0, 1080},
       "The Program canvas must be positive; received 0 \u00D7 1080."},
      {E::CanvasAllocationFailed{1920, 1080},
       "Could not allocate a 1920 \u00D7 1080 Program canvas."},
      {E::CommandFailed{"out of memory"}, "Program rendering failed: out of memory"},
      {E::IncompatibleCanvases{},
       "Program canvases are incompatible in dimensions, pixel format, or usage."},
      {E::SurfaceConversionFailed{},
       "The Program compositor could not use the supplied live-video surface."},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramCompositorError(c.value).description(), c.text);
  EXPECT_EQ(ProgramCompositorError(E::InvalidCanvasSize{0, 1080}),
            ProgramCompositorError(E::InvalidCanvasSize{0, 1080}));
}

}  // namespace
}  // namespace vorlantic

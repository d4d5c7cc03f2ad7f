#include "video/program/program_render_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/allocation_counter.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::program_render_worker_test {
namespace {

using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::solid;
using E = ProgramCompositorError;

constexpr int W = 16, H = 8;

bool near(Bgra a, Bgra b) {
  return std::abs(a.b - b.b) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.r - b.r) <= 1 &&
         std::abs(a.a - b.a) <= 1;
}

MediaTimestamp ms(std::int64_t value) { return MediaTimestamp(1'000'000'000 + value * 1'000'000); }

class RenderWorkerTest : public ::testing::Test {
 protected:
  RenderWorkerTest() : worker(std::make_unique<ProgramCompositor>()) {
    settings.width = W;
    settings.height = H;
    settings.frameRate = {50, 1};
  }

  ProgramRenderRequest request(const SwitcherRuntimeState& state, MediaTimestamp at) {
    ProgramRenderRequest r;
    r.state = state;
    r.settings = settings;
    r.timestamp = at;
    r.duration = MediaDuration(20'000'000);
    r.sequenceNumber = ++sequence;
    for (const auto& [id, buffer] : pictures) {
      r.surfacesByInputID.emplace_back(id, LiveVideoFrameSurface::pixelBuffer(buffer));
      r.revisionsByInputID.emplace_back(id, 1);
    }
    return r;
  }

  ProgramRenderOutput encode(const ProgramRenderRequest& r) {
    ProgramRenderOutput output = worker.encode(r);
    output.passFrame->waitUntilCompleted();
    return output;
  }

  Bgra centre(const SwitcherRuntimeState& state, MediaTimestamp at) {
    return pixel(encode(request(state, at)).texture, W / 2, H / 2);
  }

  static SwitcherRuntimeState fade(Uuid from, Uuid to, SwitcherTransition::Style style,
                                   MediaTimestamp startedAt, Uuid id = Uuid::random()) {
    SwitcherRuntimeState state;
    state.programInputID = from;
    SwitcherTransition t;
    t.id = id;
    t.targetInputID = to;
    t.returnPreviewInputID = from;
    t.pacing = SwitcherTransition::Automatic{startedAt, MediaDuration(1'000'000'000)};
    t.style = style;
    state.transition = t;
    return state;
  }

  VideoSettings settings;
  ProgramRenderWorker worker;
  std::uint64_t sequence = 0;
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
  std::vector<std::pair<Uuid, PixelBuffer>> pictures = {{a, solid(W, H, {0, 0, 255, 255})},
                                                        {b, solid(W, H, {255, 0, 0, 255})}};
  const Bgra red{0, 0, 255, 255}, blue{255, 0, 0, 255}, black{0, 0, 0, 255};
};

TEST_F(RenderWorkerTest, NoInputIsBlackWithTheUnassignedSource) {
  const ProgramRenderOutput output = encode(request(SwitcherRuntimeState{}, ms(0)));
  EXPECT_EQ(output.sourceID.string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(pixel(output.texture, 0, 0), black);
  EXPECT_FALSE(output.cleanTexture);
  EXPECT_EQ(output.sequenceNumber, 1u);
}

TEST_F(RenderWorkerTest, ProgramInputAloneAndAnInputWithoutPictureIsBlack) {
  SwitcherRuntimeState state;
  state.programInputID = a;
  const ProgramRenderOutput output = encode(request(state, ms(0)));
  EXPECT_EQ(output.sourceID, a);
  EXPECT_EQ(pixel(output.texture, 3, 3), red);
  state.programInputID = c;
  EXPECT_EQ(centre(state, ms(20)), black);
}

TEST_F(RenderWorkerTest, FadeAtAndAroundItsEnds) {
  const auto state = fade(a, b, SwitcherTransition::Style::crossfade, ms(0));
  const struct {
    std::int64_t at;
    Bgra expected;
  } cases[] = {{-20, red}, {0, red}, {250, {64, 0, 191, 255}}, {1000, blue}, {1500, blue}};
  for (const auto& c : cases)
    EXPECT_TRUE(near(centre(state, ms(c.at)), c.expected)) << c.at << " ms";
  EXPECT_EQ(encode(request(state, ms(100))).sourceID, b);
}

TEST_F(RenderWorkerTest, DipThroughBlackDrawsTheIncomingInputFromTheMiddle) {
  const auto state = fade(a, b, SwitcherTransition::Style::dipToBlack, ms(0));
  EXPECT_TRUE(near(centre(state, ms(250)), {0, 0, 128, 255}));
  EXPECT_TRUE(near(centre(state, ms(500)), black));
  EXPECT_TRUE(near(centre(state, ms(750)), {128, 0, 0, 255}));
  // Before the middle the target canvas is untouched: it still holds nothing drawn.
  ProgramRenderWorker fresh(std::make_unique<ProgramCompositor>());
  std::swap(worker, fresh);
  centre(state, ms(250));
  EXPECT_EQ(pixel(worker.resources()->target, 0, 0).a, 0);
  centre(state, ms(600));
  EXPECT_EQ(pixel(worker.resources()->target, 0, 0), blue);
}

TEST_F(RenderWorkerTest, ASecondFadeFadesFromTheFrozenMix) {
  const auto first = fade(a, b, SwitcherTransition::Style::crossfade, ms(0));
  const Bgra mix = centre(first, ms(500));
  SwitcherRuntimeState second = first;
  second.transition->id = Uuid::random();
  second.transition->targetInputID = c;
  second.transition->usesOutgoingSnapshot = true;
  second.transition->pacing = SwitcherTransition::Manual{0};
  pictures.push_back({c, solid(W, H, {0, 255, 0, 255})});
  EXPECT_EQ(centre(second, ms(520)), mix);
  // The live inputs change; the frozen outgoing picture does not.
  pictures[0].second = solid(W, H, {0, 0, 0, 255});
  pictures[1].second = solid(W, H, {0, 0, 0, 255});
  EXPECT_EQ(centre(second, ms(540)), mix);
  second.transition->pacing = SwitcherTransition::Manual{0.5};
  EXPECT_TRUE(near(centre(second, ms(560)), {mix.b / 2, 128, mix.r / 2, 255}));
}

TEST_F(RenderWorkerTest, HeldTBarMixesTheLiveInputs) {
  auto state = fade(a, b, SwitcherTransition::Style::crossfade, ms(0));
  state.transition->pacing = SwitcherTransition::Manual{0.3};
  EXPECT_TRUE(near(centre(state, ms(0)), {77, 0, 179, 255}));
  pictures[0].second = solid(W, H, {0, 255, 0, 255});
  EXPECT_TRUE(near(centre(state, ms(20)), {77, 179, 0, 255}));
}

TEST_F(RenderWorkerTest, FadeToBlackLeavesTheCleanPictureAlone) {
  SwitcherRuntimeState state;
  state.programInputID = a;
  state.blackout = SwitcherBlackout{ms(0), MediaDuration(1'000'000'000), 1, 0};
  auto r = request(state, ms(600));
  r.wantsCleanPicture = true;
  ProgramOverlayLayer overlay;
  overlay.surface = LiveVideoFrameSurface::pixelBuffer(solid(W, H, {0, 255, 0, 255}));
  overlay.transform.width = overlay.transform.height = 1;
  r.overlayLayers.push_back(overlay);
  ProgramRenderOutput output = encode(r);
  EXPECT_TRUE(near(pixel(output.texture, 8, 4), {0, 102, 0, 255}));
  ASSERT_TRUE(output.cleanTexture);
  EXPECT_EQ(pixel(*output.cleanTexture, 8, 4), red);
  r.timestamp = ms(1000);
  output = encode(r);
  EXPECT_EQ(pixel(output.texture, 8, 4), black);
  EXPECT_EQ(pixel(*output.cleanTexture, 8, 4), red);
}

TEST_F(RenderWorkerTest, OverlaysByPriorityThenInputOrder) {
  SwitcherRuntimeState state;
  state.programInputID = a;
  const auto overlay = [](Bgra colour, std::int64_t priority, std::int64_t order) {
    ProgramOverlayLayer layer;
    layer.surface = LiveVideoFrameSurface::pixelBuffer(solid(W, H, colour));
    layer.priority.value = priority;
    layer.inputOrder = order;
    return layer;
  };
  const Bgra green{0, 255, 0, 255}, white{255, 255, 255, 255};
  auto r = request(state, ms(0));
  r.overlayLayers = {overlay(green, 1, 3), overlay(white, 1, 2)};
  EXPECT_EQ(pixel(encode(r).texture, 8, 4), green);
  r.overlayLayers = {overlay(white, 2, 0), overlay(green, 1, 5)};
  EXPECT_EQ(pixel(encode(r).texture, 8, 4), white);
}

TEST_F(RenderWorkerTest, CanvasSizeChangeReseedsAndFrameRateChangeKeepsResources) {
  const auto state = fade(a, b, SwitcherTransition::Style::crossfade, ms(0));
  SwitcherRuntimeState snapshot = state;
  snapshot.transition->usesOutgoingSnapshot = true;
  centre(snapshot, ms(100));
  RenderResources* first = worker.resources();
  settings.frameRate = {30000, 1001};
  centre(snapshot, ms(120));
  EXPECT_EQ(worker.resources(), first);
  EXPECT_EQ(worker.activeTransitionID(), snapshot.transition->id);

  settings.width = 8;
  settings.height = 4;
  pictures = {{a, solid(8, 4, {0, 0, 255, 255})}, {b, solid(8, 4, {255, 0, 0, 255})}};
  const ProgramRenderOutput output = encode(request(snapshot, ms(0)));
  EXPECT_EQ(output.texture.width(), 8);
  EXPECT_EQ(worker.canvasSize(), (std::pair<std::int64_t, std::int64_t>{8, 4}));
  // The snapshot is taken again, from the seed: Program's input fitted to the new size.
  EXPECT_EQ(pixel(worker.resources()->transitionSource, 2, 2), red);
  EXPECT_EQ(pixel(output.texture, 2, 2), red);
}

TEST_F(RenderWorkerTest, InvalidCanvasSize) {
  settings.width = 0;
  try {
    encode(request(SwitcherRuntimeState{}, ms(0)));
    FAIL();
  } catch (const ProgramCompositorError& error) {
    EXPECT_EQ(error.value(), E::Case(E::InvalidCanvasSize{0, H}));
  }
}

TEST_F(RenderWorkerTest, AHeldOutputIsNotDrawnOver) {
  SwitcherRuntimeState state;
  state.programInputID = a;
  const PixelBuffer held = encode(request(state, ms(0))).texture;
  pictures[0].second = solid(W, H, {0, 255, 0, 255});
  for (int i = 1; i <= 10; ++i) encode(request(state, ms(20 * i)));
  EXPECT_EQ(pixel(held, 4, 4), red);
  EXPECT_EQ(worker.resources()->replacedSlotCount(), 1u);
}

TEST_F(RenderWorkerTest, SteadyFramesAllocateNothing) {
  auto state = fade(a, b, SwitcherTransition::Style::crossfade, ms(0));
  state.blackout = SwitcherBlackout{ms(0), MediaDuration(1'000'000'000), 1, 0.5};
  ProgramRenderRequest r = request(state, ms(0));
  r.wantsCleanPicture = true;
  r.programPicture = InputColorAdjustment{};
  ProgramOverlayLayer overlay;
  overlay.surface = LiveVideoFrameSurface::pixelBuffer(solid(W, H, {0, 255, 0, 128}, false));
  for (int i = 0; i < 8; ++i) {
    overlay.priority.value = 8 - i;  // given in reverse, so that sorting has work to do
    r.overlayLayers.push_back(overlay);
  }
  std::optional<ProgramRenderOutput> pending;
  const auto frame = [&](int i) {
    r.timestamp = ms(i % 1000);
    ProgramRenderOutput output = worker.encode(r);
    if (pending) pending->passFrame->waitUntilCompleted();
    pending = std::move(output);
  };
  // A pass thread that falls behind on a busy machine leaves one more frame's buffers in
  // use than an idle one does; the pools grow to that depth once, in the warm-up, by
  // holding three frames at a time.
  for (int round = 0; round < 4; ++round) {
    std::vector<ProgramRenderOutput> held;
    for (int i = 0; i < 3; ++i) {
      r.timestamp = ms(round * 3 + i);
      held.push_back(worker.encode(r));
    }
    for (ProgramRenderOutput& output : held) output.passFrame->waitUntilCompleted();
  }
  for (int i = 0; i < 20; ++i) frame(i);
  AllocationCounter counter;
  for (int i = 0; i < 300; ++i) frame(i);
  EXPECT_EQ(counter.allocations(), 0u);
  pending->passFrame->waitUntilCompleted();
}

// A still prepared by its maker, as an image session's are.
std::shared_ptr<const StillImage> preparedStill(int width, int height, std::uint8_t red) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = red;
    rgba[i + 3] = 255;
  }
  const auto still = StillImage::make(width, height, std::move(rgba));
  std::const_pointer_cast<StillImage>(still)->canvasPicture =
      *ProgramCompositor::canvasPicture(*still, nullptr);
  return still;
}

TEST_F(RenderWorkerTest, ACutToAPreparedStillConvertsAndAllocatesNothingOnItsTick) {
  // Canvas-sized and narrower (fitted, centred), each shown for the first time at its cut.
  std::vector<std::shared_ptr<const StillImage>> stills;
  for (int i = 0; i < 40; ++i)
    stills.push_back(preparedStill(i % 2 ? W : W / 2, H, static_cast<std::uint8_t>(100 + i)));
  const Uuid image = Uuid::random();
  SwitcherRuntimeState toImage;
  toImage.programInputID = image;
  const auto cut = [&](std::size_t i) {
    ProgramRenderRequest r = request(toImage, ms(static_cast<std::int64_t>(i) * 20));
    r.surfacesByInputID.emplace_back(image, LiveVideoFrameSurface::image(stills[i]));
    r.revisionsByInputID.emplace_back(image, 1);
    AllocationCounter counter;
    ProgramRenderOutput output = worker.encode(r);
    const std::uint64_t allocations = counter.allocations();
    output.passFrame->waitUntilCompleted();
    return std::pair(allocations, output.texture);
  };
  for (std::size_t i = 0; i < 4; ++i) cut(i);
  for (std::size_t i = 4; i < stills.size(); ++i) {
    const auto [allocations, texture] = cut(i);
    EXPECT_EQ(allocations, 0u) << "cut " << i;
    // The prepared picture is what Program shows: BT.709 of the still's sRGB red.
    EXPECT_EQ(pixel(texture, W / 2, H / 2), pixel(stills[i]->canvasPicture, 2, 2)) << i;
  }
}

TEST_F(RenderWorkerTest, AStillConvertedAtItsCutIsNotConvertedAgainAtTheNextTick) {
  // Not prepared: the cut converts it, and the cache rule that drops older stills after a
  // new one is drawn keeps it.
  std::vector<std::shared_ptr<const StillImage>> stills;
  for (int i = 0; i < 12; ++i) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4, 255);
    stills.push_back(StillImage::make(W, H, std::move(rgba)));
  }
  const Uuid image = Uuid::random();
  SwitcherRuntimeState toImage;
  toImage.programInputID = image;
  const auto tick = [&](std::size_t i) {
    ProgramRenderRequest r = request(toImage, ms(static_cast<std::int64_t>(sequence) * 20));
    r.surfacesByInputID.emplace_back(image, LiveVideoFrameSurface::image(stills[i]));
    r.revisionsByInputID.emplace_back(image, 1);
    AllocationCounter counter;
    ProgramRenderOutput output = worker.encode(r);
    const std::uint64_t allocations = counter.allocations();
    output.passFrame->waitUntilCompleted();
    return allocations;
  };
  for (std::size_t i = 0; i < 4; ++i) tick(i), tick(i);
  for (std::size_t i = 4; i < stills.size(); ++i) {
    EXPECT_GT(tick(i), 0u) << "the cut " << i << " converts";
    EXPECT_EQ(tick(i), 0u) << "the tick after cut " << i;
  }
}

}  // namespace
}  // namespace vorlantic::program_render_worker_test

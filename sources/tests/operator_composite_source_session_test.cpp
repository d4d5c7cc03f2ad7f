#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "platform/media_host_clock.h"
#include "platform/testing/virtual_time.h"
#include "sources/composite/operator_composite_source_session.h"
#include "video/hub/live_video_frame_store.h"
#include "video/image/pixel_buffer.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using State = OperatorSourceLifecycleState;

// A composite of two image layers over the real hub, on virtual time.
struct CompositeFixture : ::testing::Test {
  VirtualTimeEnvironment time;
  Uuid compositeID = Uuid::random();
  Uuid leftID = Uuid::random();
  Uuid rightID = Uuid::random();
  Uuid layerID = Uuid::random();
  Show show = makeShow();
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<CompositeRenderConfigurationStore> store =
      std::make_shared<CompositeRenderConfigurationStore>(show);
  std::mutex lock;
  std::vector<State> states;
  std::shared_ptr<OperatorCompositeSourceSession> session;
  std::uint64_t sequence = 0;

  Show makeShow() {
    Show s = Show::new_(Uuid::random());
    s.video.width = 64;
    s.video.height = 36;
    s.video.frameRate = {50, 1};
    ShowInput left, right, composite;
    left.id = leftID;
    left.name = "Left";
    left.source = ImageInputSettings{};
    right.id = rightID;
    right.name = "Right";
    right.source = ImageInputSettings{};
    CompositeInputSettings layers;
    layers.layers = {CompositeLayer{layerID, leftID, true, std::nullopt, 1, std::nullopt},
                     CompositeLayer{Uuid::random(), rightID, true, std::nullopt, 1, std::nullopt}};
    composite.id = compositeID;
    composite.name = "Side by side";
    composite.source = layers;
    s.inputs = {left, right, composite};
    return s;
  }

  void publishPicture(const Uuid& input) {
    auto buffer = PixelBuffer::make(64, 36);
    ASSERT_TRUE(buffer);
    TimestampedMediaSampleDescriptor descriptor;
    descriptor.sourceID = input;
    descriptor.streamKind = MediaStreamKind::video;
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
    descriptor.timing.sequenceNumber = sequence++;
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(*buffer)), false);
  }

  void start() {
    session = OperatorCompositeSourceSession::make({compositeID, hub, store,
                                                    [this](const State& state) {
                                                      std::lock_guard guard(lock);
                                                      states.push_back(state);
                                                    },
                                                    nullptr});
    session->start();
    time.runUntilIdle();
  }

  // The sequence number of the composite's picture in the hub, none without one.
  std::optional<std::uint64_t> published() {
    const auto frame = hub->latestFrame(compositeID);
    if (!frame) return std::nullopt;
    return frame->descriptor.timing.sequenceNumber;
  }
  std::vector<State> reported() {
    std::lock_guard guard(lock);
    return states;
  }

  ~CompositeFixture() override {
    if (session) session->stop();
    time.runUntilIdle();
    session.reset();
  }
};

TEST_F(CompositeFixture, PublishesOnlyWhenALayerOrASettingChanged) {
  publishPicture(leftID);
  publishPicture(rightID);
  start();
  EXPECT_EQ(reported(), (std::vector<State>{State::starting(), State::running()}));
  EXPECT_EQ(session->tickIntervalNanoseconds(), 20'000'000);
  ASSERT_EQ(published(), 0u);
  time.fastForwardBy(100ms);  // five ticks, nothing new
  EXPECT_EQ(published(), 0u);
  publishPicture(rightID);
  time.fastForwardBy(20ms);
  EXPECT_EQ(published(), 1u);
  time.fastForwardBy(60ms);
  EXPECT_EQ(published(), 1u);
  // A setting that changes the drawing: one new picture.
  auto settings = *show.inputs[2].source.as<CompositeInputSettings>();
  settings.layers[0].opacity = 0.99;
  show.inputs[2].source = settings;
  store->update(show);
  time.fastForwardBy(40ms);
  EXPECT_EQ(published(), 2u);
}

TEST_F(CompositeFixture, AGlidePublishesEveryTickForItsLengthThenStops) {
  publishPicture(leftID);
  publishPicture(rightID);
  start();
  InputTransform to = InputTransform::default_();
  to.width = 0.5;
  ASSERT_TRUE(store->glide(FramingGlide::Target{compositeID, layerID}, to, 500,
                           MediaHostClock::currentTimestamp()));
  const std::uint64_t before = *published();
  time.fastForwardBy(500ms);
  const std::uint64_t during = *published() - before;
  // A picture on (nearly) every one of the 25 ticks of the glide.
  EXPECT_GE(during, 24u);
  EXPECT_LE(during, 26u);
  time.fastForwardBy(40ms);  // the glide's last tick draws its destination
  const std::uint64_t after = *published();
  time.fastForwardBy(200ms);
  EXPECT_EQ(*published(), after);
}

TEST_F(CompositeFixture, AChangedFrameRateChangesTheTickWithoutARestart) {
  publishPicture(leftID);
  start();
  show.video.frameRate = {25, 1};
  store->update(show);
  time.fastForwardBy(20ms);
  EXPECT_EQ(session->tickIntervalNanoseconds(), 40'000'000);
  // Now a picture every 40 ms: a new layer picture waits for the next tick.
  const std::uint64_t before = *published();
  publishPicture(leftID);
  time.fastForwardBy(41ms);
  EXPECT_EQ(*published(), before + 1);
  EXPECT_EQ(reported(), (std::vector<State>{State::starting(), State::running()}));
}

TEST_F(CompositeFixture, AnInputThatIsNoLongerACompositeGoesOfflineAndWithdrawsItsPicture) {
  struct Case {
    const char* what;
    std::function<void(Show&)> change;
  };
  for (const Case& c : std::vector<Case>{
           {"deleted", [](Show& s) { s.inputs.pop_back(); }},
           {"another kind", [](Show& s) { s.inputs.back().source = ImageInputSettings{}; }},
       }) {
    SCOPED_TRACE(c.what);
    show = makeShow();
    store->update(show);
    {
      std::lock_guard guard(lock);
      states.clear();
    }
    publishPicture(leftID);
    start();
    ASSERT_TRUE(published());
    c.change(show);
    store->update(show);
    time.fastForwardBy(100ms);
    EXPECT_EQ(reported().back(),
              State::offline("The configured source is no longer a Composite input."));
    EXPECT_EQ(reported().size(), 3u);  // starting, running, offline; no more ticks
    EXPECT_FALSE(published());
    session.reset();
  }
}

TEST_F(CompositeFixture, HiddenLayersDrawOneEmptyPictureThenNothing) {
  auto settings = *show.inputs[2].source.as<CompositeInputSettings>();
  for (auto& layer : settings.layers) layer.isVisible = false;
  show.inputs[2].source = settings;
  store->update(show);
  publishPicture(leftID);
  start();
  EXPECT_EQ(published(), 0u);
  publishPicture(leftID);  // hidden: changes nothing
  time.fastForwardBy(100ms);
  EXPECT_EQ(published(), 0u);
}

TEST_F(CompositeFixture, AnExhaustedPoolDropsTicksAndCountsThem) {
  publishPicture(leftID);
  start();
  // Readers keep every composite picture: eight are drawn, then none can be.
  std::vector<LiveVideoFrame> held;
  held.push_back(*hub->latestFrame(compositeID));
  for (int i = 0; i < 12; ++i) {
    publishPicture(leftID);
    time.fastForwardBy(20ms);
    if (const auto frame = hub->latestFrame(compositeID);
        frame &&
        frame->descriptor.timing.sequenceNumber != held.back().descriptor.timing.sequenceNumber)
      held.push_back(*frame);
  }
  EXPECT_EQ(held.size(), 8u);
  EXPECT_EQ(session->droppedSurfaceCount(), 5u);
  // A reader letting go frees a buffer: the next tick draws again.
  held.erase(held.begin(), held.begin() + 2);
  publishPicture(leftID);
  time.fastForwardBy(20ms);
  EXPECT_EQ(published(), 8u);
  EXPECT_EQ(session->droppedSurfaceCount(), 5u);
  EXPECT_EQ(reported().back(), State::running());
}

// What the process writes on standard error while it lives, where the log writes.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~StandardErrorCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string all;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return all;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

std::size_t linesWith(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(CompositeFixture, TheShortageIsLoggedAtMostOnceAMinuteAndNotInTheFirst) {
  StandardErrorCapture errors;
  publishPicture(leftID);
  start();
  std::vector<LiveVideoFrame> held;
  // Every tick draws until the eight buffers are held, then every tick is dropped.
  for (int i = 0; i < 10; ++i) {
    if (const auto frame = hub->latestFrame(compositeID)) held.push_back(*frame);
    publishPicture(leftID);
    time.fastForwardBy(20ms);
  }
  ASSERT_GT(session->droppedSurfaceCount(), 0u);
  time.fastForwardBy(55s);
  EXPECT_EQ(linesWith(errors.text(), "A Composite dropped"), 0u) << errors.text();
  time.fastForwardBy(6s);  // a minute since the session was made
  const std::string first = errors.text();
  EXPECT_EQ(linesWith(first, "A Composite dropped"), 1u) << first;
  // The total since the session was made, and the composite's id masked.
  EXPECT_EQ(linesWith(first, "because every surface it published was still being read: <private:"),
            1u)
      << first;
  EXPECT_EQ(linesWith(first, compositeID.string()), 0u);
  std::smatch total;
  ASSERT_TRUE(std::regex_search(first, total, std::regex("A Composite dropped (\\d+) frames")));
  // About 50 a second for a minute, all counted.
  EXPECT_GT(std::stoull(total[1].str()), 2500u);
  EXPECT_LE(std::stoull(total[1].str()), session->droppedSurfaceCount());
  time.fastForwardBy(30s);
  EXPECT_EQ(linesWith(errors.text(), "A Composite dropped"), 1u);
  time.fastForwardBy(31s);
  EXPECT_EQ(linesWith(errors.text(), "A Composite dropped"), 2u);
}

TEST(CompositeTickPeriod, IsTheFrameDurationTruncatedAndAtLeastOne) {
  struct Case {
    std::int64_t numerator, denominator, period;
  };
  for (const Case& c : std::vector<Case>{
           {50, 1, 20'000'000},
           {25, 1, 40'000'000},
           {30000, 1001, 33'366'666},
           {0, 1, std::numeric_limits<std::int64_t>::max()},  // never again after the first
           {-25, 1, 1},
           {2'000'000'000, 1, 1}}) {
    EXPECT_EQ(OperatorCompositeSourceSession::tickPeriod(c.numerator, c.denominator), c.period)
        << c.numerator << "/" << c.denominator;
  }
}

}  // namespace
}  // namespace vorlantic

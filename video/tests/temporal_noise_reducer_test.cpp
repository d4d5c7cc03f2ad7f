#include "video/picture/temporal_noise_reducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "video/picture/input_noise_reduction.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::temporal_noise_reducer_test {
namespace {

using Outcome = TemporalNoiseReducer::Outcome;
constexpr std::int64_t ms = 1'000'000;

// An engine whose completions the test holds back when it asks to, and which notes
// every call.
struct Gate {
  std::mutex mutex;
  bool holds = false;
  bool completes = true;
  std::vector<TemporalNoiseEngine::Completion> held;
  std::vector<std::pair<float, bool>> calls;  // strength, discontinuity

  void release() {
    std::vector<TemporalNoiseEngine::Completion> completions;
    {
      std::lock_guard guard(mutex);
      holds = false;
      completions.swap(held);
    }
    for (auto& c : completions) c(true);
  }
};

class GatedEngine final : public TemporalNoiseEngine {
 public:
  GatedEngine(int width, int height, std::shared_ptr<Gate> gate)
      : inner_(makeDefault(width, height)), gate_(std::move(gate)) {}
  int width() const override { return inner_->width(); }
  int height() const override { return inner_->height(); }
  std::optional<PixelBuffer> makeDestination() override { return inner_->makeDestination(); }
  void process(const PixelBuffer& source, const PixelBuffer& previous, PixelBuffer& destination,
               float strength, bool discontinuity, Completion completion) override {
    bool holds = false, completes = true;
    {
      std::lock_guard guard(gate_->mutex);
      gate_->calls.emplace_back(strength, discontinuity);
      holds = gate_->holds;
      completes = gate_->completes;
    }
    inner_->process(source, previous, destination, strength, discontinuity, [](bool) {});
    if (!completes) return;  // never: the reducer gives up waiting
    if (holds) {
      std::lock_guard guard(gate_->mutex);
      gate_->held.push_back(std::move(completion));
      return;
    }
    completion(true);
  }

 private:
  std::unique_ptr<TemporalNoiseEngine> inner_;
  std::shared_ptr<Gate> gate_;
};

struct ReducerTest : ::testing::Test {
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<Outcome> outcomes;
  PixelBuffer picture = picturetesting::solid(16, 8, {40, 80, 120, 255});

  std::shared_ptr<TemporalNoiseReducer> make(
      bool available = true, std::chrono::nanoseconds wait = std::chrono::seconds(30)) {
    auto reducer = TemporalNoiseReducer::make(
        "TEST", available,
        [this](const std::string& line) {
          std::lock_guard guard(mutex);
          lines.push_back(line);
        },
        [g = gate](int w, int h) { return std::make_unique<GatedEngine>(w, h, g); }, wait);
    return reducer;
  }
  void submit(TemporalNoiseReducer& reducer, std::int64_t time,
              const PixelBuffer* which = nullptr) {
    reducer.submit(which ? *which : picture, time,
                   [this](std::optional<PixelBuffer> buffer, Outcome outcome) {
                     std::lock_guard guard(mutex);
                     EXPECT_EQ(buffer.has_value(), outcome == Outcome::filtered);
                     outcomes.push_back(outcome);
                   });
  }
};

TEST_F(ReducerTest, KeepsOrderAndReportsAnUnfilteredRunOnce) {
  auto reducer = make();
  EXPECT_EQ(reducer->filterQueueLabel(), "fi.quolbaxen.Vorlantic.noise-reduction.TEST");
  reducer->setStrength(0.5f);
  submit(*reducer, 0);
  reducer->waitUntilIdle();
  gate->holds = true;
  submit(*reducer, 20 * ms);  // held in the filter
  submit(*reducer, 40 * ms);  // admitted, waiting
  submit(*reducer, 60 * ms);  // a third: passed on unfiltered, after the two
  gate->release();
  reducer->waitUntilIdle();
  gate->release();
  reducer->waitUntilIdle();
  submit(*reducer, 80 * ms);
  reducer->waitUntilIdle();
  EXPECT_EQ(outcomes,
            (std::vector<Outcome>{Outcome::startingHistory, Outcome::filtered, Outcome::filtered,
                                  Outcome::passedUnfiltered, Outcome::filtered}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "noise reduction is letting pictures through unfiltered (the filter is not "
                       "keeping up, or failed)",
                       "noise reduction is filtering every picture again"}));
}

TEST_F(ReducerTest, OffDeliversEveryPictureAsOffAndEndsARunSilently) {
  for (const bool available : {true, false}) {
    outcomes.clear();
    auto reducer = make(available);
    if (!available) reducer->setStrength(1.0f);
    for (int i = 0; i < 3; ++i) submit(*reducer, i * 20 * ms);
    reducer->waitUntilIdle();
    EXPECT_EQ(outcomes, std::vector<Outcome>(3, Outcome::off));
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(ReducerTest, HistoryStartsOverAtGapsSizesAndResets) {
  auto reducer = make();
  reducer->setStrength(0.5f);
  const PixelBuffer other = picturetesting::solid(8, 8, {40, 80, 120, 255});
  struct Step {
    std::int64_t time;
    const PixelBuffer* picture;
    bool resets;
    Outcome outcome;
  };
  const Step steps[] = {
      {0, nullptr, false, Outcome::startingHistory},
      {20 * ms, nullptr, false, Outcome::filtered},
      {20 * ms, nullptr, false, Outcome::startingHistory},   // same time
      {10 * ms, nullptr, false, Outcome::startingHistory},   // earlier
      {261 * ms, nullptr, false, Outcome::startingHistory},  // more than 250 ms later
      {281 * ms, nullptr, false, Outcome::filtered},
      {301 * ms, &other, false, Outcome::startingHistory},  // another size
      {321 * ms, &other, true, Outcome::startingHistory},   // after a reset
      {341 * ms, &other, false, Outcome::filtered},
  };
  std::vector<Outcome> expected;
  for (const Step& step : steps) {
    if (step.resets) reducer->resetHistory();
    submit(*reducer, step.time, step.picture);
    reducer->waitUntilIdle();
    expected.push_back(step.outcome);
  }
  EXPECT_EQ(outcomes, expected);
}

TEST_F(ReducerTest, AStrengthChangeMarksOneDiscontinuity) {
  auto reducer = make();
  reducer->setStrength(0.5f);
  for (int i = 0; i < 2; ++i) submit(*reducer, i * 20 * ms);
  reducer->waitUntilIdle();
  reducer->setStrength(0.8f);
  for (int i = 2; i < 4; ++i) submit(*reducer, i * 20 * ms);
  reducer->waitUntilIdle();
  EXPECT_EQ(gate->calls,
            (std::vector<std::pair<float, bool>>{{0.5f, false}, {0.8f, true}, {0.8f, false}}));
}

TEST_F(ReducerTest, AnEngineThatNeverAnswersPassesThePictureOn) {
  gate->completes = false;
  auto reducer = make(true, std::chrono::milliseconds(1));
  reducer->setStrength(0.5f);
  for (int i = 0; i < 3; ++i) submit(*reducer, i * 20 * ms);
  reducer->waitUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::startingHistory, Outcome::passedUnfiltered,
                                            Outcome::passedUnfiltered}));
  EXPECT_EQ(lines.size(), 1u);
}

// ---- The filter against FFmpeg's noise and moving pictures

double rmsFrom(const PixelBuffer& picture, int value) {
  double sum = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width() * 4; ++x) {
      if (x % 4 == 3) continue;
      const double d = picture.row(y)[x] - value;
      sum += d * d;
    }
  return std::sqrt(sum / (picture.width() * picture.height() * 3));
}

PixelBuffer blended(const PixelBuffer& source, const PixelBuffer& previous, float strength) {
  auto engine = TemporalNoiseEngine::makeDefault(source.width(), source.height());
  PixelBuffer out = *engine->makeDestination();
  bool ok = false;
  engine->process(source, previous, out, strength, false, [&](bool done) { ok = done; });
  EXPECT_TRUE(ok);
  return out;
}

TEST(TemporalNoiseBlend, LowersStaticNoiseByAQuarterAndKeepsAMovingEdge) {
  const auto first =
      picturetesting::ffmpegPicture("color=c=0x808080", 64, 48, "noise=alls=6:all_seed=1");
  const auto second =
      picturetesting::ffmpegPicture("color=c=0x808080", 64, 48, "noise=alls=6:all_seed=2");
  ASSERT_TRUE(first && second);
  const PixelBuffer out = blended(*second, *first, 1);
  const double before = rmsFrom(*second, 128), after = rmsFrom(out, 128);
  EXPECT_GT(before, 2.0);
  EXPECT_LE(after, 0.75 * before) << before << " → " << after;

  const auto was = picturetesting::ffmpegPicture("color=c=black", 64, 48,
                                                 "drawbox=x=20:y=8:w=16:h=32:c=white:t=fill");
  const auto now = picturetesting::ffmpegPicture("color=c=black", 64, 48,
                                                 "drawbox=x=28:y=8:w=16:h=32:c=white:t=fill");
  ASSERT_TRUE(was && now);
  const PixelBuffer moved = blended(*now, *was, 1);
  int worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64 * 4; ++x)
      worst = std::max(worst, std::abs(moved.row(y)[x] - now->row(y)[x]));
  EXPECT_LE(worst, 2);
}

// ---- Routing

ShowInput input(InputSourceSettings source, const std::string& name, double amount, bool on = true,
                bool armed = false) {
  ShowInput i;
  i.id = Uuid::random();
  i.name = name;
  i.source = std::move(source);
  InputVideoEffects e = InputVideoEffects::default_();
  e.noiseReduction.isOn = on;
  e.noiseReduction.amount = amount;
  i.videoEffects = e;
  if (armed) i.isArmedForInputRecording = true;
  return i;
}

struct RouterTest : ::testing::Test {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::shared_ptr<InputNoiseReduction> router =
      InputNoiseReduction::make(true, [this](const std::string& line) {
        std::lock_guard guard(mutex);
        lines.push_back(line);
      });
  PixelBuffer picture = picturetesting::solid(8, 8, {10, 20, 30, 255});
};

TEST_F(RouterTest, KindsAndAmountsDecideTheStrength) {
  struct Case {
    ShowInput input;
    std::optional<float> strength;
    bool reducer;
  };
  const Case cases[] = {
      {input(ImageInputSettings{}, "Still", 0.5), std::nullopt, false},
      {input(UVCInputSettings{}, "Camera", 1.5), 1.0f, true},
      {input(NDIInputSettings{}, "NDI", -0.5), 0.0f, true},
      {input(MediaFileInputSettings{}, "Clip", 0.25), 0.25f, true},
      {input(UVCInputSettings{}, "Off", 0.7, false), std::nullopt, false},
  };
  std::vector<ShowInput> inputs;
  for (const Case& c : cases) inputs.push_back(c.input);
  router->configure(inputs);
  for (const Case& c : cases) {
    const auto reducer = router->reducer(c.input.id);
    EXPECT_EQ(reducer != nullptr, c.reducer) << c.input.name;
    if (reducer) {
      EXPECT_EQ(reducer->strength(), c.strength) << c.input.name;
    }
  }
  EXPECT_EQ(InputNoiseReduction::offer(ImageInputSettings{}, true),
            NoiseReductionOffer::notOffered);
  EXPECT_EQ(InputNoiseReduction::offer(UVCInputSettings{}, false),
            NoiseReductionOffer::unavailableOnThisMac);
}

TEST_F(RouterTest, SwitchingOffKeepsTheReducerAndGoesStraightOn) {
  ShowInput camera = input(UVCInputSettings{}, "Camera", 0.5);
  router->configure({camera});
  const auto reducer = router->reducer(camera.id);
  camera.videoEffects->noiseReduction.isOn = false;
  router->configure({camera});
  EXPECT_EQ(router->reducer(camera.id), reducer);
  EXPECT_EQ(reducer->strength(), std::nullopt);
  bool went = false;
  router->route(camera.id, picture, 0, [&](PixelBuffer b) { went = b == picture; });
  EXPECT_TRUE(went);  // synchronously
}

TEST_F(RouterTest, DiscardedPicturesNeverArriveAndLaterOnesDo) {
  ShowInput camera = input(UVCInputSettings{}, "Camera", 0.5);
  router->configure({camera});
  std::vector<std::int64_t> arrived;
  auto route = [&](std::int64_t t) {
    router->route(camera.id, picture, t, [&, t](PixelBuffer) {
      std::lock_guard guard(mutex);
      arrived.push_back(t);
    });
  };
  route(0);
  route(20 * ms);
  router->discardPending(camera.id);
  route(40 * ms);
  router->reducer(camera.id)->waitUntilIdle();
  router->reducer(camera.id)->waitUntilIdle();
  // The first two may or may not have been delivered before the discard.
  ASSERT_FALSE(arrived.empty());
  EXPECT_EQ(arrived.back(), 40 * ms);
}

TEST_F(RouterTest, ArmedInputsCarryTheCleanPictureExceptMedia) {
  ShowInput camera = input(UVCInputSettings{}, "Camera", 1, true, true);
  ShowInput clip = input(MediaFileInputSettings{}, "Clip", 1, true, true);
  router->configure({camera, clip});
  for (const ShowInput* i : {&camera, &clip}) {
    std::vector<PixelBuffer> out;
    const PixelBuffer second = picturetesting::solid(8, 8, {12, 22, 32, 255});
    for (int k = 0; k < 2; ++k)
      router->route(i->id, k ? second : picture, k * 20 * ms, [&](PixelBuffer b) {
        std::lock_guard guard(mutex);
        out.push_back(std::move(b));
      });
    router->reducer(i->id)->waitUntilIdle();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], picture);  // starting its history: unfiltered
    EXPECT_FALSE(out[1] == second);
    EXPECT_EQ(out[1].hasPictureBeforeNoiseReduction(), i == &camera);
    PixelBuffer filtered = out[1];
    const PixelBuffer clean = InputNoiseReduction::cleanPicture(filtered);
    EXPECT_EQ(clean, i == &camera ? second : out[1]);
    EXPECT_FALSE(out[1].hasPictureBeforeNoiseReduction());
    EXPECT_EQ(InputNoiseReduction::cleanPicture(filtered), out[1]);
  }
}

TEST_F(RouterTest, ARemovedInputsLateLineNamesAnInput) {
  ShowInput camera = input(UVCInputSettings{}, "Camera", 0.5);
  router->configure({camera});
  const auto reducer = router->reducer(camera.id);
  router->configure({});
  EXPECT_EQ(router->reducer(camera.id), nullptr);
  EXPECT_EQ(reducer->strength(), std::nullopt);
  // A reducer still filtering reports after its input left.
  reducer->setStrength(0.5f);
  for (int i = 0; i < 5; ++i)
    reducer->submit(picture, i * 20 * ms, [](std::optional<PixelBuffer>, Outcome) {});
  reducer->waitUntilIdle();
  reducer->waitUntilIdle();
  std::lock_guard guard(mutex);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("An input: ", 0), 0u) << line;
}

}  // namespace
}  // namespace vorlantic::temporal_noise_reducer_test

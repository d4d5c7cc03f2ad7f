#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "audio/engine/loudness/media_loudness_coordinator.h"
#include "audio/loudness/media_loudness_analyzer.h"
#include "audio/tests/media_fixtures.h"
#include "model/input/show_input.h"
#include "platform/main_queue.h"
#include "platform/tests/test_support.h"

namespace vorlantic::audio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Coordinator = MediaLoudnessCoordinator;
using testsupport::makeMedia;
using testsupport::toneSource;

ShowInput mediaInput(std::vector<fs::path> files, bool levels, double target = -16) {
  MediaFileInputSettings media;
  for (const auto& file : files) media.items.push_back({Uuid::random(), file.string()});
  media.normalizesLoudness = levels;
  media.loudnessTargetLUFS = target;
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Media";
  input.source = media;
  return input;
}

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Waits on the main queue for the background measurement, not for time.
bool pumpUntil(const std::function<bool()>& done) {
  return MainQueue::shared().runUntil(done, 60s);
}

// A measurement the test lets finish: each file waits until released (or cancelled).
class GatedMeasure {
 public:
  Coordinator::Measure function() {
    return [this](const fs::path& file,
                  const std::function<bool()>& isCancelled) -> std::optional<LoudnessMeasurement> {
      std::unique_lock lock(mutex_);
      started_.push_back(file.filename().string());
      changed_.notify_all();
      // The predicate turns true without a notification, so it is looked at now and then.
      while (!(released_ > finished_ || isCancelled())) changed_.wait_for(lock, 1ms);
      if (isCancelled()) sawCancel_ = true;
      ++finished_;
      return LoudnessMeasurement{-30, -20};
    };
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  bool waitStarted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return started_.size() >= count; });
  }
  bool sawCancel() {
    std::lock_guard lock(mutex_);
    return sawCancel_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int released_ = 0;
  int finished_ = 0;
  bool sawCancel_ = false;
};

TEST(MediaLoudnessGain, TargetCeilingAndNoIntegratedValue) {
  struct Case {
    LoudnessMeasurement measurement;
    double target;
    double gain;
    bool limited;
  };
  const Case cases[] = {
      {{-30, -20}, -16, 14, false},        {{-30, -10}, -16, 9, true},
      {{std::nullopt, -5}, -16, 0, false}, {{-10, -0.5}, -16, -6, false},
      {{-60, -50}, -16, 44, false},
  };
  for (const auto& c : cases) {
    const auto item = Coordinator::itemLoudness(c.measurement, c.target);
    EXPECT_EQ(item.measurement, c.measurement);
    EXPECT_DOUBLE_EQ(item.gainDecibels, c.gain);
    EXPECT_EQ(item.isPeakLimited, c.limited);
  }
}

class LoudnessCoordinator : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  fs::path show() const { return folder.path() / "Show"; }
  fs::path tone(const std::string& name, double amplitude = 0.1) {
    const fs::path file = show() / "Media" / name;
    EXPECT_TRUE(makeMedia(file, toneSource(amplitude, 1, "11") + " -c:a pcm_s16le"));
    return file;
  }
  fs::path cacheFile() const { return show() / "Vorlantic Cache" / "loudness.json"; }
};

TEST_F(LoudnessCoordinator, MeasuresLevelledFilesAndCachesThem) {
  const fs::path a = tone("a.wav"), silent = tone("silent.wav", 0), off = tone("off.wav");
  std::vector<Coordinator::Gains> gains;
  Coordinator coordinator(show());
  coordinator.setGainsDidChange([&](const Coordinator::Gains& g) { gains.push_back(g); });
  coordinator.update({mediaInput({a, silent}, true, -14), mediaInput({off}, false)}, show());
  EXPECT_TRUE(coordinator.isMeasuring());
  EXPECT_EQ(coordinator.progress().get(), (Coordinator::Progress{0, 2, "a.wav"}));
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  EXPECT_EQ(coordinator.progress().get(), std::nullopt);

  const auto loudness = coordinator.loudnessByPath().get();
  ASSERT_EQ(loudness.size(), 2u);
  const auto& item = loudness.at(a.string());
  ASSERT_TRUE(item.measurement.integratedLUFS);
  EXPECT_NEAR(*item.measurement.integratedLUFS, -20, 0.05);
  EXPECT_NEAR(item.gainDecibels, 6, 0.05);
  EXPECT_FALSE(item.isPeakLimited);
  EXPECT_EQ(loudness.at(silent.string()).gainDecibels, 0);
  ASSERT_FALSE(gains.empty());
  EXPECT_EQ(gains.back().size(), 2u);
  EXPECT_EQ(gains.back().at(a.string()), item.gainDecibels);

  // Cached beside the show, under paths relative to it; silence as -200.
  const auto json = nlohmann::json::parse(readText(cacheFile()));
  const auto silentKey = MediaLoudnessCache::Key::make(silent, show());
  const auto& silentEntry = json.at(MediaLoudnessCache::identifier(*silentKey));
  EXPECT_EQ(silentEntry.at("truePeakDBTP"), -200.0);
  EXPECT_FALSE(silentEntry.contains("integratedLUFS"));
  EXPECT_EQ(json.size(), 2u);
  EXPECT_NE(json.dump().find("Media/a.wav|"), std::string::npos);

  // A second coordinator finds everything in the cache and measures nothing.
  int measured = 0;
  Coordinator again(show(), [&](const fs::path&, const std::function<bool()>&) {
    ++measured;
    return std::optional<LoudnessMeasurement>();
  });
  again.update({mediaInput({a, silent}, true, -14)}, show());
  EXPECT_FALSE(again.isMeasuring());
  EXPECT_EQ(measured, 0);
  const auto cached = again.loudnessByPath().get();
  EXPECT_EQ(cached.at(a.string()), loudness.at(a.string()));
  // Silence comes back as the -200 it is stored as, still without a gain.
  EXPECT_EQ(cached.at(silent.string()),
            (Coordinator::ItemLoudness{{std::nullopt, -200}, 0, false}));
}

TEST_F(LoudnessCoordinator, TheFirstLevellingInputsTargetWins) {
  GatedMeasure gate;
  Coordinator coordinator(show(), gate.function());
  const fs::path a = tone("a.wav");
  gate.release();
  // Listed twice, so measured twice.
  gate.release();
  coordinator.update(
      {mediaInput({a}, false, -30), mediaInput({a}, true, -14), mediaInput({a}, true, -23)},
      show());
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  // -30 LUFS, -20 dBTP measured: -14 asks for +16, the ceiling allows +19.
  EXPECT_EQ(coordinator.loudnessByPath().get().at(a.string()).gainDecibels, 16);

  // Levelling switched off: the file keeps its entry, at the default target.
  coordinator.update({mediaInput({a}, false, -30)}, show());
  EXPECT_EQ(coordinator.loudnessByPath().get().at(a.string()).gainDecibels, 14);
}

TEST_F(LoudnessCoordinator, FilesAddedDuringARunWaitForTheNextUpdate) {
  GatedMeasure gate;
  Coordinator coordinator(show(), gate.function());
  const fs::path a = tone("a.wav"), b = tone("b.wav");
  coordinator.update({mediaInput({a}, true)}, show());
  ASSERT_TRUE(gate.waitStarted(1));
  coordinator.update({mediaInput({a, b}, true)}, show());
  gate.release();
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  EXPECT_EQ(gate.started(), (std::vector<std::string>{"a.wav"}));
  EXPECT_EQ(coordinator.loudnessByPath().get().size(), 1u);

  gate.release();
  coordinator.update({mediaInput({a, b}, true)}, show());
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  EXPECT_EQ(gate.started(), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(coordinator.loudnessByPath().get().size(), 2u);
}

TEST_F(LoudnessCoordinator, StopMidRunWritesTheResultsSoFar) {
  GatedMeasure gate;
  Coordinator coordinator(show(), gate.function());
  const fs::path a = tone("a.wav"), b = tone("b.wav");
  gate.release();
  coordinator.update({mediaInput({a, b}, true)}, show());
  ASSERT_TRUE(pumpUntil([&] { return coordinator.loudnessByPath().get().size() == 1; }));
  ASSERT_TRUE(gate.waitStarted(2));
  EXPECT_EQ(coordinator.progress().get(), (Coordinator::Progress{1, 2, "b.wav"}));

  coordinator.stop();
  EXPECT_EQ(coordinator.progress().get(), std::nullopt);
  EXPECT_FALSE(coordinator.isMeasuring());
  const auto json = nlohmann::json::parse(readText(cacheFile()));
  EXPECT_EQ(json.size(), 1u);

  // The file being measured sees the cancellation, and its result is dropped.
  MainQueue::shared().runUntil([&] { return gate.sawCancel(); }, 60s);
  EXPECT_TRUE(gate.sawCancel());
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(coordinator.loudnessByPath().get().size(), 1u);
}

TEST_F(LoudnessCoordinator, DestructionCancelsTheFileBeingMeasuredAndWaitsForIt) {
  const fs::path longFile = show() / "Media" / "long.wav";
  ASSERT_TRUE(makeMedia(longFile, toneSource(0.1, 60, "11") + " -c:a pcm_s16le"));
  std::atomic<int> asked{0};
  std::atomic<bool> sawCancel{false};
  {
    Coordinator coordinator(show(), [&](const fs::path& file, const std::function<bool()>& cancel) {
      return MediaLoudnessAnalyzer::measure(file, [&] {
        ++asked;
        const bool cancelled = cancel();
        sawCancel = sawCancel || cancelled;
        return cancelled;
      });
    });
    coordinator.update({mediaInput({longFile}, true)}, show());
    while (asked < 3) std::this_thread::yield();
  }
  EXPECT_TRUE(sawCancel);
  MainQueue::shared().runUntilIdle();
}

TEST_F(LoudnessCoordinator, ANewFolderReopensTheCacheAndMeasuresAgain) {
  GatedMeasure gate;
  const fs::path a = tone("a.wav");
  Coordinator coordinator(std::nullopt, gate.function());
  gate.release();
  coordinator.update({mediaInput({a}, true)}, show());
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  EXPECT_EQ(coordinator.cache().directory, show() / "Vorlantic Cache");
  EXPECT_EQ(gate.started().size(), 1u);

  const fs::path other = folder.path() / "Elsewhere";
  gate.release();
  coordinator.update({mediaInput({a}, true)}, other);
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  EXPECT_EQ(gate.started().size(), 2u);
  EXPECT_EQ(coordinator.cache().directory, other / "Vorlantic Cache");
  EXPECT_EQ(coordinator.cache().entries.count(
                MediaLoudnessCache::identifier(*MediaLoudnessCache::Key::make(a, other))),
            1u);
}

TEST_F(LoudnessCoordinator, FilesThatCannotBeMeasuredGetNoGain) {
  Coordinator coordinator(show());
  const fs::path missing = show() / "Media" / "missing.wav";
  coordinator.update({mediaInput({missing}, true)}, show());
  ASSERT_TRUE(pumpUntil([&] { return !coordinator.isMeasuring(); }));
  EXPECT_TRUE(coordinator.loudnessByPath().get().empty());
}

}  // namespace
}  // namespace vorlantic::audio

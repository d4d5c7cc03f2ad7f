#include "sources/statistics/operator_statistics_source_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "model/input/show_input.h"
#include "model/show/show.h"
#include "platform/serial_queue.h"
#include "platform/testing/virtual_time.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {
namespace operator_statistics_source_session_test {
namespace {

using namespace std::chrono_literals;
using Section = StatisticsSection;

struct Card {
  VirtualTimeEnvironment& time;
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<CompositeRenderConfigurationStore> configuration;
  std::shared_ptr<audio::MixAudioActivityMeterStore> mix =
      std::make_shared<audio::MixAudioActivityMeterStore>();
  std::shared_ptr<audio::MixAudioActivityMeterStore> solo =
      std::make_shared<audio::MixAudioActivityMeterStore>();
  Show show = Show::new_(Uuid::random());
  Uuid inputID = Uuid::random();
  std::shared_ptr<SerialQueue> queue;
  std::mutex lock;
  std::vector<std::string> statuses;
  std::shared_ptr<OperatorStatisticsSourceSession> session;

  Card(VirtualTimeEnvironment& time, StatisticsInputSettings settings) : time(time) {
    show.video.width = 320;
    show.video.height = 180;
    configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
    queue = std::make_shared<SerialQueue>(OperatorStatisticsSourceSession::queueLabel(inputID));
    session = OperatorStatisticsSourceSession::make(
        {inputID, hub, configuration, mix, solo,
         [this](const OperatorSourceLifecycleState& state) {
           const std::lock_guard guard(lock);
           statuses.push_back(state == OperatorSourceLifecycleState::running() ? "running"
                                                                               : "stopped");
         },
         queue, std::move(settings)});
  }
  ~Card() {
    session->stop();
    time.runUntilIdle();
    session.reset();
    queue.reset();
  }
  std::uint64_t sequence() {
    const auto latest = hub->latestFrame(inputID);
    return latest ? latest->descriptor.timing.sequenceNumber : 0;
  }
  std::int64_t interval() {
    return queue->sync([this] { return session->timerIntervalMilliseconds(); });
  }
};

TEST(OperatorStatisticsSourceSessionTest, DrawsOnlyWhatChanged) {
  VirtualTimeEnvironment time;
  Card card(time, StatisticsInputSettings({Section::streams, Section::system}));
  card.session->start();
  time.runUntilIdle();
  EXPECT_EQ(card.statuses, (std::vector<std::string>{"running"}));
  const auto first = card.hub->latestFrame(card.inputID);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->descriptor.timing.sequenceNumber, 1u);
  EXPECT_EQ(first->descriptor.timing.duration, MediaDuration());
  const PixelBuffer* buffer = first->surface.buffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->width(), 320);
  EXPECT_EQ(buffer->colorTags(), PixelColorTags::bt709());
  EXPECT_TRUE(buffer->isOpaque());
  EXPECT_EQ(card.interval(), 500);

  card.session->updateStatistics(StatisticsSnapshot::empty());
  time.fastForwardBy(2s);
  EXPECT_EQ(card.sequence(), 1u);  // nothing new: nothing drawn

  StatisticsSnapshot busy;
  busy.cpuPercent = 40;
  card.session->updateStatistics(busy);
  time.runUntilIdle();
  EXPECT_EQ(card.sequence(), 2u);

  // Meters on: ten checks a second; off again: two.
  card.session->updateStatisticsSettings(StatisticsInputSettings::default_());
  time.runUntilIdle();
  EXPECT_EQ(card.interval(), 100);
  EXPECT_EQ(card.sequence(), 3u);
  card.session->updateStatisticsSettings(StatisticsInputSettings({Section::system}));
  time.runUntilIdle();
  EXPECT_EQ(card.interval(), 500);

  // A new canvas size is drawn at the next timer event.
  card.show.video.width = 256;
  card.show.video.height = 144;
  card.configuration->update(card.show);
  time.fastForwardBy(500ms);
  const auto resized = card.hub->latestFrame(card.inputID);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->surface.buffer()->width(), 256);
  EXPECT_EQ(resized->surface.buffer()->height(), 144);

  // Stopped: withdrawn, and a late snapshot draws nothing.
  card.session->stop();
  time.runUntilIdle();
  EXPECT_FALSE(card.hub->latestFrame(card.inputID));
  busy.cpuPercent = 90;
  card.session->updateStatistics(busy);
  time.fastForwardBy(1s);
  EXPECT_FALSE(card.hub->latestFrame(card.inputID));
  EXPECT_EQ(card.statuses, (std::vector<std::string>{"running", "stopped"}));
}

TEST(OperatorStatisticsSourceSessionTest, AnExhaustedPoolSkipsUntilABufferComesBack) {
  VirtualTimeEnvironment time;
  Card card(time, StatisticsInputSettings({Section::system}));
  card.session->start();
  time.runUntilIdle();
  std::vector<LiveVideoFrame> held;
  StatisticsSnapshot snapshot;
  for (std::int64_t percent = 1; percent <= 6; ++percent) {
    held.push_back(*card.hub->latestFrame(card.inputID));
    snapshot.cpuPercent = percent;
    card.session->updateStatistics(snapshot);
    time.runUntilIdle();
  }
  // Six buffers are held here and by the hub: the seventh card waits.
  EXPECT_EQ(card.sequence(), 6u);
  held.clear();
  time.fastForwardBy(500ms);
  EXPECT_EQ(card.sequence(), 7u);
}

TEST(OperatorStatisticsSourceSessionTest, TheSoloMeterCountsOnlyWithASoloOutput) {
  VirtualTimeEnvironment time;
  Card card(time, StatisticsInputSettings({Section::meters}));
  card.session->start();
  time.runUntilIdle();
  EXPECT_EQ(card.sequence(), 1u);

  // A level on the solo monitor alone changes nothing the card shows.
  card.solo->submit(AudioMix::master, {0.5f, 0.5f, 0.5f, 0.5f});
  time.fastForwardBy(300ms);
  EXPECT_EQ(card.sequence(), 1u);

  StatisticsSnapshot soloing;
  soloing.hasSoloOutput = true;
  card.session->updateStatistics(soloing);
  time.runUntilIdle();
  EXPECT_EQ(card.sequence(), 2u);
  card.solo->submit(AudioMix::master, {0.9f, 0.9f, 0.9f, 0.9f});
  time.fastForwardBy(200ms);
  EXPECT_GE(card.sequence(), 3u);

  // The Master level moving draws a card at the next 100 ms check.
  const auto before = card.sequence();
  card.mix->submit(AudioMix::master, {0.7f, 0.7f, 0.7f, 0.7f});
  time.fastForwardBy(200ms);
  EXPECT_GT(card.sequence(), before);
}

}  // namespace
}  // namespace operator_statistics_source_session_test
}  // namespace vorlantic

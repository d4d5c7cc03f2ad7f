// The session factory's media row: a real media session whose rescans and automation
// triggers reach the engine's relays with the input's id.

#include <gtest/gtest.h>

#include <mutex>

#include "app/engine/operator_production_source_session_factory.h"
#include "app/engine/source_session_relays.h"
#include "control/automation/automation_event_relay.h"
#include "model/input/show_input.h"
#include "platform/main_queue.h"
#include "sources/media/media_transport_store.h"
#include "sources/media/operator_media_source_session.h"
#include "sources/tests/media_fixtures.h"
#include "video/hub/live_video_frame_store.h"

namespace vorlantic::media_session_row_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MediaSessionRow, MakesTheMediaSessionWithBothRelays) {
  const fs::path folder = mediatesting::freshFolder("media-row");
  ASSERT_TRUE(mediatesting::makeMovie(folder / "a.mp4", 0.4));
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Clips";
  MediaFileInputSettings settings;
  settings.folderPath = folder.string();
  settings.playsContinuously = true;
  input.source = settings;

  OperatorProductionSourceSessionFactory factory;
  factory.liveVideoFrames = LiveVideoFrameStore::make();
  factory.mediaTransport = std::make_shared<MediaTransportStore>();
  factory.folderRescans = std::make_shared<FolderRescanRelay>();
  factory.automationEvents = std::make_shared<AutomationEventRelay>();
  std::vector<std::pair<Uuid, std::size_t>> rescans;
  std::vector<std::pair<AutomationTrigger, Uuid>> triggers;
  factory.folderRescans->mediaHandler = [&](const Uuid& id,
                                            const std::vector<MediaPlaylistItem>& items) {
    rescans.emplace_back(id, items.size());
  };
  factory.automationEvents->handler = [&](AutomationTrigger trigger, const Uuid& id) {
    triggers.emplace_back(trigger, id);
  };

  std::vector<OperatorSourceLifecycleState> states;
  std::mutex lock;
  const auto stateCount = [&] {
    std::lock_guard guard(lock);
    return states.size();
  };
  const auto session = factory.makeSession(input, [&](const OperatorSourceLifecycleState& state) {
    std::lock_guard guard(lock);
    states.push_back(state);
  });
  ASSERT_NE(std::dynamic_pointer_cast<OperatorMediaSourceSession>(session), nullptr);
  session->start();
  MainQueue& main = MainQueue::shared();
  EXPECT_TRUE(main.runUntil([&] { return triggers.size() == 2; }, 5s));
  EXPECT_EQ(rescans, (std::vector<std::pair<Uuid, std::size_t>>{{input.id, 1}}));
  EXPECT_TRUE(factory.liveVideoFrames->latestFrame(input.id));
  EXPECT_EQ(triggers, (std::vector<std::pair<AutomationTrigger, Uuid>>{
                          {AutomationTrigger::mediaPlaybackFinished, input.id},
                          {AutomationTrigger::playlistFinished, input.id}}));
  EXPECT_EQ(factory.mediaTransport->input(input.id)->snapshot()->filename, "a.mp4");
  session->stop();
  EXPECT_TRUE(main.runUntil([&] { return stateCount() == 2; }, 2s));
  EXPECT_EQ(states, (std::vector{OperatorSourceLifecycleState::running(),
                                 OperatorSourceLifecycleState::stopped()}));
  main.runUntilIdle();
  EXPECT_FALSE(factory.mediaTransport->input(input.id)->snapshot());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::media_session_row_test

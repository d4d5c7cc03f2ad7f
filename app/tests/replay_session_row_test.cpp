// The session factory's replay row: a real replay session whose sequence ends reach the
// show's relay on the main queue.

#include <gtest/gtest.h>

#include <mutex>

#include "app/engine/operator_production_source_session_factory.h"
#include "app/engine/source_session_relays.h"
#include "model/input/show_input.h"
#include "model/show/show.h"
#include "platform/main_queue.h"
#include "sources/media/media_transport_store.h"
#include "sources/replay/operator_replay_source_session.h"
#include "sources/tests/media_fixtures.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic::replay_session_row_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ReplaySessionRow, MakesTheReplaySessionWhoseEndsReachTheRelay) {
  const fs::path folder = mediatesting::freshFolder("replay-row");
  ASSERT_TRUE(mediatesting::makeMovie(folder / "clip.mp4", 0.4));
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Replay";
  input.source = ReplayInputSettings{};
  Show show = Show::new_(Uuid::random());
  show.video.width = 64;
  show.video.height = 36;
  show.video.frameRate = {25, 1};
  show.inputs = {input};

  OperatorProductionSourceSessionFactory factory;
  factory.liveVideoFrames = LiveVideoFrameStore::make();
  factory.mediaTransport = std::make_shared<MediaTransportStore>();
  factory.compositeRenderConfiguration = std::make_shared<CompositeRenderConfigurationStore>(show);
  factory.replaySequenceEndings = std::make_shared<ReplaySequenceEndingRelay>();
  std::vector<Uuid> ended;  // main queue
  factory.replaySequenceEndings->handler = [&](const Uuid& id) {
    EXPECT_TRUE(MainQueue::shared().isCurrent());
    ended.push_back(id);
  };
  std::mutex lock;
  std::vector<OperatorSourceLifecycleState> states;
  const auto session = factory.makeSession(input, [&](const OperatorSourceLifecycleState& state) {
    std::lock_guard guard(lock);
    states.push_back(state);
  });
  ASSERT_NE(std::dynamic_pointer_cast<OperatorReplaySourceSession>(session), nullptr);
  session->start();

  ReplayPlaybackSequence sequence;
  sequence.id = Uuid::random();
  ReplayPlaybackClip clip;
  clip.id = Uuid::random();
  clip.url = folder / "clip.mp4";
  clip.durationSeconds = 0.3;
  clip.fileDurationSeconds = 0.4;
  sequence.clips = {clip};
  session->playReplay(sequence);
  // Real time: the wait ends when the end arrives; the limit allows a busy machine.
  MainQueue& main = MainQueue::shared();
  EXPECT_TRUE(main.runUntil([&] { return !ended.empty(); }, 10s));
  EXPECT_EQ(ended, std::vector<Uuid>{sequence.id});
  EXPECT_TRUE(factory.liveVideoFrames->latestFrame(input.id));
  session->stop();
  EXPECT_TRUE(main.runUntil(
      [&] {
        std::lock_guard guard(lock);
        return states.size() == 2;
      },
      5s));
  main.runUntilIdle();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::replay_session_row_test

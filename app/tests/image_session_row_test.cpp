// The session factory's image row: a real image session on its own labelled queue, whose
// rescans and automation triggers reach the engine's relays with the input's id.

#include <gtest/gtest.h>

#include "app/engine/operator_production_source_session_factory.h"
#include "app/engine/source_session_relays.h"
#include "control/automation/automation_event_relay.h"
#include "model/input/show_input.h"
#include "model/show/show.h"
#include "platform/testing/virtual_time.h"
#include "sources/image/operator_image_source_session.h"
#include "sources/media/media_transport_store.h"
#include "sources/tests/media_fixtures.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic::image_session_row_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ImageSessionRow, MakesTheImageSessionWithBothRelays) {
  const fs::path folder = mediatesting::freshFolder("image-row");
  for (const char* name : {"a.png", "b.png"})
    ASSERT_TRUE(mediatesting::makeMedia(
        folder / name, {"-f", "lavfi", "-i", "color=c=red:s=32x18", "-frames:v", "1"}));
  VirtualTimeEnvironment time;
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Slides";
  ImageInputSettings settings;
  settings.folderPath = folder.string();
  settings.slideDuration = 0.5;
  settings.transitionDuration = 0;
  settings.loops = false;
  settings.advancesContinuously = true;
  input.source = settings;
  Show show = Show::new_(Uuid::random());
  show.video.width = 64;
  show.video.height = 36;
  show.inputs = {input};

  OperatorProductionSourceSessionFactory factory;
  factory.liveVideoFrames = LiveVideoFrameStore::make();
  factory.mediaTransport = std::make_shared<MediaTransportStore>();
  factory.compositeRenderConfiguration = std::make_shared<CompositeRenderConfigurationStore>(show);
  factory.folderRescans = std::make_shared<FolderRescanRelay>();
  factory.automationEvents = std::make_shared<AutomationEventRelay>();
  std::vector<std::pair<Uuid, std::size_t>> rescans;
  std::vector<std::pair<AutomationTrigger, Uuid>> triggers;
  factory.folderRescans->imageHandler = [&](const Uuid& id, const std::vector<ImageItem>& items) {
    rescans.emplace_back(id, items.size());
  };
  factory.automationEvents->handler = [&](AutomationTrigger trigger, const Uuid& id) {
    triggers.emplace_back(trigger, id);
  };

  std::vector<OperatorSourceLifecycleState> states;
  std::mutex lock;
  const auto session = factory.makeSession(input, [&](const OperatorSourceLifecycleState& state) {
    std::lock_guard guard(lock);
    states.push_back(state);
  });
  ASSERT_NE(std::dynamic_pointer_cast<OperatorImageSourceSession>(session), nullptr);
  session->start();
  time.runUntilIdle();
  EXPECT_EQ(rescans, (std::vector<std::pair<Uuid, std::size_t>>{{input.id, 2}}));
  EXPECT_TRUE(factory.liveVideoFrames->latestFrame(input.id));
  time.fastForwardBy(2s);
  EXPECT_EQ(triggers, (std::vector<std::pair<AutomationTrigger, Uuid>>{
                          {AutomationTrigger::carouselFinished, input.id}}));
  EXPECT_EQ(factory.mediaTransport->input(input.id)->snapshot()->filename, "b.png");
  session->stop();
  time.runUntilIdle();
  EXPECT_EQ(states, (std::vector{OperatorSourceLifecycleState::running(),
                                 OperatorSourceLifecycleState::stopped()}));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::image_session_row_test

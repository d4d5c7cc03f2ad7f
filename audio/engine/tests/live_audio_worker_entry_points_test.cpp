// What the controller and the sources hand the worker through: the admission token, the
// mix plane storage and the control state taken from a show.

#include <gtest/gtest.h>

#include "audio/engine/live/live_audio_mix_planes.h"
#include "audio/engine/live/live_audio_worker.h"
#include "model/show/show.h"

namespace vorlantic::live_audio_worker_entry_points_test {
namespace {

struct Releases {
  int count = 0;
  static void release(void* context, const Uuid&) noexcept {
    ++static_cast<Releases*>(context)->count;
  }
};

TEST(LiveAudioIngressAdmission, ReleasesExactlyOnceWhicheverComesFirst) {
  Releases released;
  {
    LiveAudioIngressAdmission admission(&Releases::release, &released, Uuid::random());
    EXPECT_FALSE(admission.hasReleased());
    admission.release();
    admission.release();
    EXPECT_TRUE(admission.hasReleased());
  }
  EXPECT_EQ(released.count, 1);
  { LiveAudioIngressAdmission dropped(&Releases::release, &released, Uuid::random()); }
  EXPECT_EQ(released.count, 2);
  {
    LiveAudioIngressAdmission first(&Releases::release, &released, Uuid::random());
    LiveAudioIngressAdmission moved(std::move(first));
  }
  EXPECT_EQ(released.count, 3);
}

TEST(LiveAudioMixPlaneStorage, NineMixesOf480FramesAreOneZeroedBlock) {
  LiveAudioMixPlaneStorage storage(9, 480);
  EXPECT_EQ(storage.sampleCount(), 8640u);
  ASSERT_EQ(storage.pointers().size(), 18u);
  EXPECT_EQ(storage.pointers()[0], storage.base());
  EXPECT_EQ(storage.pointers()[1], storage.base() + 480);
  for (std::size_t i = 0; i < storage.sampleCount(); ++i) ASSERT_EQ(storage.base()[i], 0.0f);
  const LiveAudioMixPlanes planes = storage.planes(480);
  EXPECT_EQ(planes.left(0), storage.pointers()[0]);
  EXPECT_EQ(planes.right(0), storage.pointers()[1]);
  EXPECT_EQ(planes.pairs().count, 9u);
}

TEST(LiveAudioControlState, TheMuteFadeOfTheShowIsHeldWithinTwoSeconds) {
  Show show = Show::new_(Uuid::random());
  for (const auto& [stored, handed] : {std::pair{5000, 2000}, {-10, 0}, {250, 250}}) {
    show.audio.muteFadeMilliseconds = stored;
    EXPECT_EQ(LiveAudioControlState::of(show, SwitcherRuntimeState{}).muteFadeMilliseconds, handed)
        << stored;
  }
  show.audio.auxBusReturnsToMaster.reset();
  EXPECT_EQ(LiveAudioControlState::of(show, SwitcherRuntimeState{}).auxBusReturnsToMaster,
            AudioBusMasterReturnSettings::default_());
}

}  // namespace
}  // namespace vorlantic::live_audio_worker_entry_points_test

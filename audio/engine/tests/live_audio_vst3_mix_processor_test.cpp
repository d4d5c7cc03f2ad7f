#include "audio/engine/vst3/live_audio_vst3_mix_processor.h"

#include <gtest/gtest.h>

namespace vorlantic::live_audio_vst3_mix_processor_test {
namespace {

TEST(LiveAudioVST3MixProcessor, AlignsMixesWithoutBusEffectsAndDelaysBusesAfterMaster) {
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths(9);
  paths[1] = LiveAudioVST3ProcessingPath::builtInOnly(48000);  // bus A has effects
  const LiveAudioVST3MixProcessor processor(paths, 64, 32, nullptr);
  EXPECT_TRUE(processor.alignments()[0]);   // Master, even without a path
  EXPECT_FALSE(processor.alignments()[1]);  // its own path pads it
  EXPECT_TRUE(processor.alignments()[2]);
  EXPECT_FALSE(processor.afterMaster()[0]);
  for (std::size_t mix = 1; mix < 9; ++mix) EXPECT_TRUE(processor.afterMaster()[mix]);

  const LiveAudioVST3MixProcessor none(paths, 0, 0, nullptr);
  for (std::size_t mix = 0; mix < 9; ++mix) {
    EXPECT_FALSE(none.alignments()[mix]);
    EXPECT_FALSE(none.afterMaster()[mix]);
  }
  const LiveAudioVST3MixProcessor empty({}, 64, 32, nullptr);
  EXPECT_TRUE(empty.alignments().empty());
}

}  // namespace
}  // namespace vorlantic::live_audio_vst3_mix_processor_test

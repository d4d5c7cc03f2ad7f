#include "audio/engine/live/live_audio_solo_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/devices/audio_device_output.h"
#include "audio/devices/fake_audio_system.h"
#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

// Keeps every block that reaches it.
class RecordingSoloSink final : public LiveAudioSoloSink {
 public:
  bool deliver(const float* left, const float* right, std::int64_t frameCount) noexcept override {
    lefts.emplace_back(left, left + frameCount);
    rights.emplace_back(right, right + frameCount);
    return true;
  }
  std::vector<std::vector<float>> lefts;
  std::vector<std::vector<float>> rights;
};

constexpr std::int64_t kSoloQuantum = 4;

struct SoloQuantum {
  std::vector<float> left = std::vector<float>(kSoloQuantum, 0.0f);
  std::vector<float> right = std::vector<float>(kSoloQuantum, 0.0f);
  bool hasSignal = false;
  SoloRender render() const { return {left.data(), right.data(), kSoloQuantum, hasSignal}; }
};

SoloQuantum soloOf(float value) {
  return {std::vector<float>(kSoloQuantum, value), std::vector<float>(kSoloQuantum, -value), true};
}

const std::vector<float> kMaster(kSoloQuantum, 1.0f);

TEST(LiveAudioSoloOutput, LevelsFromTheSoloSetting) {
  EXPECT_EQ(LiveAudioSoloOutput::level(std::nullopt), 1.0f);
  EXPECT_NEAR(LiveAudioSoloOutput::level(-6.0206), 0.5f, 1e-5);
  EXPECT_EQ(LiveAudioSoloOutput::level(std::nan("")), 0.0f);
  EXPECT_EQ(LiveAudioSoloOutput::level(1e10), 0.0f);
  const LiveAudioSoloOutput output(nullptr, nullptr, -1, kSoloQuantum);
  EXPECT_EQ(output.targetLevel(), 0.0f);
  EXPECT_EQ(output.appliedLevel(), 0.0f);
  EXPECT_EQ(output.soloWeight(), 0.0f);
}

TEST(LiveAudioSoloOutput, WithoutSoloTheMonitorPlaysMasterAtItsLevel) {
  auto main = std::make_shared<RecordingSoloSink>();
  LiveAudioSoloOutput output(nullptr, nullptr, 0.5f, kSoloQuantum);
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, SoloQuantum{}.render(), main.get());
  ASSERT_EQ(main->lefts.size(), 1u);
  EXPECT_EQ(main->lefts[0], std::vector<float>(kSoloQuantum, 0.5f));
}

TEST(LiveAudioSoloOutput, SoloStartsAndStopsWithAOneQuantumCrossfade) {
  auto main = std::make_shared<RecordingSoloSink>();
  LiveAudioSoloOutput output(nullptr, nullptr, 1, kSoloQuantum);
  const SoloQuantum solo = soloOf(0.2f);
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, solo.render(), main.get());
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, solo.render(), main.get());
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, SoloQuantum{}.render(), main.get());
  ASSERT_EQ(main->lefts.size(), 3u);
  // Weight 1/4, 2/4, 3/4, 1 of solo against Master.
  const std::vector<float> in = {0.8f, 0.6f, 0.4f, 0.2f};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(main->lefts[0][k], in[k], 1e-6) << k;
  EXPECT_NEAR(main->rights[0][3], -0.2f, 1e-6);
  EXPECT_EQ(main->lefts[1], std::vector<float>(kSoloQuantum, 0.2f));
  const std::vector<float> out = {0.25f, 0.5f, 0.75f, 1.0f};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(main->lefts[2][k], out[k], 1e-6) << k;
}

TEST(LiveAudioSoloOutput, AGapInTheSoloSignalPlaysAsSilenceAtFullSoloWeight) {
  auto main = std::make_shared<RecordingSoloSink>();
  LiveAudioSoloOutput output(nullptr, nullptr, 1, kSoloQuantum);
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, soloOf(0.2f).render(), main.get());
  SoloQuantum gap = soloOf(0.2f);
  gap.left[1] = gap.left[2] = 0;
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, gap.render(), main.get());
  EXPECT_EQ(main->lefts[1], (std::vector<float>{0.2f, 0, 0, 0.2f}));
}

TEST(LiveAudioSoloOutput, LevelChangesRampWithinOneQuantum) {
  auto main = std::make_shared<RecordingSoloSink>();
  LiveAudioSoloOutput output(nullptr, nullptr, 0.5f, kSoloQuantum);
  output.setTargetLevel(1);
  output.render(kMaster.data(), kMaster.data(), kSoloQuantum, SoloQuantum{}.render(), main.get());
  EXPECT_EQ(main->lefts[0], (std::vector<float>{0.625f, 0.75f, 0.875f, 1.0f}));
  EXPECT_EQ(output.appliedLevel(), 1.0f);
  output.setTargetLevel(-2);
  EXPECT_EQ(output.targetLevel(), 0.0f);
  output.setTargetLevel(std::nanf(""));
  EXPECT_EQ(output.targetLevel(), 0.0f);
}

TEST(LiveAudioSoloOutput, ASoloDeviceOfItsOwnTakesTheSignalInsteadOfTheMainOutput) {
  auto device = std::make_shared<RecordingSoloSink>();
  auto main = std::make_shared<RecordingSoloSink>();
  LiveAudioSoloOutput separate(device, nullptr, 1, kSoloQuantum);
  separate.render(kMaster.data(), kMaster.data(), kSoloQuantum, SoloQuantum{}.render(), main.get());
  EXPECT_EQ(device->lefts.size(), 1u);
  EXPECT_TRUE(main->lefts.empty());

  LiveAudioSoloOutput onMain(nullptr, nullptr, 1, kSoloQuantum);
  onMain.render(kMaster.data(), kMaster.data(), kSoloQuantum, SoloQuantum{}.render(), main.get());
  EXPECT_EQ(main->lefts.size(), 1u);
  EXPECT_EQ(device->lefts.size(), 1u);
  // Neither: the quantum goes nowhere.
  onMain.render(kMaster.data(), kMaster.data(), kSoloQuantum, SoloQuantum{}.render(), nullptr);
}

TEST(LiveAudioSoloOutput, NothingHappensWithoutFrames) {
  auto main = std::make_shared<RecordingSoloSink>();
  LiveAudioSoloOutput output(nullptr, nullptr, 0.5f, kSoloQuantum);
  output.setTargetLevel(1);
  output.render(kMaster.data(), kMaster.data(), 0, soloOf(1).render(), main.get());
  EXPECT_TRUE(main->lefts.empty());
  EXPECT_EQ(output.appliedLevel(), 0.5f);
  EXPECT_EQ(output.soloWeight(), 0.0f);
}

TEST(LiveAudioSoloOutput, DeviceSinksUseTheMasterPairOfTheirOwnDeviceOrTheSoloPair) {
  audio::FakeAudioSystem system;
  system.addDevice({.uid = "quad", .name = "Quad", .outputChannelCount = 4});
  const auto device = audio::AudioDevice::outputDeviceWithUID(system, "quad");
  auto soloDevice = std::make_shared<audio::AudioDeviceOutput>(system, device, 48000, 2400, 1,
                                                               std::vector<std::int64_t>{}, false);
  const std::vector<float> block(480, 0.25f);
  SoloDeviceOutputSink ownDevice(soloDevice);
  EXPECT_TRUE(ownDevice.deliver(block.data(), block.data(), 480));
  EXPECT_EQ(soloDevice->queueStatistics().enqueuedFrameCount, 480u);
  EXPECT_FALSE(ownDevice.deliver(block.data(), block.data(), 0));

  audio::AudioDeviceOutput main(system, device, 48000, 2400, 1, {}, false);
  ASSERT_TRUE(main.setSoloFirstChannel(3));
  SoloPairOutputSink soloPair(main);
  EXPECT_TRUE(soloPair.deliver(block.data(), block.data(), 480));
  // The main pair's ring is untouched.
  EXPECT_EQ(main.queueStatistics().enqueuedFrameCount, 0u);
}

TEST(LiveAudioSoloOutput, RenderingMetersAndAllocatesNothing) {
  auto meters = std::make_shared<audio::MixAudioActivityMeterStore>();
  auto main = std::make_shared<RecordingSoloSink>();
  main->lefts.reserve(1);
  std::vector<float> master(480, 0.5f);
  std::vector<float> soloLeft(480, 0.25f);
  LiveAudioSoloOutput output(nullptr, meters, 1, 480);
  class Discard final : public LiveAudioSoloSink {
   public:
    bool deliver(const float*, const float*, std::int64_t) noexcept override { return true; }
  } discard;
  const AllocationCounter counter;
  for (int i = 0; i < 1000; ++i) {
    const SoloRender solo{soloLeft.data(), soloLeft.data(), 480, i % 20 < 10};
    output.setTargetLevel(i % 7 == 0 ? 0.5f : 1.0f);
    output.render(master.data(), master.data(), 480, solo, &discard);
  }
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace vorlantic

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"
#include "audio/engine/vst3/vorlantic_vst3_processor.h"
#include "audio/engine/vst3/vst3_effect_chain_processor.h"
#include "model/show/show.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace vst3_effect_chain_test {

std::string bundle(const char* name) {
  return (testsupport::testVST3Plugins() / (std::string(name) + ".vst3")).string();
}
std::string classID(int number) {
  char text[33];
  std::snprintf(text, sizeof text, "565453540000000000000000000000%02X", number);
  return text;
}
Data uint32Bytes(std::uint32_t value) {
  Data bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}
Data text(const std::string& value) { return Data(value.begin(), value.end()); }
Data doubleBytes(double value) {
  Data bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

struct Plugin {
  const char* module;
  const char* bundleName;
  int number;
};
const Plugin gain{"fi.quolbaxen.vorlantic.test.gain", "VorlanticTestGain", 1};
const Plugin mono{"fi.quolbaxen.vorlantic.test.gain", "VorlanticTestGain", 2};
const Plugin latency{"VorlanticTestLatency.vst3", "VorlanticTestLatency", 4};
const Plugin hiddenDelay{"VorlanticTestLatency.vst3", "VorlanticTestLatency", 5};
const Plugin thrower{"VorlanticTestThrow.vst3", "VorlanticTestThrow", 6};
const Plugin state{"VorlanticTestState.vst3", "VorlanticTestState", 9};

VST3CatalogPlugin entry(const Plugin& plugin, std::string path = {}) {
  return {{plugin.module, classID(plugin.number)},
          path.empty() ? bundle(plugin.bundleName) : std::move(path),
          "Test",
          "Vorlantic Tests",
          "1.0.0"};
}

VST3CatalogSnapshot catalog() {
  return {
      {entry(gain), entry(mono), entry(latency), entry(hiddenDelay), entry(thrower), entry(state)},
      {}};
}

VST3EffectSlot slot(const Plugin& plugin, std::optional<Data> componentState = std::nullopt,
                    bool bypassed = false) {
  VST3EffectSlot slot;
  slot.id = Uuid::random();
  slot.plugin.moduleIdentifier = plugin.module;
  slot.plugin.classIdentifier = classID(plugin.number);
  slot.isBypassed = bypassed;
  slot.componentState = std::move(componentState);
  return slot;
}

VST3EffectChainPreparation prepare(const std::vector<VST3EffectSlot>& slots,
                                   const VST3CatalogSnapshot& snapshot = catalog()) {
  return VST3EffectChainProcessor::prepare(VST3EffectChain{slots}, snapshot, 48000, 512);
}

TEST(VST3EffectChainProcessor, InvalidArgumentsThrowBeforeAnythingLoads) {
  const struct {
    double rate;
    std::int64_t frames;
    VST3EffectChainPreparationError expected;
  } cases[] = {
      {0, 0, VST3EffectChainPreparationError::invalidSampleRate(0)},
      {-1, 512, VST3EffectChainPreparationError::invalidSampleRate(-1)},
      {48000, 0, VST3EffectChainPreparationError::invalidMaximumFrameCount(0)},
      {48000, 2147483648, VST3EffectChainPreparationError::invalidMaximumFrameCount(2147483648)},
  };
  // A catalog whose every module is missing: had it been reached, issues would follow.
  VST3CatalogSnapshot missing{{entry(gain, "/nonexistent/Gain.vst3")}, {}};
  for (const auto& entry : cases) {
    try {
      VST3EffectChainProcessor::prepare(VST3EffectChain{{slot(gain)}}, missing, entry.rate,
                                        entry.frames);
      ADD_FAILURE() << entry.rate << " " << entry.frames;
    } catch (const VST3EffectChainPreparationError& error) {
      EXPECT_EQ(error, entry.expected) << entry.rate << " " << entry.frames;
    }
  }
}

TEST(VST3EffectChainProcessor, AMissingEffectIsAnIssueUnlessItIsBypassed) {
  for (bool bypassed : {false, true}) {
    VST3EffectSlot absent = slot(gain);
    absent.plugin.classIdentifier = classID(0x42);
    absent.isBypassed = bypassed;
    const VST3EffectChainPreparation prepared = prepare({slot(gain), absent, slot(state)});
    EXPECT_EQ(prepared.processor->nodes().size(), 2u) << bypassed;
    if (bypassed) {
      EXPECT_TRUE(prepared.issues.empty());
    } else {
      EXPECT_EQ(
          prepared.issues,
          (std::vector<VST3EffectChainPreparationIssue>{
              {absent.id, "The saved VST3 effect is not available in the current catalog."}}));
    }
  }
  // A plug-in that refuses its saved state is left out with the plug-in's sentence.
  const VST3EffectSlot refused = slot(state, text("REFUSE"));
  const VST3EffectChainPreparation prepared = prepare({refused, slot(gain)});
  EXPECT_EQ(prepared.processor->nodes().size(), 1u);
  EXPECT_EQ(prepared.issues, (std::vector<VST3EffectChainPreparationIssue>{
                                 {refused.id, "The VST3 effect rejected its saved parameters."}}));
}

TEST(VST3EffectChainProcessor, AReferenceResolvesByIdentityThenByItsSavedPlace) {
  testsupport::TemporaryFolder folder("vst3-copies");
  const auto a = folder.path() / "a" / "VorlanticTestGain.vst3";
  const auto b = folder.path() / "b" / "VorlanticTestGain.vst3";
  for (const auto& copy : {a, b}) {
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy(bundle("VorlanticTestGain"), copy,
                          std::filesystem::copy_options::recursive);
  }
  std::filesystem::create_symlink(b, folder.path() / "link.vst3");
  const VST3CatalogSnapshot two{{entry(gain, b.string()), entry(gain, a.string())}, {}};
  VST3PluginReference reference;
  reference.moduleIdentifier = gain.module;
  reference.classIdentifier = classID(gain.number);
  const struct {
    const char* name;
    std::optional<std::string> hint;
    std::string expected;
  } cases[] = {
      {"no hint: the smaller path", std::nullopt, a.string()},
      {"a link to the second copy", (folder.path() / "link.vst3").string(), b.string()},
      {"a place the catalog does not list", bundle("VorlanticTestGain"), a.string()},
  };
  for (const auto& entry : cases) {
    reference.modulePathHint = entry.hint;
    const auto resolved = VST3EffectChainProcessor::resolve(reference, two);
    ASSERT_TRUE(resolved) << entry.name;
    EXPECT_EQ(resolved->modulePath, entry.expected) << entry.name;
  }
  reference.classIdentifier = classID(2);
  EXPECT_FALSE(VST3EffectChainProcessor::resolve(reference, two));
}

TEST(VST3EffectChainProcessor, LatencyCountsEveryEffectAndActiveLatencyTheRunningOnes) {
  const VST3EffectSlot second = slot(latency, uint32Bytes(128), true);
  const VST3EffectChainPreparation prepared =
      prepare({slot(latency, uint32Bytes(64)), second, slot(hiddenDelay, uint32Bytes(32))});
  VST3EffectChainProcessor& chain = *prepared.processor;
  EXPECT_EQ(chain.latencySampleCount(), 192u);
  EXPECT_EQ(chain.activeLatencySampleCount(), 64u);
  EXPECT_TRUE(chain.setBypassed(false, second.id));
  EXPECT_EQ(chain.activeLatencySampleCount(), 192u);
  EXPECT_FALSE(chain.setBypassed(true, Uuid::random()));
  EXPECT_EQ(chain.activeLatencySampleCount(), 192u);
}

TEST(VST3EffectChainProcessor, AThrowingEffectIsSwitchedOffForGoodAndTheRestRuns) {
  const VST3EffectSlot crash = slot(thrower);
  const VST3EffectChainPreparation prepared = prepare({crash, slot(gain, doubleBytes(-6.0))});
  VST3EffectChainProcessor& chain = *prepared.processor;
  std::vector<float> left(64, 1.0f), right(64, 1.0f);
  for (int block = 0; block < 3; ++block) chain.process(left.data(), right.data(), 64, block * 64);
  EXPECT_NEAR(left[0], std::pow(10.0, -18.0 / 20.0), 1e-5);
  EXPECT_FALSE(chain.resetProcessing());
  EXPECT_EQ(chain.runtimeIssueSnapshot(),
            (std::vector<VST3EffectRuntimeIssue>{
                {crash.id, VST3EffectRuntimeIssueStage::processing,
                 "The effect crashed internally and was switched off for the rest of the session. "
                 "Remove it and add it again, or reopen the Show, to rebuild it."}}));
}

TEST(VST3EffectChainProcessor, StatesAreCapturedForEveryEffectAndEditorsFound) {
  const VST3EffectSlot level = slot(gain, doubleBytes(3.0));
  const VST3EffectSlot unreadable = slot(state, text("NOCAPTURE"));
  const VST3EffectSlot bypassedMono = slot(mono, std::nullopt, true);
  const VST3EffectChainPreparation prepared = prepare({level, unreadable, bypassedMono});
  const VST3EffectChainProcessor& chain = *prepared.processor;
  const VST3EffectChainStateCapture capture = chain.captureStateSnapshot();
  EXPECT_EQ(capture.states.at(level.id).componentState, doubleBytes(3.0));
  EXPECT_EQ(capture.states.at(bypassedMono.id).controllerState, std::nullopt);
  EXPECT_FALSE(capture.states.contains(unreadable.id));
  EXPECT_EQ(capture.issues,
            (std::vector<VST3EffectStateCaptureIssue>{
                {unreadable.id, "The VST3 component state could not be captured."}}));
  ASSERT_NE(chain.editorProcessor(bypassedMono.id), nullptr);
  EXPECT_TRUE(chain.editorProcessor(bypassedMono.id)->isMonoMainBus());
  EXPECT_EQ(chain.editorProcessor(Uuid::random()), nullptr);
}

TEST(VST3EffectChainProcessor, ProcessingAChainAllocatesNothing) {
  const VST3EffectChainPreparation prepared =
      prepare({slot(gain), slot(gain), slot(latency, uint32Bytes(100)), slot(gain)});
  std::vector<float> left(512, 0.25f), right(512, 0.25f);
  prepared.processor->process(left.data(), right.data(), 512, 0);
  AllocationCounter counter;
  for (int block = 1; block <= 50; ++block)
    prepared.processor->process(left.data(), right.data(), 512, block * 512);
  EXPECT_EQ(counter.allocations(), 0u);
}

Show showWithSource(const Uuid& id, std::vector<VST3EffectSlot> slots) {
  Show show;
  ShowInput input;
  input.id = id;
  input.name = "Source";
  input.audio.effectChain.effects = std::move(slots);
  show.inputs.push_back(input);
  return show;
}

// A chain that reports more latency than the show compensates is refused at
// preparation with its sentence; exactly the limit is accepted.
TEST(LiveAudioVST3RuntimeConfiguration, AChainReportingMoreThanTheLimitIsRefused) {
  const auto id = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000E");
  const struct {
    const char* name;
    Plugin plugin;
    std::uint32_t frames;
    std::int64_t limit;
    const char* refusal;
  } cases[] = {
      {"one frame over", latency, 4800, 4799,
       "The VST3 path source(0A1B2C3D-0000-4000-8000-00000000000E) reports 4800 latency frames, "
       "exceeding the configured 4799-frame limit."},
      {"exactly the limit", latency, 4800, 4800, nullptr},
      {"limit 0, a delay that reports none", hiddenDelay, 4800, 0, nullptr},
      {"limit 0, one frame reported", latency, 1, 0,
       "The VST3 path source(0A1B2C3D-0000-4000-8000-00000000000E) reports 1 latency frames, "
       "exceeding the configured 0-frame limit."},
  };
  for (const auto& entry : cases) {
    const Show show = showWithSource(id, {slot(entry.plugin, uint32Bytes(entry.frames))});
    const LiveAudioVST3RuntimeLimits limits{512, entry.limit};
    try {
      const auto configuration =
          LiveAudioVST3RuntimeConfiguration::prepare(show, catalog(), {AudioMix::master}, limits);
      EXPECT_EQ(entry.refusal, nullptr) << entry.name;
      EXPECT_EQ(configuration->sourcePaths().size(), 1u);
    } catch (const LiveAudioVST3RuntimeConfigurationError& error) {
      ASSERT_NE(entry.refusal, nullptr) << entry.name << ": " << error.description();
      EXPECT_EQ(error.kind(),
                LiveAudioVST3RuntimeConfigurationError::Kind::reportedLatencyExceedsLimit);
      EXPECT_EQ(error.description(), entry.refusal) << entry.name;
    }
  }
  // A mix's chain is named by its mix.
  Show show;
  for (AudioMixEffectChain& chain : show.audio.mixEffectChains)
    if (chain.mix == AudioMix::busA) chain.effectChain.effects = {slot(latency, uint32Bytes(10))};
  try {
    LiveAudioVST3RuntimeConfiguration::prepare(show, catalog(), {AudioMix::master, AudioMix::busA},
                                               {512, 9});
    ADD_FAILURE() << "prepared";
  } catch (const LiveAudioVST3RuntimeConfigurationError& error) {
    EXPECT_EQ(error.description(),
              "The VST3 path mix(Vorlantic.AudioMix.busA) reports 10 latency frames, exceeding "
              "the configured 9-frame limit.");
  }
}

TEST(LiveAudioVST3RuntimeConfiguration, PluginsRunInTheirPathsAndTheirIssuesAreTyped) {
  const Uuid id = Uuid::random();
  VST3EffectSlot absent = slot(gain);
  absent.plugin.moduleIdentifier = "elsewhere";
  const VST3EffectSlot delay = slot(latency, uint32Bytes(480));
  const auto configuration =
      LiveAudioVST3RuntimeConfiguration::prepare(showWithSource(id, {delay, absent}), catalog(),
                                                 {AudioMix::master}, LiveAudioVST3RuntimeLimits{});
  EXPECT_EQ(
      configuration->issues(),
      (std::vector<LiveAudioVST3RuntimeIssue>{
          {VST3EffectChainTarget::source(id), absent.id, VST3EffectRuntimeIssueStage::preparation,
           "The saved VST3 effect is not available in the current catalog."}}));
  const auto path = configuration->path(VST3EffectChainTarget::source(id));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->effectLatencyFrameCount(), configuration->sourceLatencyFrameCount());
  EXPECT_EQ(path->effectChain().latencySampleCount(), 480u);
  EXPECT_NE(configuration->editorProcessor(VST3EffectChainTarget::source(id), delay.id), nullptr);
  const LiveAudioVST3StateCapture capture = configuration->captureStateSnapshot();
  EXPECT_EQ(capture.sourceStates.at(id).at(delay.id).componentState, uint32Bytes(480));
}

TEST(LiveAudioVST3RuntimeConfiguration, GainReductionAndSpectrumAreThoseOfTheTargetsPath) {
  const Uuid id = Uuid::random();
  const auto configuration = LiveAudioVST3RuntimeConfiguration::prepare(
      showWithSource(id, {}), catalog(), {AudioMix::master}, LiveAudioVST3RuntimeLimits{});
  const auto source = VST3EffectChainTarget::source(id);
  const auto absent = VST3EffectChainTarget::source(Uuid::random());
  EXPECT_EQ(configuration->builtInGainReductionDecibels(absent), std::nullopt);
  EXPECT_EQ(configuration->builtInGainReductionDecibels(source), (std::pair{0.0f, 0.0f}));
  std::vector<float> spectrum(256, -1.0f);
  EXPECT_EQ(configuration->readSpectrum(spectrum.data(), spectrum.size(), absent), 0u);
  configuration->readSpectrum(spectrum.data(), spectrum.size(), source);
  EXPECT_TRUE(configuration->path(source)->builtIn().spectrumTapEnabled());
  configuration->stopSpectrum(source);
  EXPECT_FALSE(configuration->path(source)->builtIn().spectrumTapEnabled());
}

TEST(LiveAudioVST3RuntimeLimits, AreTheShowsSettingsInFramesRoundedUp) {
  Show show;
  EXPECT_EQ(LiveAudioVST3RuntimeLimits::of(show), (LiveAudioVST3RuntimeLimits{512, 96000}));
  show.audio.sampleRate.hertz = 44100;
  show.audio.vst3Hosting = {256, 1};
  EXPECT_EQ(LiveAudioVST3RuntimeLimits::of(show), (LiveAudioVST3RuntimeLimits{256, 45}));
  show.audio.vst3Hosting.maximumCompensatedLatencyMilliseconds =
      std::numeric_limits<std::int64_t>::max() / 44100 + 1;
  EXPECT_THROW(LiveAudioVST3RuntimeLimits::of(show), LiveAudioVST3RuntimeConfigurationError);
}

}  // namespace vst3_effect_chain_test
}  // namespace vorlantic

// Show-wide checks, the non-finite numbers of every range, and the order of the steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/show/show_validation_fixtures.h"

namespace vorlantic {
namespace show_validation_show_test {
namespace {

using namespace validation_fixtures;

// Show-wide checks: name, canvas, frame rate, audio engine, mix chains and gains,
// workspace and switcher durations.
TEST(ShowValidation, ShowWideChecks) {
  const std::vector<Row> rows = {
      {"a new show", [](Show&) {}, std::nullopt},
      {"blank name", [](Show& s) { s.name = " \n\t "; }, E::emptyName()},
      {"canvas 127 wide", [](Show& s) { s.video.width = 127; }, E::invalidCanvasSize(127, 1080)},
      {"canvas 8192 square",
       [](Show& s) {
         s.video.width = 8192;
         s.video.height = 8192;
       },
       std::nullopt},
      {"canvas 8193 high", [](Show& s) { s.video.height = 8193; },
       E::invalidCanvasSize(1920, 8193)},
      {"frame rate 0/1",
       [](Show& s) {
         s.video.frameRate = {0, 1};
       },
       E::invalidFrameRate({0, 1})},
      {"frame rate 50/0",
       [](Show& s) {
         s.video.frameRate = {50, 0};
       },
       E::invalidFrameRate({50, 0})},
      {"frame rate 1/1",
       [](Show& s) {
         s.video.frameRate = {1, 1};
       },
       std::nullopt},
      {"sample rate 384000", [](Show& s) { s.audio.sampleRate.hertz = 384000; }, std::nullopt},
      {"sample rate 384001", [](Show& s) { s.audio.sampleRate.hertz = 384001; },
       E::invalidAudioSampleRate(384001)},
      {"sample rate 7999", [](Show& s) { s.audio.sampleRate.hertz = 7999; },
       E::invalidAudioSampleRate(7999)},
      {"playout buffer 0", [](Show& s) { s.audio.playoutBufferDuration.milliseconds = 0; },
       E::invalidAudioPlayoutBufferDuration(0)},
      {"playout buffer 5000 ms", [](Show& s) { s.audio.playoutBufferDuration.milliseconds = 5000; },
       std::nullopt},
      // Beyond what the mix timeline can be given: 200,000,000 ms asked for about 150 GB.
      {"playout buffer 5001 ms", [](Show& s) { s.audio.playoutBufferDuration.milliseconds = 5001; },
       E::invalidAudioPlayoutBufferDuration(5001)},
      {"playout buffer 200000000 ms",
       [](Show& s) { s.audio.playoutBufferDuration.milliseconds = 200'000'000; },
       E::invalidAudioPlayoutBufferDuration(200'000'000)},
      {"hardware buffer unset", [](Show& s) { s.audio.hardwareBuffer.requestedFrameCount.reset(); },
       std::nullopt},
      {"hardware buffer 0", [](Show& s) { s.audio.hardwareBuffer.requestedFrameCount = 0; },
       E::invalidAudioHardwareBufferFrameCount(0)},
      {"VST3 block 0", [](Show& s) { s.audio.vst3Hosting.maximumBlockFrameCount = 0; },
       E::invalidVST3MaximumBlockFrameCount(0)},
      {"VST3 latency limit 0",
       [](Show& s) { s.audio.vst3Hosting.maximumCompensatedLatencyMilliseconds = 0; },
       E::invalidVST3MaximumCompensatedLatencyMilliseconds(0)},
      {"two chains for Bus C",
       [](Show& s) {
         s.audio.mixEffectChains.push_back({AudioMix::busC, {}, {}});
       },
       E::duplicateAudioMixEffectChain(AudioMix::busC)},
      {"Master missing is reported before a second Bus A",
       [](Show& s) {
         s.audio.mixEffectChains.erase(s.audio.mixEffectChains.begin());
         s.audio.mixEffectChains.push_back({AudioMix::busA, {}, {}});
       },
       E::missingAudioMixEffectChain(AudioMix::master)},
      {"chains in any order",
       [](Show& s) {
         std::reverse(s.audio.mixEffectChains.begin(), s.audio.mixEffectChains.end());
       },
       std::nullopt},
      {"mixer width 0.85", [](Show& s) { s.workspace.audioMixerWidthFraction = 0.85; },
       std::nullopt},
      {"mixer width 0.14", [](Show& s) { s.workspace.audioMixerWidthFraction = 0.14; },
       E::invalidAudioMixerWidth(0.14)},
      {"default fade 0", [](Show& s) { s.switcher.defaultFadeDuration.milliseconds = 0; },
       E::invalidDefaultFadeDuration(0)},
      {"secondary fade beyond nanoseconds",
       [](Show& s) { s.switcher.secondaryFadeDuration.milliseconds = 9'223'372'036'855; },
       E::invalidSecondaryFadeDuration(9'223'372'036'855)},
      {"longest secondary fade",
       [](Show& s) { s.switcher.secondaryFadeDuration.milliseconds = 9'223'372'036'854; },
       std::nullopt},
      {"dip -1", [](Show& s) { s.switcher.dipDuration.milliseconds = -1; },
       E::invalidDipDuration(-1)},
      {"Bus H at +12 dB", [](Show& s) { s.audio.mixGains[AudioMix::busH].decibels = 12; },
       std::nullopt},
      {"Bus H at +12.5 dB", [](Show& s) { s.audio.mixGains[AudioMix::busH].decibels = 12.5; },
       E::invalidAudioMixGain(AudioMix::busH, 12.5)},
      {"Master before Bus A",
       [](Show& s) {
         s.audio.mixGains[AudioMix::busA].decibels = -61;
         s.audio.mixGains[AudioMix::master].decibels = 13;
       },
       E::invalidAudioMixGain(AudioMix::master, 13)},
  };
  expectRows(rows, newShow());
}

// NaN equals nothing, so these compare the case alone.
TEST(ShowValidation, NumbersThatAreNotFiniteFailEveryRange) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    void (*edit)(Show&);
    E::Case fault;
  };
  const Case cases[] = {
      {"mixer width", [](Show& s) { s.workspace.audioMixerWidthFraction = nan; },
       E::Case::invalidAudioMixerWidth},
      {"mix gain", [](Show& s) { s.audio.mixGains[AudioMix::busD].decibels = -inf; },
       E::Case::invalidAudioMixGain},
      {"input gain", [](Show& s) { s.inputs[0].audio.gain.decibels = nan; },
       E::Case::invalidInputAudioGain},
      {"input balance", [](Show& s) { s.inputs[0].audio.balance = nan; },
       E::Case::invalidInputAudioBalance},
      {"split level",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.split->balance = nan;
       },
       E::Case::invalidSplitAudioLevel},
      {"layer opacity",
       [](Show& s) {
         s.inputs.push_back(
             composite(2, {1}, [](CompositeInputSettings& c) { c.layers[0].opacity = nan; }));
       },
       E::Case::invalidCompositeLayerOpacity},
      {"slide duration",
       [](Show& s) {
         s.inputs.push_back(
             images(2, {"/Shows/a.png"}, [](ImageInputSettings& i) { i.slideDuration = inf; }));
       },
       E::Case::invalidImageSlideDuration},
      {"loudness target",
       [](Show& s) {
         s.inputs.push_back(media(2, {"/Shows/a.mov"},
                                  [](MediaFileInputSettings& m) { m.loudnessTargetLUFS = nan; }));
       },
       E::Case::invalidLoudnessTarget},
      {"automation gain",
       [](Show& s) { s.inputs[0].automations = {rule(60, {action(61, K::SetGain{nan})})}; },
       E::Case::invalidAutomationGain},
      {"camera position",
       [](Show& s) {
         s.inputs[0].automations = {rule(60, {action(61, K::MoveCameraToPosition{nan, 0})})};
       },
       E::Case::invalidAutomationCameraSettings},
      {"input recording key frames",
       [](Show& s) { s.outputs.inputRecording.keyframeIntervalSeconds = nan; },
       E::Case::invalidInputRecordingEncoding},
      {"multiview frame",
       [](Show& s) {
         s.multiview.windows = {window(70, {nan, 0, 0.5})};
       },
       E::Case::invalidMultiviewWindow},
      {"replay speed", [](Show& s) { s.replay.playbackSpeed = nan; },
       E::Case::invalidReplayPlaybackSpeed},
  };
  for (const Case& c : cases) {
    Show show = newShow();
    show.inputs = {camera(1)};
    c.edit(show);
    const auto fault = faultOf(show);
    ASSERT_TRUE(fault) << c.what;
    EXPECT_EQ(fault->case_(), c.fault) << c.what;
  }
}

// With a fault at every step, each step's fault wins over all the later ones.
TEST(ShowValidation, StepsReportInTheirOrder) {
  const std::vector<Row> steps = {
      {"name", [](Show& s) { s.name.clear(); }, E::emptyName()},
      {"canvas", [](Show& s) { s.video.width = 100; }, E::invalidCanvasSize(100, 1080)},
      {"frame rate",
       [](Show& s) {
         s.video.frameRate = {0, 1};
       },
       E::invalidFrameRate({0, 1})},
      {"audio engine", [](Show& s) { s.audio.sampleRate.hertz = 1; }, E::invalidAudioSampleRate(1)},
      {"mix chains",
       [](Show& s) { s.audio.mixEffectChains.erase(s.audio.mixEffectChains.begin()); },
       E::missingAudioMixEffectChain(AudioMix::master)},
      {"workspace", [](Show& s) { s.workspace.audioMixerWidthFraction = 0.9; },
       E::invalidAudioMixerWidth(0.9)},
      {"switcher", [](Show& s) { s.switcher.dipDuration.milliseconds = 0; },
       E::invalidDipDuration(0)},
      {"mix chain effects",
       [](Show& s) {
         VST3EffectSlot nameless = slot(40);
         nameless.plugin.name = " ";
         chainOf(s, AudioMix::busA).effects.push_back(nameless);
       },
       E::missingVST3EffectName(id(40))},
      {"mix gains", [](Show& s) { s.audio.mixGains[AudioMix::busB].decibels = 20; },
       E::invalidAudioMixGain(AudioMix::busB, 20)},
      {"inputs", [](Show& s) { s.inputs[0].name = ""; }, E::emptyInputName(id(1))},
      {"composites", [](Show& s) { s.inputs.push_back(composite(2, {99})); },
       E::unknownCompositeLayerInput(id(2), id(99))},
      {"pairings", [](Show& s) { s.inputs[0].audio.pairing.otherInputIDs = {id(98)}; },
       E::unknownAudioPairingInput(id(1), id(98))},
      {"Preview", [](Show& s) { s.switcher.previewInputID = id(97); },
       E::unknownPreviewInputID(id(97))},
      {"Program", [](Show& s) { s.switcher.programInputID = id(96); },
       E::unknownProgramInputID(id(96))},
      {"outputs", [](Show& s) { s.outputs.stream.audio.bitrateKilobitsPerSecond = 10; },
       E::invalidStreamAudioEncoding()},
      {"data sources",
       [](Show& s) { s.dataSources = {dataSource(80, DataSourceRefreshPolicy::poll(0))}; },
       E::invalidDataSourceRefresh(id(80))},
      {"control mappings", [](Show& s) { s.controlMappings = {mapping(81, {})}; },
       E::controlMappingWithoutSteps(id(81))},
      {"multiview",
       [](Show& s) {
         s.multiview.windows = {window(70, {0, 0, 0.5}, MultiviewSource::input(id(95)))};
       },
       E::unknownMultiviewInput(id(70), id(95))},
      {"replay", [](Show& s) { s.replay.ringDurationSeconds = 5; },
       E::invalidReplayRingDuration(5)},
      {"Program picture",
       [](Show& s) {
         InputVideoEffects effects;
         effects.blur.radius = 1;
         s.program.videoEffects = effects;
       },
       E::invalidProgramPicture()},
      {"sync tool",
       [](Show& s) {
         s.syncTool = ShowSyncTool{};
         s.syncTool->cameraInputIDs = {id(94)};
       },
       E::unknownSyncToolInput(id(94))},
      {"framing presets",
       [](Show& s) {
         s.framingPresets = {{id(90), "Wide", badTransform()}};
       },
       E::invalidFramingPreset(id(90))},
      {"meeting devices", [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = 1001; },
       E::invalidMeetingOutputs()},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectStepsInOrder(steps, base);
}

}  // namespace
}  // namespace show_validation_show_test
}  // namespace vorlantic

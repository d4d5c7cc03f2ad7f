#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/show_validation_fixtures.h"

namespace vorlantic {

void PrintTo(const ShowValidationError& error, std::ostream* out) { *out << error.description(); }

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
    std::function<void(Show&)> edit;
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
  for (std::size_t first = 0; first < steps.size(); ++first) {
    Show show = newShow();
    show.inputs = {camera(1)};
    for (std::size_t i = first; i < steps.size(); ++i) steps[i].edit(show);
    EXPECT_EQ(faultOf(show), steps[first].fault) << steps[first].what;
  }
}

TEST(ShowValidation, EffectChains) {
  const auto withSlot = [](VST3EffectSlot effect) {
    return [effect](Show& s) { s.inputs[0].audio.effectChain.effects.push_back(effect); };
  };
  const auto changed = [](std::function<void(VST3EffectSlot&)> change) {
    VST3EffectSlot effect = slot(40);
    change(effect);
    return effect;
  };
  const std::vector<Row> rows = {
      {"a well-formed slot", withSlot(slot(40)), std::nullopt},
      {"lower-case class identifier", withSlot(changed([](VST3EffectSlot& e) {
         e.plugin.classIdentifier = "0123456789abcdef0123456789abcdef";
       })),
       std::nullopt},
      {"31 digits", withSlot(changed([](VST3EffectSlot& e) {
         e.plugin.classIdentifier = "0123456789ABCDEF0123456789ABCDE";
       })),
       E::invalidVST3ClassIdentifier(id(40), "0123456789ABCDEF0123456789ABCDE")},
      {"32 characters with a g", withSlot(changed([](VST3EffectSlot& e) {
         e.plugin.classIdentifier = "0123456789ABCDEF0123456789ABCDEg";
       })),
       E::invalidVST3ClassIdentifier(id(40), "0123456789ABCDEF0123456789ABCDEg")},
      {"blank module",
       withSlot(changed([](VST3EffectSlot& e) { e.plugin.moduleIdentifier = "\n"; })),
       E::missingVST3ModuleIdentifier(id(40))},
      {"blank name", withSlot(changed([](VST3EffectSlot& e) { e.plugin.name = ""; })),
       E::missingVST3EffectName(id(40))},
      {"module before class before name", withSlot(changed([](VST3EffectSlot& e) {
         e.plugin.moduleIdentifier = "";
         e.plugin.classIdentifier = "";
         e.plugin.name = "";
       })),
       E::missingVST3ModuleIdentifier(id(40))},
      {"empty path hint",
       withSlot(changed([](VST3EffectSlot& e) { e.plugin.modulePathHint = " "; })),
       E::emptyVST3ModulePathHint(id(40))},
      {"path hint set", withSlot(changed([](VST3EffectSlot& e) {
         e.plugin.modulePathHint = "/usr/lib/vst3/R.vst3";
       })),
       std::nullopt},
      {"twice in one chain",
       [](Show& s) {
         s.inputs[0].audio.effectChain.effects = {slot(40), slot(40)};
       },
       E::duplicateVST3EffectID(id(40))},
      {"in a mix chain and an input chain: met second, at the input",
       [](Show& s) {
         chainOf(s, AudioMix::busG).effects.push_back(slot(40));
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs[0].transform = badTransform();
       },
       E::duplicateVST3EffectID(id(40))},
      {"the input's earlier faults come first",
       [](Show& s) {
         chainOf(s, AudioMix::busG).effects.push_back(slot(40));
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs[0].audio.balance = 3;
       },
       E::invalidInputAudioBalance(id(1), 3)},
      {"in an input chain and a second-strip chain",
       [](Show& s) {
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.split->effectChain.effects.push_back(slot(40));
       },
       E::duplicateVST3EffectID(id(40))},
      {"in two inputs",
       [](Show& s) {
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs.push_back(camera(2));
         s.inputs[1].audio.effectChain.effects.push_back(slot(40));
       },
       E::duplicateVST3EffectID(id(40))},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectRows(rows, base);
}

TEST(ShowValidation, InputChecks) {
  const std::vector<Row> rows = {
      {"a second input with the first one's id, before its own faults",
       [](Show& s) {
         ShowInput twin = images(1, {});
         twin.name = "";
         s.inputs.push_back(twin);
       },
       E::duplicateInputID(id(1))},
      {"blank name", [](Show& s) { s.inputs[1].name = "\r\n"; }, E::emptyInputName(id(2))},
      {"delay 0", [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = 0; }, std::nullopt},
      {"delay -1", [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = -1; },
       E::negativeInputSynchronizationDelay(id(1), -1)},
      {"gain -60 dB", [](Show& s) { s.inputs[0].audio.gain.decibels = -60; }, std::nullopt},
      {"gain +12.1 dB", [](Show& s) { s.inputs[0].audio.gain.decibels = 12.1; },
       E::invalidInputAudioGain(id(1), 12.1)},
      {"balance -1.5", [](Show& s) { s.inputs[0].audio.balance = -1.5; },
       E::invalidInputAudioBalance(id(1), -1.5)},
      {"first channel 0", [](Show& s) { s.inputs[0].audio.channelSelection.firstChannel = 0; },
       E::invalidInputAudioChannelSelection(id(1), 0)},
      {"a split", [](Show& s) { s.inputs[0].audio.split = split(50, 51); }, std::nullopt},
      {"strip id of another input", [](Show& s) { s.inputs[0].audio.split = split(2, 51); },
       E::duplicateAudioStripID(id(1))},
      {"strip id of an input later in the list",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs.push_back(camera(51));
       },
       E::duplicateAudioStripID(id(1))},
      {"first-strip id of its own input", [](Show& s) { s.inputs[0].audio.split = split(50, 1); },
       E::duplicateAudioStripID(id(1))},
      {"one id for both strips", [](Show& s) { s.inputs[0].audio.split = split(50, 50); },
       E::duplicateAudioStripID(id(1))},
      {"strip ids repeated by a later input",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs.push_back(camera(3));
         s.inputs[2].audio.split = split(52, 50);
       },
       E::duplicateAudioStripID(id(3))},
      {"split gain", [](Show& s) { s.inputs[0].audio.split = split(50, 51, 12.5); },
       E::invalidSplitAudioLevel(id(1))},
      {"enabled split of a mono input",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.channelSelection.mode = InputAudioChannelSelection::Mode::mono;
       },
       E::splitAudioWithoutAPair(id(1))},
      {"enabled split without the input's own sound",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.pairing = InputAudioPairing::none();
       },
       E::splitAudioWithoutAPair(id(1))},
      {"disabled split of a mono input",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.split->isEnabled = false;
         s.inputs[0].audio.channelSelection.mode = InputAudioChannelSelection::Mode::mono;
       },
       std::nullopt},
      {"transform on an audio device", [](Show& s) { s.inputs[1].transform = badTransform(); },
       E::inputTransformUnsupported(id(2))},
      {"invalid transform", [](Show& s) { s.inputs[0].transform = badTransform(); },
       E::invalidInputTransform(id(1))},
      {"invalid frame shape",
       [](Show& s) {
         InputTransform placed = InputTransform::default_();
         placed.shape = InputFrameShape{0.1, 0.01, "not a colour"};
         s.inputs[0].transform = placed;
       },
       E::invalidInputFrameShape(id(1))},
      {"animation on an audio device",
       [](Show& s) { s.inputs[1].transformAnimation = InputTransformAnimation{}; },
       E::inputTransformAnimationUnsupported(id(2))},
      {"invalid animation",
       [](Show& s) { s.inputs[0].transformAnimation = InputTransformAnimation{}; },
       E::invalidInputTransformAnimation(id(1))},
      {"colour adjustment on an audio device, even an invalid one",
       [](Show& s) {
         InputColorAdjustment adjustment;
         adjustment.saturation = 5;
         s.inputs[1].colorAdjustment = adjustment;
       },
       E::inputColorAdjustmentUnsupported(id(2))},
      {"invalid colour adjustment",
       [](Show& s) {
         InputColorAdjustment adjustment;
         adjustment.saturation = 5;
         s.inputs[0].colorAdjustment = adjustment;
       },
       E::invalidInputColorAdjustment(id(1))},
      {"chroma key on an audio device", [](Show& s) { s.inputs[1].chromaKey = greenKey(); },
       E::inputChromaKeyUnsupported(id(2))},
      {"a green key", [](Show& s) { s.inputs[0].chromaKey = greenKey(); }, std::nullopt},
      {"a grey key",
       [](Show& s) {
         InputChromaKey grey = greenKey();
         grey.keyColour = {0.5, 0.5, 0.5};
         s.inputs[0].chromaKey = grey;
       },
       E::invalidInputChromaKey(id(1))},
      {"video effects on an audio device",
       [](Show& s) { s.inputs[1].videoEffects = InputVideoEffects{}; },
       E::inputVideoEffectsUnsupported(id(2))},
      {"invalid video effects",
       [](Show& s) {
         InputVideoEffects effects;
         effects.blur.radius = 0.06;
         s.inputs[0].videoEffects = effects;
       },
       E::invalidInputVideoEffects(id(1))},
      {"noise reduction on a camera", [](Show& s) { s.inputs[0].videoEffects = denoised(); },
       std::nullopt},
      {"noise reduction on images",
       [](Show& s) {
         s.inputs.push_back(images(3, {"/Shows/a.png"}));
         s.inputs[2].videoEffects = denoised();
       },
       E::inputNoiseReductionUnsupported(id(3))},
      {"overlay placement on an audio device",
       [](Show& s) { s.inputs[1].overlayPlacement = placement(1); },
       E::overlayPlacementUnsupported(id(2))},
      {"overlay priority 4", [](Show& s) { s.inputs[0].overlayPlacement = placement(4); },
       std::nullopt},
      {"overlay priority 0", [](Show& s) { s.inputs[0].overlayPlacement = placement(0); },
       E::invalidOverlayPriority(id(1), 0)},
      {"overlay priority 5", [](Show& s) { s.inputs[0].overlayPlacement = placement(5); },
       E::invalidOverlayPriority(id(1), 5)},
      {"camera and audio device armed",
       [](Show& s) {
         s.inputs[0].isArmedForInputRecording = true;
         s.inputs[1].isArmedForInputRecording = true;
       },
       std::nullopt},
      {"images armed",
       [](Show& s) {
         s.inputs.push_back(images(3, {"/Shows/a.png"}));
         s.inputs[2].isArmedForInputRecording = true;
       },
       E::inputRecordingArmedOnUnsupportedInput(id(3))},
      {"images not armed",
       [](Show& s) {
         s.inputs.push_back(images(3, {"/Shows/a.png"}));
         s.inputs[2].isArmedForInputRecording = false;
       },
       std::nullopt},
  };
  Show base = newShow();
  base.inputs = {camera(1), microphone(2)};
  expectRows(rows, base);
}

// One input with a fault at every one of its checks: each wins over the later ones.
TEST(ShowValidation, InputChecksReportInTheirOrder) {
  const std::vector<Row> steps = {
      {"name", [](Show& s) { s.inputs[0].name = " "; }, E::emptyInputName(id(1))},
      {"delay", [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = -5; },
       E::negativeInputSynchronizationDelay(id(1), -5)},
      {"audio", [](Show& s) { s.inputs[0].audio.channelSelection.firstChannel = -1; },
       E::invalidInputAudioChannelSelection(id(1), -1)},
      {"split", [](Show& s) { s.inputs[0].audio.split = split(50, 51, 40); },
       E::invalidSplitAudioLevel(id(1))},
      {"transform", [](Show& s) { s.inputs[0].transform = badTransform(); },
       E::invalidInputTransform(id(1))},
      {"animation", [](Show& s) { s.inputs[0].transformAnimation = InputTransformAnimation{}; },
       E::invalidInputTransformAnimation(id(1))},
      {"colour",
       [](Show& s) {
         InputColorAdjustment adjustment;
         adjustment.contrast = -1;
         s.inputs[0].colorAdjustment = adjustment;
       },
       E::invalidInputColorAdjustment(id(1))},
      {"key", [](Show& s) { s.inputs[0].chromaKey = InputChromaKey{}; },
       E::invalidInputChromaKey(id(1))},
      {"effects", [](Show& s) { s.inputs[0].videoEffects = denoised(); },
       E::inputNoiseReductionUnsupported(id(1))},
      {"overlay placement", [](Show& s) { s.inputs[0].overlayPlacement = placement(9); },
       E::invalidOverlayPriority(id(1), 9)},
      {"recording", [](Show& s) { s.inputs[0].isArmedForInputRecording = true; },
       E::inputRecordingArmedOnUnsupportedInput(id(1))},
      {"automations", [](Show& s) { s.inputs[0].automations = {rule(60, {})}; },
       E::emptyAutomationRule(id(1), id(60))},
      {"source",
       [](Show& s) {
         s.inputs[0].source = WebInputSettings{"https://example.com", 1920, 1080, 0};
       },
       E::invalidWebFrameRate(id(1), 0)},
  };
  for (std::size_t first = 0; first < steps.size(); ++first) {
    Show show = newShow();
    show.inputs = {web(1)};
    for (std::size_t i = first; i < steps.size(); ++i) steps[i].edit(show);
    EXPECT_EQ(faultOf(show), steps[first].fault) << steps[first].what;
  }
}

TEST(ShowValidation, ChecksBySourceKind) {
  const auto add = [](ShowInput input) { return [input](Show& s) { s.inputs.push_back(input); }; };
  using Layers = CompositeInputSettings;
  using Images = ImageInputSettings;
  using Media = MediaFileInputSettings;
  using Overlay = LocalHTMLOverlaySettings;
  using Value = OverlayParameterValue;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string precomposed = "/Shows/Caf\xC3\xA9.png";
  const std::string combining = "/Shows/Cafe\xCC\x81.png";
  const std::vector<Row> rows = {
      // Composites
      {"repeated layer id",
       add(composite(2, {1, 1}, [](Layers& c) { c.layers[1].id = c.layers[0].id; })),
       E::duplicateCompositeLayerID(id(2), layerID(2, 0))},
      {"layer opacity 1.01", add(composite(2, {1}, [](Layers& c) { c.layers[0].opacity = 1.01; })),
       E::invalidCompositeLayerOpacity(id(2), layerID(2, 0))},
      {"layer transform",
       add(composite(2, {1}, [](Layers& c) { c.layers[0].transform = badTransform(); })),
       E::invalidInputTransform(id(2), layerID(2, 0))},
      {"layer frame shape", add(composite(2, {1},
                                          [](Layers& c) {
                                            InputTransform placed = InputTransform::default_();
                                            placed.shape = InputFrameShape{2, 0, "#000000"};
                                            c.layers[0].transform = placed;
                                          })),
       E::invalidInputFrameShape(id(2), layerID(2, 0))},
      // Audio devices
      {"blank device", add(microphone(2, [](CoreAudioInputSettings& d) { d.deviceUID = "\t"; })),
       E::missingCoreAudioInputDeviceUID(id(2))},
      {"preferred rate 0",
       add(microphone(2, [](CoreAudioInputSettings& d) { d.preferredSampleRate = {0}; })),
       E::invalidCoreAudioInputSampleRate(id(2), 0)},
      {"preferred rate 44100",
       add(microphone(2, [](CoreAudioInputSettings& d) { d.preferredSampleRate = {44100}; })),
       std::nullopt},
      // Images
      {"blank folder", add(images(2, {}, [](Images& i) { i.folderPath = " "; })),
       E::emptyImageFolderPath(id(2))},
      {"no pictures", add(images(2, {})), E::emptyImageList(id(2))},
      {"a folder and no pictures yet",
       add(images(2, {}, [](Images& i) { i.folderPath = "/Shows/Slides"; })), std::nullopt},
      {"slides of 0.1 s and of an hour",
       [](Show& s) {
         s.inputs.push_back(images(2, {"/a.png"}, [](Images& i) { i.slideDuration = 0.1; }));
         s.inputs.push_back(images(3, {"/a.png"}, [](Images& i) { i.slideDuration = 3600; }));
       },
       std::nullopt},
      {"slide of 0.09 s", add(images(2, {"/a.png"}, [](Images& i) { i.slideDuration = 0.09; })),
       E::invalidImageSlideDuration(id(2), 0.09)},
      {"transition of 30.5 s",
       add(images(2, {"/a.png"}, [](Images& i) { i.transitionDuration = 30.5; })),
       E::invalidImageTransitionDuration(id(2), 30.5)},
      {"repeated item id",
       add(images(2, {"/a.png", "/b.png"}, [](Images& i) { i.items[1].id = i.items[0].id; })),
       E::duplicateImageItemID(id(2), itemID(2, 0))},
      {"blank file", add(images(2, {"/a.png", " \n"})), E::emptyImageFilePath(id(2), itemID(2, 1))},
      {"one file twice, with a folder",
       add(images(2, {"/Shows/a.png", "/Shows/./a.png"},
                  [](Images& i) { i.folderPath = "/Shows"; })),
       E::duplicateImageFilePath(id(2), "/Shows/a.png")},
      {"one file through its parent", add(images(2, {" /Shows/Gala/../a.png", "/Shows//a.png/"})),
       E::duplicateImageFilePath(id(2), "/Shows/a.png")},
      {"one name in two Unicode forms", add(images(2, {precomposed, combining})),
       E::duplicateImageFilePath(id(2), precomposed)},
      {"names differing in case", add(images(2, {"/Shows/a.png", "/Shows/A.png"})), std::nullopt},
      // Media
      {"loudness -8 LUFS with an empty playlist",
       add(media(2, {}, [](Media& m) { m.loudnessTargetLUFS = -8; })),
       E::invalidLoudnessTarget(id(2), -8)},
      {"loudness -30 LUFS", add(media(2, {"/a.mov"}, [](Media& m) { m.loudnessTargetLUFS = -30; })),
       std::nullopt},
      {"crossfade of 31 s", add(media(2, {}, [](Media& m) { m.crossfadeDuration = 31; })),
       E::invalidMediaCrossfadeDuration(id(2), 31)},
      {"blank media folder", add(media(2, {}, [](Media& m) { m.folderPath = ""; })),
       E::emptyMediaFolderPath(id(2))},
      {"empty playlist", add(media(2, {})), E::emptyMediaPlaylist(id(2))},
      {"repeated playlist id",
       add(media(2, {"/a.mov", "/b.mov"}, [](Media& m) { m.items[1].id = m.items[0].id; })),
       E::duplicateMediaPlaylistItemID(id(2), itemID(2, 0))},
      {"blank media file", add(media(2, {""})), E::emptyMediaFilePath(id(2), itemID(2, 0))},
      {"media file twice", add(media(2, {"/Shows/a.mov", "/Shows/b.mov", "/Shows/./b.mov"})),
       E::duplicateMediaFilePath(id(2), "/Shows/b.mov")},
      // NDI
      {"no sender", add(ndi(2, [](NDIInputSettings& n) { n.sourceName = " "; })),
       E::missingNDISourceName(id(2))},
      {"no sender, a blank address", add(ndi(2,
                                             [](NDIInputSettings& n) {
                                               n.sourceName = "";
                                               n.manualAddress = "  ";
                                             })),
       E::missingNDISourceName(id(2))},
      {"no sender, an address to dial", add(ndi(2,
                                                [](NDIInputSettings& n) {
                                                  n.sourceName = "";
                                                  n.manualAddress = "10.0.0.5";
                                                })),
       std::nullopt},
      // Network and replay
      {"network and replay inputs",
       [](Show& s) {
         s.inputs.push_back(inputOf(2, NetworkInputSettings{}));
         s.inputs.push_back(inputOf(3, ReplayInputSettings{}));
       },
       std::nullopt},
      // Overlays
      {"built-in overlay: nothing checked", add(overlay(2,
                                                        [](Overlay& o) {
                                                          o.factoryOverlayID = "lower-third";
                                                          o.packageDirectoryPath = "";
                                                          o.parameterValues = {
                                                              {"", Value::color("")}};
                                                        })),
       std::nullopt},
      {"no package folder", add(overlay(2, [](Overlay& o) { o.packageDirectoryPath = " "; })),
       E::missingOverlayPackageDirectory(id(2))},
      {"blank parameter key", add(overlay(2,
                                          [](Overlay& o) {
                                            o.parameterValues = {{"title", Value::text("")},
                                                                 {" ", Value::text("x")}};
                                          })),
       E::emptyOverlayParameterID(id(2))},
      {"number not finite",
       add(overlay(2, [](Overlay& o) { o.parameterValues = {{"score", Value::number(nan)}}; })),
       E::invalidOverlayParameterValue(id(2), "score")},
      {"of two bad values the one with the lower key",
       add(overlay(2,
                   [](Overlay& o) {
                     o.parameterValues = {{"zeta", Value::number(nan)},
                                          {"alpha", Value::color(" ")}};
                   })),
       E::invalidOverlayParameterValue(id(2), "alpha")},
      // Statistics
      {"the second of three statistics cards",
       [](Show& s) {
         s.inputs.insert(s.inputs.begin(), statistics(4));
         s.inputs.push_back(statistics(2));
         s.inputs.push_back(statistics(3));
       },
       E::secondStatisticsInput(id(2))},
      {"one statistics card", add(statistics(2)), std::nullopt},
      // Cameras
      {"blank camera", add(camera(2, [](UVCInputSettings& c) { c.deviceUniqueID = ""; })),
       E::missingUVCDeviceUniqueID(id(2))},
      {"format of width 0", add(camera(2,
                                       [](UVCInputSettings& c) {
                                         c.formatPreference = VideoCaptureFormatPreference{
                                             0, 1080, InputVideoScanMode::progressive, {30, 1}};
                                       })),
       E::invalidInputVideoFormat(id(2))},
      {"format at 30/0", add(camera(2,
                                    [](UVCInputSettings& c) {
                                      c.formatPreference = VideoCaptureFormatPreference{
                                          1920, 1080, InputVideoScanMode::progressive, {30, 0}};
                                    })),
       E::invalidInputVideoFormat(id(2))},
      {"format 1920 x 1080 at 30", add(camera(2,
                                              [](UVCInputSettings& c) {
                                                c.formatPreference = VideoCaptureFormatPreference{
                                                    1920,
                                                    1080,
                                                    InputVideoScanMode::progressive,
                                                    {30, 1}};
                                              })),
       std::nullopt},
      // Web pages
      {"address without a scheme",
       add(web(2, [](WebInputSettings& w) { w.urlString = "example.com/score"; })),
       E::invalidWebURL(id(2), "example.com/score")},
      {"viewport 7680 x 16", add(web(2,
                                     [](WebInputSettings& w) {
                                       w.viewportWidth = 7680;
                                       w.viewportHeight = 16;
                                     })),
       std::nullopt},
      {"viewport 15 high", add(web(2, [](WebInputSettings& w) { w.viewportHeight = 15; })),
       E::invalidWebViewport(id(2), 1920, 15)},
      {"61 pictures a second", add(web(2, [](WebInputSettings& w) { w.frameRate = 61; })),
       E::invalidWebFrameRate(id(2), 61)},
      // Windows
      {"application a line break",
       add(windowCapture(2, [](WindowCaptureSettings& w) { w.applicationBundleID = "\n"; })),
       std::nullopt},
      {"application of spaces and tabs",
       add(windowCapture(2, [](WindowCaptureSettings& w) { w.applicationBundleID = " \t "; })),
       E::windowInputWithoutApplication(id(2))},
      // Blackmagic
      {"no connector",
       add(blackmagic(2, [](BlackmagicInputSettings& b) { b.persistentIdentifier = "\n"; })),
       E::missingBlackmagicConnectorIdentifier(id(2))},
      {"a connector", add(blackmagic(2)), std::nullopt},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectRows(rows, base);
}

TEST(ShowValidation, AutomationRules) {
  const auto rules = [](std::vector<SourceAutomation> list) {
    return [list](Show& s) { s.inputs[0].automations = list; };
  };
  const auto one = [&rules](const AutomationActionKind& kind) {
    return rules({rule(60, {action(61, kind)})});
  };
  const auto cameraFault = [](AutomationActionVerb verb) {
    return E::invalidAutomationCameraSettings(id(1), std::string(operatorLabel(verb)));
  };
  constexpr std::int64_t longest = 9'223'372'036'854;
  const std::vector<Row> rows = {
      {"repeated rule id", rules({rule(60, {action(61, K::Cut{})}), rule(60, {})}),
       E::duplicateAutomationRuleID(id(1), id(60))},
      {"delay 30000 ms",
       [](Show& s) { s.inputs[0].automations = {rule(60, {action(61, K::Cut{})}, 30000)}; },
       std::nullopt},
      {"delay 30001 ms", rules({rule(60, {action(61, K::Cut{})}, 30001)}),
       E::invalidAutomationDelay(id(1), 30001)},
      {"delay -1 ms", rules({rule(60, {action(61, K::Cut{})}, -1)}),
       E::invalidAutomationDelay(id(1), -1)},
      {"delay before missing actions", rules({rule(60, {}, 40000)}),
       E::invalidAutomationDelay(id(1), 40000)},
      {"no actions, before a later rule's faults",
       rules({rule(60, {action(61, K::Cut{})}), rule(62, {}),
              rule(63, {action(64, K::Cut{}), action(64, K::Cut{})})}),
       E::emptyAutomationRule(id(1), id(62))},
      {"repeated action id", rules({rule(60, {action(61, K::Cut{}), action(61, K::Cut{})})}),
       E::duplicateAutomationActionID(id(1), id(61))},
      {"one action id in two rules",
       rules({rule(60, {action(61, K::Cut{})}), rule(62, {action(61, K::Cut{})})}), std::nullopt},
      {"fade without a length", one(K::Fade{}), std::nullopt},
      {"fade of 0 ms", one(K::Fade{0}), E::invalidAutomationFadeDuration(id(1), 0)},
      {"the longest fade", one(K::Fade{longest}), std::nullopt},
      {"a fade too long for nanoseconds", one(K::Fade{longest + 1}),
       E::invalidAutomationFadeDuration(id(1), longest + 1)},
      {"fadePreview is not checked", one(K::FadePreview{0}), std::nullopt},
      {"item -1", one(K::GoToItem{-1}), E::invalidAutomationItemIndex(id(1), -1)},
      {"gain +13 dB", one(K::SetGain{13}), E::invalidAutomationGain(id(1), 13)},
      {"mix gain -61 dB", one(K::SetMixGain{AudioMix::busE, -61}),
       E::invalidAutomationGain(id(1), -61)},
      {"camera preset 10", one(K::RecallCameraPreset{10, std::nullopt}),
       E::invalidAutomationCameraPreset(id(1), 10)},
      {"camera preset 9 at speed 2", one(K::RecallCameraPreset{9, 2.0}),
       cameraFault(AutomationActionVerb::recallCameraPreset)},
      {"camera preset 9 at full speed", one(K::RecallCameraPreset{9, 1.0}), std::nullopt},
      {"phone zoom 200", one(K::SetPhoneZoom{200, std::nullopt}),
       cameraFault(AutomationActionVerb::setPhoneZoom)},
      {"phone zoom 2 over 500 ms", one(K::SetPhoneZoom{2, 500}), std::nullopt},
      {"zoom step of 0 %", one(K::StepPhoneZoom{0}),
       cameraFault(AutomationActionVerb::stepPhoneZoom)},
      {"nudge of 20 ms", one(K::NudgeCamera{CameraNudgeDirection::up, 0.5, 20}),
       cameraFault(AutomationActionVerb::nudgeCamera)},
      {"camera home", one(K::CameraHome{}), std::nullopt},
      {"capture without a length", one(K::CaptureReplayClip{}), std::nullopt},
      {"capture of 300 s", one(K::CaptureReplayClip{300}), std::nullopt},
      {"capture of 0 s", one(K::CaptureReplayClip{0}),
       E::invalidAutomationCaptureDuration(id(1), 0)},
      {"capture of 301 s", one(K::CaptureReplayClip{301}),
       E::invalidAutomationCaptureDuration(id(1), 301)},
      {"framing glide of 10 s", one(K::RecallFramingPreset{id(90), std::nullopt, 10000}),
       std::nullopt},
      {"framing glide of 10.001 s", one(K::RecallFramingPreset{id(90), std::nullopt, 10001}),
       E::invalidFramingGlide(id(1), 10001)},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectRows(rows, base);
}

TEST(ShowValidation, CompositeReferencesAndCycles) {
  const auto inputs = [](std::vector<ShowInput> list) {
    return [list](Show& s) { s.inputs = list; };
  };
  const std::vector<Row> rows = {
      {"a composite of a camera", inputs({camera(1), composite(2, {1})}), std::nullopt},
      {"an unknown layer before the cycle", inputs({composite(1, {1, 9})}),
       E::unknownCompositeLayerInput(id(1), id(9))},
      {"an overlay as a layer", inputs({overlay(1), composite(2, {1})}),
       E::overlayInputInComposite(id(2), id(1))},
      {"A and B holding each other, A first", inputs({composite(1, {2}), composite(2, {1})}),
       E::compositeCycle(id(1))},
      {"A and B holding each other, B first", inputs({composite(2, {1}), composite(1, {2})}),
       E::compositeCycle(id(2))},
      {"a composite holding itself", inputs({camera(3), composite(1, {3, 1})}),
       E::compositeCycle(id(1))},
      {"A and C both holding B",
       inputs({composite(1, {2}), camera(4), composite(2, {4}), composite(3, {2})}), std::nullopt},
      {"the loop is reported where it closes",
       inputs({composite(1, {2}), composite(2, {3}), composite(3, {2})}), E::compositeCycle(id(2))},
      {"a duplicate id is never a reference fault",
       inputs({camera(1), composite(2, {1}), camera(1)}), E::duplicateInputID(id(1))},
  };
  expectRows(rows, newShow());
}

TEST(ShowValidation, AudioPairingsAndCycles) {
  const auto paired = [](ShowInput input, std::vector<int> others, bool own = true) {
    input.audio.pairing.includesOwn = own;
    for (int other : others) input.audio.pairing.otherInputIDs.push_back(id(other));
    return input;
  };
  const auto inputs = [](std::vector<ShowInput> list) {
    return [list](Show& s) { s.inputs = list; };
  };
  const std::vector<Row> rows = {
      {"a camera with a microphone's sound", inputs({paired(camera(1), {2}), microphone(2)}),
       std::nullopt},
      {"paired with itself", inputs({paired(camera(1), {1})}), E::invalidAudioPairing(id(1))},
      {"one input twice", inputs({paired(camera(1), {2, 2}), microphone(2)}),
       E::invalidAudioPairing(id(1))},
      {"an unknown input", inputs({paired(camera(1), {9})}),
       E::unknownAudioPairingInput(id(1), id(9))},
      {"the first input's fault first", inputs({paired(camera(1), {9}), paired(camera(2), {2})}),
       E::unknownAudioPairingInput(id(1), id(9))},
      {"a composite's sound", inputs({camera(1), paired(composite(2, {1}), {1})}),
       E::audioPairingUnsupportedForComposite(id(2))},
      {"a composite with its own sound", inputs({camera(1), composite(2, {1})}), std::nullopt},
      {"a composite without its own sound",
       inputs({camera(1), paired(composite(2, {1}), {}, false)}),
       E::audioPairingUnsupportedForComposite(id(2))},
      {"paired with a composite", inputs({camera(1), composite(2, {1}), paired(camera(3), {2})}),
       E::audioPairingTargetIsComposite(id(3), id(2))},
      {"X and Y paired with each other, X first",
       inputs({paired(camera(1), {2}), paired(camera(2), {1})}), E::audioPairingCycle(id(1))},
      {"X and Y paired with each other, Y first",
       inputs({paired(camera(2), {1}), paired(camera(1), {2})}), E::audioPairingCycle(id(2))},
      {"the loop is reported where it closes",
       inputs({paired(camera(1), {2}), paired(camera(2), {3}), paired(camera(3), {2})}),
       E::audioPairingCycle(id(2))},
      {"two inputs sharing one sound",
       inputs({paired(camera(1), {3}), paired(camera(2), {3}), microphone(3)}), std::nullopt},
  };
  expectRows(rows, newShow());
}

TEST(ShowValidation, PreviewAndProgram) {
  const std::vector<Row> rows = {
      {"a camera on both",
       [](Show& s) {
         s.switcher.previewInputID = id(1);
         s.switcher.programInputID = id(1);
       },
       std::nullopt},
      {"unknown Preview", [](Show& s) { s.switcher.previewInputID = id(9); },
       E::unknownPreviewInputID(id(9))},
      {"an audio device on Preview", [](Show& s) { s.switcher.previewInputID = id(2); },
       E::audioOnlyInputSelectedForPreview(id(2))},
      {"an overlay on Preview", [](Show& s) { s.switcher.previewInputID = id(3); }, std::nullopt},
      {"Preview before Program",
       [](Show& s) {
         s.switcher.previewInputID = id(2);
         s.switcher.programInputID = id(9);
       },
       E::audioOnlyInputSelectedForPreview(id(2))},
      {"unknown Program", [](Show& s) { s.switcher.programInputID = id(9); },
       E::unknownProgramInputID(id(9))},
      {"an overlay on Program", [](Show& s) { s.switcher.programInputID = id(3); },
       E::overlayInputSelectedForProgram(id(3))},
      {"an audio device on Program", [](Show& s) { s.switcher.programInputID = id(2); },
       E::audioOnlyInputSelectedForProgram(id(2))},
  };
  Show base = newShow();
  base.inputs = {camera(1), microphone(2), overlay(3)};
  expectRows(rows, base);
}

TEST(ShowValidation, Outputs) {
  const auto destination = [](int n, StreamDestinationProtocol transport, std::int64_t latency) {
    StreamDestination made;
    made.id = id(n);
    made.name = "Destination";
    made.transport = transport;
    made.srtLatencyMilliseconds = latency;
    return made;
  };
  const auto ownEncoding = [](StreamPicture picture, std::optional<std::int64_t> width,
                              std::optional<std::int64_t> height) {
    return StreamDestinationEncoding{OutputVideoEncodingSettings{width, height, 4000, 2.0},
                                     StreamVideoCodecSetting::h264,
                                     OutputAudioEncodingSettings{128}, picture};
  };
  const auto withDestination = [](StreamDestination made) {
    return [made](Show& s) { s.outputs.stream.destinations.push_back(made); };
  };
  using P = StreamDestinationProtocol;
  StreamDestination portraitWithoutSize = destination(30, P::rtmp, 0);
  portraitWithoutSize.encoding = ownEncoding(StreamPicture::portraitCropped, {}, {});
  StreamDestination portraitUpright = destination(30, P::rtmp, 0);
  portraitUpright.encoding = ownEncoding(StreamPicture::portraitFitted, 1080, 1920);
  StreamDestination portraitWide = destination(30, P::rtmp, 0);
  portraitWide.encoding = ownEncoding(StreamPicture::portraitRotated, 1920, 1080);
  StreamDestination landscape = destination(30, P::srt, 20);
  landscape.encoding = ownEncoding(StreamPicture::landscape, {}, {});
  StreamDestination quiet = destination(30, P::rtmp, 0);
  quiet.encoding = ownEncoding(StreamPicture::landscape, {}, {});
  quiet.encoding->audio.bitrateKilobitsPerSecond = 32;

  const std::vector<Row> rows = {
      {"stream video at 100 kbit/s",
       [](Show& s) { s.outputs.stream.video.bitrateKilobitsPerSecond = 100; },
       E::invalidStreamVideoEncoding()},
      {"stream audio at 64 and recording at its defaults",
       [](Show& s) { s.outputs.stream.audio.bitrateKilobitsPerSecond = 64; }, std::nullopt},
      {"stream audio at 321 kbit/s",
       [](Show& s) { s.outputs.stream.audio.bitrateKilobitsPerSecond = 321; },
       E::invalidStreamAudioEncoding()},
      {"recording video at 499 kbit/s",
       [](Show& s) { s.outputs.recording.video.bitrateKilobitsPerSecond = 499; },
       E::invalidRecordingVideoEncoding()},
      {"input recording at 60001 kbit/s",
       [](Show& s) { s.outputs.inputRecording.videoBitrateKilobitsPerSecond = 60001; },
       E::invalidInputRecordingEncoding()},
      {"input recording with key frames every 10 s",
       [](Show& s) { s.outputs.inputRecording.keyframeIntervalSeconds = 10; }, std::nullopt},
      {"input recording with key frames every 0 s",
       [](Show& s) { s.outputs.inputRecording.keyframeIntervalSeconds = 0; },
       E::invalidInputRecordingEncoding()},
      {"blank input recording folder, before SDI",
       [](Show& s) {
         s.outputs.inputRecording.folderPath = " ";
         s.outputs.sdi.connectors = {{"", "Out 1", true}};
       },
       E::emptyInputRecordingFolderPath()},
      {"blank SDI connector",
       [](Show& s) {
         s.outputs.sdi.connectors = {{"\n", "Out 1", true}};
       },
       E::emptySDIOutputConnectorIdentifier()},
      {"one SDI connector twice, before the recording folder",
       [](Show& s) {
         s.outputs.sdi.connectors = {{"DL-1", "Out 1", true}, {"DL-1", "Out 1", false}};
         s.outputs.recording.folderPath = "";
       },
       E::duplicateSDIOutputConnector()},
      {"SDI connectors differing in case",
       [](Show& s) {
         s.outputs.sdi.connectors = {{"DL-a", "Out 1", true}, {"DL-A", "Out 2", true}};
       },
       std::nullopt},
      {"blank recording folder", [](Show& s) { s.outputs.recording.folderPath = "\t"; },
       E::emptyRecordingFolderPath()},
      {"a recording folder", [](Show& s) { s.outputs.recording.folderPath = "/Recordings"; },
       std::nullopt},
      {"one destination id twice",
       [destination](Show& s) {
         s.outputs.stream.destinations = {destination(30, P::rtmp, 0), destination(30, P::srt, 1)};
       },
       E::duplicateStreamDestinationID(id(30))},
      {"SRT at 20 ms", withDestination(destination(30, P::srt, 20)), std::nullopt},
      {"SRT at 19 ms", withDestination(destination(30, P::srt, 19)),
       E::invalidStreamDestinationSRTLatency(id(30))},
      {"SRT at 10001 ms", withDestination(destination(30, P::srt, 10001)),
       E::invalidStreamDestinationSRTLatency(id(30))},
      {"RTMP with a latency of 0", withDestination(destination(30, P::rtmp, 0)), std::nullopt},
      {"own portrait encoding without a size", withDestination(portraitWithoutSize),
       E::invalidStreamDestinationEncoding(id(30))},
      {"own portrait encoding 1080 x 1920", withDestination(portraitUpright), std::nullopt},
      {"own portrait encoding 1920 x 1080", withDestination(portraitWide),
       E::invalidStreamDestinationEncoding(id(30))},
      {"own landscape encoding", withDestination(landscape), std::nullopt},
      {"own encoding with 32 kbit/s of sound", withDestination(quiet),
       E::invalidStreamDestinationEncoding(id(30))},
  };
  expectRows(rows, newShow());
}

TEST(ShowValidation, DataSourcesAndControlMappings) {
  using R = DataSourceRefreshPolicy;
  const auto sources = [](std::vector<ShowDataSource> list) {
    return [list](Show& s) { s.dataSources = list; };
  };
  const auto remote = [](int n, DataSourceRefreshPolicy refresh) {
    ShowDataSource source = dataSource(n, refresh);
    source.origin = DataSourceOrigin::remote("https://example.com/scores.json");
    return source;
  };
  const auto mappings = [](std::vector<ShowControlMapping> list) {
    return [list](Show& s) { s.controlMappings = list; };
  };
  const std::vector<Row> rows = {
      {"polled every hour", sources({dataSource(80, R::poll(3600))}), std::nullopt},
      {"polled every 0 s", sources({dataSource(80, R::poll(0))}),
       E::invalidDataSourceRefresh(id(80))},
      {"polled every 3601 s", sources({dataSource(80, R::poll(3601))}),
       E::invalidDataSourceRefresh(id(80))},
      {"watching a local file", sources({dataSource(80, R::watchFile())}), std::nullopt},
      {"watching a remote address", sources({remote(80, R::watchFile())}),
       E::unsupportedDataSourceRefresh(id(80))},
      {"a remote address read by hand", sources({remote(80, R::manual())}), std::nullopt},
      {"one source id twice", sources({dataSource(80, R::manual()), remote(80, R::poll(0))}),
       E::duplicateDataSourceID(id(80))},
      {"a mapping with a step of 60 s", mappings({mapping(81, {60000})}), std::nullopt},
      {"one mapping id twice, before a missing step", mappings({mapping(81, {0}), mapping(81, {})}),
       E::duplicateControlMappingID(id(81))},
      {"a mapping without steps", mappings({mapping(81, {})}),
       E::controlMappingWithoutSteps(id(81))},
      {"a step of 60.001 s", mappings({mapping(81, {0, 60001})}),
       E::controlMappingDelayOutOfRange(id(81))},
      {"a step of -1 ms", mappings({mapping(81, {-1})}), E::controlMappingDelayOutOfRange(id(81))},
      {"data sources before mappings",
       [](Show& s) {
         s.dataSources = {dataSource(80, R::poll(0))};
         s.controlMappings = {mapping(81, {})};
       },
       E::invalidDataSourceRefresh(id(80))},
  };
  expectRows(rows, newShow());
}

TEST(ShowValidation, Multiview) {
  const auto windows = [](std::vector<MultiviewWindow> list) {
    return [list](Show& s) { s.multiview.windows = list; };
  };
  const std::vector<Row> rows = {
      {"Program, Preview, an input and an empty window",
       windows({window(70, {0, 0, 0.5}, MultiviewSource::program()),
                window(71, {0.5, 0, 0.5}, MultiviewSource::preview()),
                window(72, {0, 0.5, 0.5}, MultiviewSource::input(id(1))),
                window(73, {0.5, 0.5, 0.5})}),
       std::nullopt},
      {"one window id twice", windows({window(70, {0, 0, 0.5}), window(70, {0.5, 0, 0.5})}),
       E::duplicateMultiviewWindowID(id(70))},
      {"off the canvas", windows({window(70, {0.6, 0, 0.5})}), E::invalidMultiviewWindow(id(70))},
      {"overlapping by a hundred-thousandth",
       windows({window(70, {0, 0, 0.5}), window(71, {0.25, 0.25, 0.25}),
                window(72, {0.49999, 0.49999, 0.5})}),
       E::overlappingMultiviewWindow(id(71))},
      {"overlapping a window two places back",
       windows({window(70, {0, 0, 0.5}), window(71, {0.5, 0.5, 0.5}),
                window(72, {0.49999, 0.49999, 0.25})}),
       E::overlappingMultiviewWindow(id(72))},
      {"overlapping by half a millionth",
       windows({window(70, {0, 0, 0.5}), window(71, {0.4999995, 0.4999995, 0.5})}), std::nullopt},
      {"overlapping across only", windows({window(70, {0, 0, 0.5}), window(71, {0.25, 0.5, 0.5})}),
       std::nullopt},
      {"an unknown input", windows({window(70, {0, 0, 0.5}, MultiviewSource::input(id(9)))}),
       E::unknownMultiviewInput(id(70), id(9))},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectRows(rows, base);
}

TEST(ShowValidation, Replay) {
  const std::vector<Row> rows = {
      {"two replay inputs before any replay setting",
       [](Show& s) {
         s.inputs = {inputOf(1, ReplayInputSettings{}), inputOf(2, ReplayInputSettings{})};
         s.replay.ringDurationSeconds = 5;
       },
       E::duplicateReplayInput()},
      {"one replay input", [](Show& s) { s.inputs = {inputOf(1, ReplayInputSettings{})}; },
       std::nullopt},
      {"ring of 9 s", [](Show& s) { s.replay.ringDurationSeconds = 9; },
       E::invalidReplayRingDuration(9)},
      {"ring of 301 s", [](Show& s) { s.replay.ringDurationSeconds = 301; },
       E::invalidReplayRingDuration(301)},
      {"capture of 30 s from a ring of 30 s",
       [](Show& s) {
         s.replay.ringDurationSeconds = 30;
         s.replay.captureSeconds = 30;
       },
       std::nullopt},
      {"capture of 31 s from a ring of 30 s",
       [](Show& s) {
         s.replay.ringDurationSeconds = 30;
         s.replay.captureSeconds = 31;
       },
       E::invalidReplayCaptureDuration(31, 30)},
      {"capture of 0 s", [](Show& s) { s.replay.captureSeconds = 0; },
       E::invalidReplayCaptureDuration(0, 60)},
      {"fade of 99 ms", [](Show& s) { s.replay.interClipFadeMilliseconds = 99; },
       E::invalidReplayInterClipFade(99)},
      {"fade of 5000 ms", [](Show& s) { s.replay.interClipFadeMilliseconds = 5000; }, std::nullopt},
      {"odd picture width",
       [](Show& s) {
         s.replay.video.width = 1279;
         s.replay.video.height = 720;
       },
       E::invalidReplayVideoEncoding()},
      {"sound at 63 kbit/s", [](Show& s) { s.replay.audio.bitrateKilobitsPerSecond = 63; },
       E::invalidReplayAudioEncoding()},
      {"speed 0.24", [](Show& s) { s.replay.playbackSpeed = 0.24; },
       E::invalidReplayPlaybackSpeed(0.24)},
      {"speed 2", [](Show& s) { s.replay.playbackSpeed = 2; }, std::nullopt},
      {"no bucket", [](Show& s) { s.replay.buckets.clear(); }, E::missingReplayBucket()},
      {"one bucket id twice, before a blank name",
       [](Show& s) {
         s.replay.buckets.push_back(ReplayBucketDefinition::default_());
         s.replay.buckets.back().name = "";
       },
       E::duplicateReplayBucketID(ReplayBucketDefinition::defaultBucketID())},
      {"blank bucket name",
       [](Show& s) {
         s.replay.buckets.push_back({id(75), " \n"});
       },
       E::emptyReplayBucketName()},
  };
  expectRows(rows, newShow());
}

TEST(ShowValidation, ProgramPictureSyncToolFramingPresetsAndMeetingDevices) {
  const auto syncTool = [](std::optional<int> reference, std::vector<int> cameras,
                           std::vector<int> sounds) {
    return [=](Show& s) {
      ShowSyncTool tool;
      if (reference) tool.referenceSoundInputID = id(*reference);
      for (int n : cameras) tool.cameraInputIDs.push_back(id(n));
      for (int n : sounds) tool.soundInputIDs.push_back(id(n));
      s.syncTool = tool;
    };
  };
  const std::vector<Row> rows = {
      {"Program noise reduction", [](Show& s) { s.program.videoEffects = denoised(); },
       E::programNoiseReductionUnsupported()},
      {"invalid Program effects with noise reduction",
       [](Show& s) {
         InputVideoEffects effects = denoised();
         effects.noiseReduction.amount = 2;
         s.program.videoEffects = effects;
       },
       E::invalidProgramPicture()},
      {"Program noise reduction switched off",
       [](Show& s) {
         InputVideoEffects effects = denoised();
         effects.noiseReduction.isOn = false;
         s.program.videoEffects = effects;
       },
       std::nullopt},
      {"a sync tool of the show's inputs", syncTool(2, {1}, {}), std::nullopt},
      {"of several unknown members the lowest id", syncTool(9, {8, 1}, {7}),
       E::unknownSyncToolInput(id(7))},
      {"the lowest id whatever the lists' order", syncTool(std::nullopt, {1}, {9, 8}),
       E::unknownSyncToolInput(id(8))},
      {"unknown before repeated", syncTool(1, {1}, {9}), E::unknownSyncToolInput(id(9))},
      {"a member twice", syncTool(2, {1}, {2}), E::invalidSyncTool()},
      {"one preset id twice, before an invalid framing",
       [](Show& s) {
         s.framingPresets = {{id(90), "Wide", InputTransform::default_()},
                             {id(90), "Tight", badTransform()}};
       },
       E::duplicateFramingPresetID(id(90))},
      {"an invalid framing",
       [](Show& s) {
         s.framingPresets = {{id(90), "Wide", InputTransform::default_()},
                             {id(91), "Tight", badTransform()}};
       },
       E::invalidFramingPreset(id(91))},
      {"meeting microphone 1000 ms late",
       [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = 1000; }, std::nullopt},
      {"meeting microphone 1001 ms late",
       [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = 1001; },
       E::invalidMeetingOutputs()},
      {"meeting microphone early",
       [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = -1; },
       E::invalidMeetingOutputs()},
  };
  Show base = newShow();
  base.inputs = {camera(1), microphone(2)};
  expectRows(rows, base);
}

// Chains as long as a hostile file may make them are searched without deep recursion.
TEST(ShowValidation, LongChainsOfReferences) {
  constexpr int count = 20000;
  // Composite n holds composite n + 1; the last one holds `last`.
  const auto chain = [](const Uuid& last) {
    Show show = newShow();
    show.inputs.push_back(camera(1));
    for (int n = 0; n < count; ++n) {
      CompositeLayer layer;
      layer.id = bigID(count + n);
      layer.inputID = n + 1 < count ? bigID(n + 1) : last;
      ShowInput each =
          composite(0, {}, [&layer](CompositeInputSettings& c) { c.layers = {layer}; });
      each.id = bigID(n);
      show.inputs.push_back(each);
    }
    return show;
  };
  EXPECT_EQ(faultOf(chain(id(1))), std::nullopt);
  EXPECT_EQ(faultOf(chain(bigID(0))), E::compositeCycle(bigID(0)));

  Show paired = newShow();
  for (int n = 0; n < count; ++n) {
    ShowInput each = camera(0);
    each.id = bigID(n);
    each.audio.pairing.otherInputIDs = {bigID((n + 1) % count)};
    paired.inputs.push_back(each);
  }
  EXPECT_EQ(faultOf(paired), E::audioPairingCycle(bigID(0)));
}

}  // namespace
}  // namespace vorlantic

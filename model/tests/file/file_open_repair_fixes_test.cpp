// What each fix changes, and what it leaves alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/file/show_open_repair.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace file_open_repair_fixes_test {
namespace {

using testsupport::id;
using testsupport::input;

using E = ShowValidationError;
using K = AutomationActionKind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

ShowInput camera(int n, std::string name = "Cam") {
  UVCInputSettings settings;
  settings.deviceUniqueID = "cam";
  return input(n, std::move(name), settings);
}

Show showWith(std::vector<ShowInput> inputs) {
  Show show = Show::new_(id(200));
  show.inputs = std::move(inputs);
  return show;
}

std::string fix(const E& error, Show& show) { return ShowOpenRepair::apply(error, show); }

template <class List>
std::set<Uuid> distinct(const List& list) {
  std::set<Uuid> ids;
  for (const auto& element : list) ids.insert(element.id);
  return ids;
}

// ---- Show-wide ----

TEST(ShowOpenRepairFixes, RenewingAnIdKeepsTheFirstAndGivesEachLaterOneItsOwn) {
  Show show = showWith({});
  for (int i = 0; i < 3; ++i) {
    StreamDestination destination;
    destination.id = id(1);
    show.outputs.stream.destinations.push_back(destination);
  }
  fix(E::duplicateStreamDestinationID(id(1)), show);
  const auto& destinations = show.outputs.stream.destinations;
  EXPECT_EQ(destinations[0].id, id(1));
  EXPECT_EQ(distinct(destinations).size(), 3u);
}

TEST(ShowOpenRepairFixes, MixLevelsAndChains) {
  Show show = showWith({});
  EXPECT_EQ(fix(E::invalidAudioMixGain(AudioMix::busB, nan), show),
            "Bus B's level not a number dB was out of range and was brought back into it.");
  EXPECT_EQ(show.audio.mixGains[AudioMix::busB].decibels, 0);
  fix(E::invalidAudioMixGain(AudioMix::master, -80), show);
  EXPECT_EQ(show.audio.mixGains[AudioMix::master].decibels, -60);

  // A missing chain is added where its mix belongs.
  show.audio.mixEffectChains.erase(show.audio.mixEffectChains.begin() + 2);
  fix(E::missingAudioMixEffectChain(AudioMix::busB), show);
  EXPECT_EQ(show.audio.mixEffectChains, AudioMixEffectChain::defaults());

  // Of three chains for a mix the first stays.
  AudioMixEffectChain later{AudioMix::busC, {}, {}};
  later.builtInEffects.eq.isOn = true;
  show.audio.mixEffectChains.push_back(later);
  show.audio.mixEffectChains.push_back(later);
  fix(E::duplicateAudioMixEffectChain(AudioMix::busC), show);
  EXPECT_EQ(show.audio.mixEffectChains, AudioMixEffectChain::defaults());
}

VST3EffectSlot slot(int n) {
  VST3EffectSlot made;
  made.id = id(n);
  made.plugin.name = "EQ";
  made.plugin.modulePathHint = " ";
  return made;
}

TEST(ShowOpenRepairFixes, EffectSlotsAreFoundInEveryChain) {
  Show show = showWith({camera(1)});
  InputAudioSplit split;
  split.effectChain.effects = {slot(5)};
  show.inputs[0].audio.split = split;
  show.inputs[0].audio.effectChain.effects = {slot(6)};
  show.audio.mixEffectChains[4].effectChain.effects = {slot(5)};

  // The mix chains are walked before the inputs' strips, so the mix's slot keeps the id.
  fix(E::duplicateVST3EffectID(id(5)), show);
  EXPECT_EQ(show.audio.mixEffectChains[4].effectChain.effects[0].id, id(5));
  EXPECT_NE(show.inputs[0].audio.split->effectChain.effects[0].id, id(5));

  fix(E::emptyVST3ModulePathHint(id(6)), show);
  EXPECT_EQ(show.inputs[0].audio.effectChain.effects[0].plugin.modulePathHint, std::nullopt);
  fix(E::missingVST3EffectName(id(6)), show);
  EXPECT_EQ(show.inputs[0].audio.effectChain.effects[0].plugin.name, "Unnamed effect");
  fix(E::invalidVST3ClassIdentifier(id(6), "?"), show);
  EXPECT_TRUE(show.inputs[0].audio.effectChain.effects.empty());
}

TEST(ShowOpenRepairFixes, HotkeyWaitsAreClampedAndRoundedToATenthOfASecond) {
  Show show = showWith({});
  ShowControlMapping mapping;
  mapping.id = id(1);
  for (std::int64_t delay : {-5, 149, 150, 61234, 60000}) {
    HotkeyStep step;
    step.delayMilliseconds = delay;
    mapping.steps.push_back(step);
  }
  show.controlMappings = {mapping};
  fix(E::controlMappingDelayOutOfRange(id(1)), show);
  std::vector<std::int64_t> delays;
  for (const HotkeyStep& step : show.controlMappings[0].steps)
    delays.push_back(step.delayMilliseconds);
  EXPECT_EQ(delays, (std::vector<std::int64_t>{0, 100, 200, 60000, 60000}));
}

TEST(ShowOpenRepairFixes, AHotkeyWithoutStepsGetsAPlaceholderCut) {
  Show show = showWith({});
  ShowControlMapping mapping;
  mapping.id = id(1);
  show.controlMappings = {mapping};
  fix(E::controlMappingWithoutSteps(id(1)), show);
  ASSERT_EQ(show.controlMappings[0].steps.size(), 1u);
  const HotkeyStep& step = show.controlMappings[0].steps[0];
  EXPECT_EQ(step.delayMilliseconds, 0);
  EXPECT_TRUE(step.action.kind.as<K::Cut>());
  EXPECT_EQ(step.action.targetInputID, std::nullopt);
  EXPECT_FALSE(step.action.awaitsVerb);
  EXPECT_FALSE(step.action.awaitsSource);
  EXPECT_FALSE(step.action.id.isNil());
}

TEST(ShowOpenRepairFixes, ReplayBucketsCaptureLengthAndReplayInputs) {
  Show show = showWith({});
  show.replay.buckets = {{id(1), ""}, {id(2), "Goals"}, {id(3), " "}};
  fix(E::emptyReplayBucketName(), show);
  EXPECT_EQ(show.replay.buckets[0].name, "Bucket 1");
  EXPECT_EQ(show.replay.buckets[1].name, "Goals");
  EXPECT_EQ(show.replay.buckets[2].name, "Bucket 3");

  show.replay.ringDurationSeconds = 60;
  show.replay.captureSeconds = 0;
  fix(E::invalidReplayCaptureDuration(0, 60), show);
  EXPECT_EQ(show.replay.captureSeconds, 1);
  show.replay.ringDurationSeconds = 120;
  show.replay.captureSeconds = 500;
  fix(E::invalidReplayCaptureDuration(500, 120), show);
  EXPECT_EQ(show.replay.captureSeconds, 120);

  show.replay.buckets.clear();
  fix(E::missingReplayBucket(), show);
  EXPECT_EQ(show.replay.buckets, ShowReplaySettings::default_().buckets);

  show.inputs = {input(1, "R1", ReplayInputSettings{}), camera(2),
                 input(3, "R2", ReplayInputSettings{})};
  fix(E::duplicateReplayInput(), show);
  ASSERT_EQ(show.inputs.size(), 2u);
  EXPECT_EQ(show.inputs[0].id, id(1));
  EXPECT_EQ(show.inputs[1].id, id(2));
}

TEST(ShowOpenRepairFixes, Outputs) {
  Show show = showWith({});
  show.outputs.inputRecording.folderPath = "/Recordings";
  show.outputs.inputRecording.codec = RecordingVideoCodec::proRes422;
  show.outputs.inputRecording.keyframeIntervalSeconds = nan;
  fix(E::invalidInputRecordingEncoding(), show);
  InputRecordingSettings expected;
  expected.folderPath = "/Recordings";
  EXPECT_EQ(show.outputs.inputRecording, expected);

  for (const char* identifier : {"A", " \n", "B", "A", "a"}) {
    SDIOutputConnector connector;
    connector.persistentIdentifier = identifier;
    show.outputs.sdi.connectors.push_back(connector);
  }
  fix(E::emptySDIOutputConnectorIdentifier(), show);
  fix(E::duplicateSDIOutputConnector(), show);
  std::vector<std::string> kept;
  for (const SDIOutputConnector& connector : show.outputs.sdi.connectors)
    kept.push_back(connector.persistentIdentifier);
  EXPECT_EQ(kept, (std::vector<std::string>{"A", "B", "a"}));

  StreamDestination srt;
  srt.id = id(1);
  srt.srtLatencyMilliseconds = 5;
  srt.encoding = StreamDestinationEncoding{};
  show.outputs.stream.destinations = {srt};
  fix(E::invalidStreamDestinationSRTLatency(id(1)), show);
  fix(E::invalidStreamDestinationEncoding(id(1)), show);
  EXPECT_EQ(show.outputs.stream.destinations[0].srtLatencyMilliseconds, 20);
  EXPECT_EQ(show.outputs.stream.destinations[0].encoding, std::nullopt);
}

TEST(ShowOpenRepairFixes, MultiviewWindows) {
  Show show = showWith({camera(1)});
  MultiviewWindow off;
  off.id = id(1);
  off.frame.x = -1;
  off.frame.y = nan;
  off.frame.width = 2;
  off.source = MultiviewSource::input(id(9));
  MultiviewWindow top;
  top.id = id(2);
  top.frame.width = 0.5;
  MultiviewWindow again = top;
  again.frame.x = 0.5;
  show.multiview.windows = {off, top, again};
  fix(E::invalidMultiviewWindow(id(1)), show);
  EXPECT_TRUE(show.multiview.windows[0].frame.isOnCanvas());
  fix(E::unknownMultiviewInput(id(1), id(9)), show);
  EXPECT_EQ(show.multiview.windows[0].source, std::nullopt);
  fix(E::overlappingMultiviewWindow(id(2)), show);
  EXPECT_EQ(show.multiview.windows.size(), 1u);
}

TEST(ShowOpenRepairFixes, FramingPresetsAndDataSources) {
  Show show = showWith({});
  InputTransform broken;
  broken.width = -1;
  show.framingPresets = {{id(1), "Wide", broken}};
  EXPECT_EQ(fix(E::invalidFramingPreset(id(1)), show),
            "Framing preset 'Wide' had a framing that could not be used; it fills the canvas.");
  EXPECT_EQ(show.framingPresets[0].framing, InputTransform::default_());
  const Show before = show;
  fix(E::invalidFramingPreset(id(9)), show);
  EXPECT_EQ(show, before);

  ShowDataSource polled;
  polled.id = id(1);
  polled.refresh = DataSourceRefreshPolicy::poll(0);
  ShowDataSource watched;
  watched.id = id(2);
  watched.origin = DataSourceOrigin::remote("https://example.com/a.json");
  watched.refresh = DataSourceRefreshPolicy::watchFile();
  show.dataSources = {polled, watched};
  fix(E::invalidDataSourceRefresh(id(1)), show);
  fix(E::unsupportedDataSourceRefresh(id(2)), show);
  EXPECT_EQ(show.dataSources[0].refresh, DataSourceRefreshPolicy::poll(1));
  EXPECT_EQ(show.dataSources[1].refresh, DataSourceRefreshPolicy::manual());
}

// ---- One input ----

TEST(ShowOpenRepairFixes, InputIdentityAndName) {
  Show show = showWith({camera(1, " "), camera(1, "B"), camera(1, "C")});
  fix(E::duplicateInputID(id(1)), show);
  EXPECT_EQ(show.inputs[0].id, id(1));
  EXPECT_EQ(distinct(show.inputs).size(), 3u);

  EXPECT_EQ(fix(E::negativeInputSynchronizationDelay(id(1), -40), show),
            "A source had a delay of -40 ms, which is now 0 ms.");
  EXPECT_EQ(show.inputs[0].synchronizationDelay.milliseconds, 0);
  fix(E::emptyInputName(id(1)), show);
  EXPECT_EQ(ShowOpenRepair::inputName(id(1), show), "Untitled source");
}

TEST(ShowOpenRepairFixes, InputLevelsAreClamped) {
  const struct {
    double decibels;
    double repaired;
    const char* line;
  } rows[] = {
      {-80, -60, "Cam's level -80 dB was out of range and was brought back into it."},
      {20, 12, "Cam's level 20 dB was out of range and was brought back into it."},
      {nan, 0, "Cam's level not a number dB was out of range and was brought back into it."},
  };
  for (const auto& row : rows) {
    Show show = showWith({camera(1)});
    show.inputs[0].audio.gain.decibels = row.decibels;
    EXPECT_EQ(fix(E::invalidInputAudioGain(id(1), row.decibels), show), row.line);
    EXPECT_EQ(show.inputs[0].audio.gain.decibels, row.repaired);
  }
}

TEST(ShowOpenRepairFixes, Pairings) {
  Show show = showWith({camera(1), camera(2), camera(3)});
  show.inputs[0].audio.pairing = {true, {id(2), id(3), id(2), id(1)}};
  fix(E::invalidAudioPairing(id(1)), show);
  EXPECT_EQ(show.inputs[0].audio.pairing, (InputAudioPairing{true, {id(2), id(3)}}));

  show.inputs[1].audio.pairing = {false, {id(9)}};
  fix(E::unknownAudioPairingInput(id(2), id(9)), show);
  EXPECT_EQ(show.inputs[1].audio.pairing, InputAudioPairing::own());

  show.inputs[2].audio.pairing = {false, {id(1)}};
  fix(E::audioPairingCycle(id(3)), show);
  EXPECT_EQ(show.inputs[2].audio.pairing, InputAudioPairing::own());
}

TEST(ShowOpenRepairFixes, SplitStrips) {
  Show show = showWith({camera(1)});
  const Show unsplit = show;
  for (const E& error : {E::duplicateAudioStripID(id(1)), E::invalidSplitAudioLevel(id(1)),
                         E::splitAudioWithoutAPair(id(1))}) {
    fix(error, show);
    EXPECT_EQ(show, unsplit) << error.description();
  }

  InputAudioSplit split;
  split.isEnabled = true;
  split.stripID = id(1);
  split.firstStripID = id(1);
  split.gain.decibels = nan;
  split.balance = 1.5;
  show.inputs[0].audio.split = split;
  fix(E::duplicateAudioStripID(id(1)), show);
  fix(E::invalidSplitAudioLevel(id(1)), show);
  fix(E::splitAudioWithoutAPair(id(1)), show);
  const InputAudioSplit& repaired = *show.inputs[0].audio.split;
  EXPECT_NE(repaired.stripID, id(1));
  EXPECT_NE(repaired.firstStripID, id(1));
  EXPECT_NE(repaired.stripID, repaired.firstStripID);
  EXPECT_EQ(repaired.gain.decibels, 0);
  EXPECT_EQ(repaired.balance, 0);
  EXPECT_FALSE(repaired.isEnabled);
}

CompositeLayer layer(int n, int shown) {
  CompositeLayer made;
  made.id = id(n);
  made.inputID = id(shown);
  return made;
}

TEST(ShowOpenRepairFixes, CompositeLayers) {
  InputTransform shaped;
  InputFrameShape badShape;
  badShape.cornerRadius = -1;
  shaped.shape = badShape;
  CompositeInputSettings first;
  first.layers = {layer(10, 2), layer(11, 3), layer(11, 4), layer(12, 9)};
  first.layers[1].opacity = nan;
  first.layers[2].opacity = 3;
  first.layers[2].transform = shaped;
  CompositeInputSettings second;
  second.layers = {layer(20, 1), layer(21, 3)};
  LocalHTMLOverlaySettings overlay;
  overlay.packageDirectoryPath = "/Overlays/Lower third";
  Show show = showWith({input(1, "Comp A", first), input(2, "Comp B", second), camera(3),
                        input(4, "Lower third", overlay)});
  const auto layers = [&](std::size_t at) {
    return show.inputs[at].source.as<CompositeInputSettings>()->layers;
  };

  fix(E::invalidCompositeLayerOpacity(id(1), id(11)), show);
  fix(E::invalidInputFrameShape(id(1), id(11)), show);
  EXPECT_EQ(layers(0)[1].opacity, 1);
  EXPECT_EQ(layers(0)[2].opacity, 1);
  ASSERT_TRUE(layers(0)[2].transform);
  EXPECT_EQ(layers(0)[2].transform->shape, std::nullopt);

  fix(E::duplicateCompositeLayerID(id(1), id(11)), show);
  EXPECT_EQ(layers(0)[1].id, id(11));
  EXPECT_NE(layers(0)[2].id, id(11));

  EXPECT_EQ(fix(E::overlayInputInComposite(id(1), id(4)), show),
            "Comp A had Lower third as a layer, which an overlay cannot be; the layer was "
            "removed.");
  fix(E::unknownCompositeLayerInput(id(1), id(9)), show);
  EXPECT_EQ(layers(0).size(), 2u);

  // A shows B and B shows A: A loses its composite layers and keeps the camera.
  fix(E::compositeCycle(id(1)), show);
  ASSERT_EQ(layers(0).size(), 1u);
  EXPECT_EQ(layers(0)[0].inputID, id(3));
  EXPECT_EQ(layers(1).size(), 2u);
  EXPECT_NO_THROW(show.validate());
}

TEST(ShowOpenRepairFixes, PictureSettingsOfAnInput) {
  Show show = showWith({camera(1)});
  InputTransform shaped;
  InputFrameShape badShape;
  badShape.borderWidth = nan;
  shaped.shape = badShape;
  show.inputs[0].transform = shaped;
  InputVideoEffects effects;
  effects.noiseReduction.isOn = true;
  effects.blur.isOn = true;
  show.inputs[0].videoEffects = effects;
  fix(E::invalidInputFrameShape(id(1)), show);
  ASSERT_TRUE(show.inputs[0].transform);
  EXPECT_EQ(show.inputs[0].transform->shape, std::nullopt);
  fix(E::inputNoiseReductionUnsupported(id(1)), show);
  EXPECT_FALSE(show.inputs[0].videoEffects->noiseReduction.isOn);
  EXPECT_TRUE(show.inputs[0].videoEffects->blur.isOn);
  fix(E::invalidInputTransform(id(1)), show);
  EXPECT_EQ(show.inputs[0].transform, std::nullopt);
}

// ---- Sources by kind ----

TEST(ShowOpenRepairFixes, AFixForAnotherKindChangesNothing) {
  ImageInputSettings images;
  images.slideDuration = 0;
  Show show = showWith({input(1, "Stills", images)});
  const Show before = show;
  fix(E::invalidMediaCrossfadeDuration(id(1), nan), show);
  fix(E::missingNDISourceName(id(1)), show);
  fix(E::invalidWebFrameRate(id(1), 0), show);
  fix(E::emptyOverlayParameterID(id(1)), show);
  EXPECT_EQ(show, before);
}

TEST(ShowOpenRepairFixes, ImageSlideTimes) {
  const struct {
    double seconds;
    double repaired;
    const char* line;
  } rows[] = {
      {0, 0.1, "Stills's slide time 0 s was out of range and was brought back into it."},
      {nan, 0.1,
       "Stills's slide time not a number s was out of range and was brought back into it."},
      {4000, 3600, "Stills's slide time 4000 s was out of range and was brought back into it."},
  };
  for (const auto& row : rows) {
    ImageInputSettings images;
    images.slideDuration = row.seconds;
    Show show = showWith({input(1, "Stills", images)});
    EXPECT_EQ(fix(E::invalidImageSlideDuration(id(1), row.seconds), show), row.line);
    EXPECT_EQ(show.inputs[0].source.as<ImageInputSettings>()->slideDuration, row.repaired);
  }
}

TEST(ShowOpenRepairFixes, WebPagesAndDevices) {
  WebInputSettings web;
  web.urlString = "not a url";
  web.viewportWidth = 10;
  web.viewportHeight = 9000;
  web.frameRate = 0;
  Show show = showWith({input(1, "Page", web), input(2, "NDI", NDIInputSettings{})});
  fix(E::invalidWebURL(id(1), web.urlString), show);
  fix(E::invalidWebViewport(id(1), 10, 9000), show);
  fix(E::invalidWebFrameRate(id(1), 0), show);
  const auto* page = show.inputs[0].source.as<WebInputSettings>();
  EXPECT_EQ(page->urlString, "about:blank");
  EXPECT_EQ(page->viewportWidth, 16);
  EXPECT_EQ(page->viewportHeight, 7680);
  EXPECT_EQ(page->frameRate, 1);

  WebInputSettings fast = *page;
  fast.frameRate = 120;
  show.inputs[0].source = fast;
  fix(E::invalidWebFrameRate(id(1), 120), show);
  EXPECT_EQ(show.inputs[0].source.as<WebInputSettings>()->frameRate, 60);

  fix(E::missingNDISourceName(id(2)), show);
  EXPECT_EQ(show.inputs[1].source.as<NDIInputSettings>()->sourceName, "unrecorded");
  // The placeholders and the blank page are accepted, so the show opens.
  EXPECT_NO_THROW(show.validate());
}

TEST(ShowOpenRepairFixes, OverlayPriorityAndValues) {
  LocalHTMLOverlaySettings overlay;
  overlay.parameterValues = {{" ", OverlayParameterValue{}},
                             {"headline", OverlayParameterValue{}},
                             {"name", OverlayParameterValue{}}};
  Show show = showWith({input(1, "Lower third", overlay), camera(2)});
  InputOverlayPlacement placement;
  placement.priority.value = 9;
  show.inputs[0].overlayPlacement = placement;
  fix(E::invalidOverlayPriority(id(1), 9), show);
  EXPECT_EQ(show.inputs[0].overlayPlacement->priority.value, 4);
  fix(E::invalidOverlayPriority(id(1), 0), show);
  EXPECT_EQ(show.inputs[0].overlayPlacement->priority.value, 1);
  const ShowInput unplaced = show.inputs[1];
  fix(E::invalidOverlayPriority(id(2), 9), show);
  EXPECT_EQ(show.inputs[1], unplaced);

  fix(E::emptyOverlayParameterID(id(1)), show);
  fix(E::invalidOverlayParameterValue(id(1), "headline"), show);
  fix(E::missingOverlayPackageDirectory(id(1)), show);
  const auto* repaired = show.inputs[0].source.as<LocalHTMLOverlaySettings>();
  EXPECT_EQ(repaired->packageDirectoryPath, "/unrecorded");
  ASSERT_EQ(repaired->parameterValues.size(), 1u);
  EXPECT_TRUE(repaired->parameterValues.contains("name"));
}

AutomationAction action(int n, AutomationActionKind kind) {
  AutomationAction made;
  made.id = id(n);
  made.kind = std::move(kind);
  return made;
}

TEST(ShowOpenRepairFixes, EveryActionOfTheInputIsVisited) {
  Show show = showWith({camera(1)});
  SourceAutomation first;
  first.id = id(10);
  first.delayMilliseconds = -1;
  first.actions = {action(20, K::Fade{0}), action(21, K::Fade{-40}), action(22, K::Fade{}),
                   action(23, K::FadePreview{0}), action(24, K::SetMixGain{AudioMix::busE, 30})};
  SourceAutomation second;
  second.id = id(11);
  second.delayMilliseconds = 40000;
  second.actions = {action(20, K::CaptureReplayClip{0}), action(26, K::CaptureReplayClip{301}),
                    action(27, K::CaptureReplayClip{300}), action(28, K::GoToItem{-3}),
                    action(29, K::RecallFramingPreset{id(5), {}, 20000})};
  show.inputs[0].automations = {first, second};

  for (const E& error :
       {E::invalidAutomationDelay(id(1), -1), E::invalidAutomationFadeDuration(id(1), 0),
        E::invalidAutomationGain(id(1), 30), E::invalidAutomationCaptureDuration(id(1), 0),
        E::invalidAutomationItemIndex(id(1), -3), E::invalidFramingGlide(id(1), 20000),
        E::duplicateAutomationActionID(id(1), id(20))})
    fix(error, show);

  const auto& rules = show.inputs[0].automations;
  EXPECT_EQ(rules[0].delayMilliseconds, 0);
  EXPECT_EQ(rules[1].delayMilliseconds, 30000);
  const auto kind = [&](std::size_t rule, std::size_t at) { return rules[rule].actions[at].kind; };
  EXPECT_EQ(kind(0, 0), K(K::Fade{}));
  EXPECT_EQ(kind(0, 1), K(K::Fade{}));
  EXPECT_EQ(kind(0, 2), K(K::Fade{}));
  EXPECT_EQ(kind(0, 3), K(K::FadePreview{0}));  // the preview fade is not the show's fade
  EXPECT_EQ(kind(0, 4), K(K::SetMixGain{AudioMix::busE, 12}));
  EXPECT_EQ(kind(1, 0), K(K::CaptureReplayClip{}));
  EXPECT_EQ(kind(1, 1), K(K::CaptureReplayClip{}));
  EXPECT_EQ(kind(1, 2), K(K::CaptureReplayClip{300}));
  EXPECT_EQ(kind(1, 3), K(K::GoToItem{0}));
  EXPECT_EQ(kind(1, 4), K(K::RecallFramingPreset{id(5), {}, 10000}));
  // The action id that the second rule repeats is renewed there.
  EXPECT_EQ(rules[0].actions[0].id, id(20));
  EXPECT_NE(rules[1].actions[0].id, id(20));
}

TEST(ShowOpenRepairFixes, AutomationRules) {
  Show show = showWith({camera(1)});
  SourceAutomation rule;
  rule.id = id(10);
  rule.actions = {action(20, K::Cut{})};
  SourceAutomation empty;
  empty.id = id(11);
  show.inputs[0].automations = {rule, rule, empty};
  fix(E::duplicateAutomationRuleID(id(1), id(10)), show);
  EXPECT_EQ(distinct(show.inputs[0].automations).size(), 3u);
  fix(E::emptyAutomationRule(id(1), id(11)), show);
  EXPECT_EQ(show.inputs[0].automations.size(), 2u);
}

}  // namespace
}  // namespace file_open_repair_fixes_test
}  // namespace vorlantic

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "audio/devices/fake_audio_system.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/built_in_audio_effects_sync.h"
#include "audio/engine/live/composite_audio_follow_resolver.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_vst3_effects_control.h"
#include "audio/engine/live/output_device_plan.h"
#include "audio/engine/live/output_dropout_watch.h"
#include "audio/engine/live/source_audio_placement_watch.h"
#include "model/show/show.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_helpers_test {
namespace {

using namespace std::chrono_literals;
using Date = std::chrono::system_clock::time_point;
using audio::FakeAudioSystem;

Date at(std::chrono::milliseconds offset) { return Date(std::chrono::seconds(1000) + offset); }

// --- Output dropout watch ---------------------------------------------------------------

TEST(OutputDropoutWatch, DropoutsInTheFirstFiveSecondsAreAbsorbed) {
  OutputDropoutWatch watch;
  EXPECT_FALSE(watch.observe({0, 0}, false, "Speakers", 10, 50, at(0s)));
  EXPECT_FALSE(watch.observe({4, 2}, false, "Speakers", 10, 50, at(4s)));
  // The counts of the start-up window are the baseline: nothing is reported later either.
  EXPECT_FALSE(watch.observe({4, 2}, false, "Speakers", 10, 50, at(6s)));
  EXPECT_FALSE(watch.observe({4, 2}, false, "Speakers", 10, 50, at(30s)));
  EXPECT_EQ(watch.total, (OutputDropoutWatch::Counts{0, 0}));
}

TEST(OutputDropoutWatch, ReportsAtMostEveryTenSecondsWithTheRunningTotal) {
  OutputDropoutWatch watch;
  watch.observe({0, 0}, false, "Speakers", 10, 50, at(0s));
  watch.observe({0, 0}, false, "Speakers", 10, 50, at(5s));
  EXPECT_EQ(watch.observe({1, 0}, false, "Speakers", 10, 50, at(6s)),
            "Audio output: Speakers skipped 10 ms of sound once (its queue was full); 1 since it "
            "opened");
  // 3 s after the report: held back, and reported by the first call 10 s after it even
  // though the counters did not grow since the previous call.
  EXPECT_FALSE(watch.observe({3, 1}, false, "Speakers", 10, 50, at(9s)));
  EXPECT_FALSE(watch.observe({4, 1}, false, "Speakers", 10, 50, at(12s)));
  EXPECT_EQ(watch.observe({4, 1}, false, "Speakers", 10, 50, at(16s)),
            "Audio output: Speakers skipped 10 ms of sound 3 times (its queue was full) and went "
            "silent for about 50 ms once (its queue ran dry); 5 since it opened");
}

TEST(OutputDropoutWatch, OnlyUnderflowsReadAsOnePartAndCountsReadAsTimes) {
  OutputDropoutWatch watch;
  watch.observe({0, 0}, false, "Speakers", 10, 50, at(0s));
  watch.observe({0, 0}, false, "Speakers", 10, 50, at(5s));
  EXPECT_EQ(watch.observe({0, 2}, false, "Speakers", 10, 50, at(6s)),
            "Audio output: Speakers went silent for about 50 ms 2 times (its queue ran dry); 2 "
            "since it opened");
  EXPECT_EQ(watch.observe({2, 2}, false, "Speakers", 10, 50, at(16s)),
            "Audio output: Speakers skipped 10 ms of sound 2 times (its queue was full); 4 since "
            "it opened");
}

TEST(OutputDropoutWatch, ASuspensionOrACounterGoingBackIsABaselineNotADropout) {
  OutputDropoutWatch watch;
  watch.observe({0, 0}, false, "Speakers", 10, 50, at(0s));
  watch.observe({2, 0}, false, "Speakers", 10, 50, at(6s));
  EXPECT_FALSE(watch.observe({9, 9}, true, "Speakers", 10, 50, at(7s)));
  EXPECT_FALSE(watch.baseline);
  EXPECT_FALSE(watch.observe({0, 0}, false, "Speakers", 10, 50, at(8s)));
  EXPECT_FALSE(watch.observe({0, 0}, false, "Speakers", 10, 50, at(30s)));
}

TEST(OutputDropoutWatch, SaysOnceAfterTwoMinutesHowTheClockDrifts) {
  struct Case {
    double ppm;
    bool saturated;
    const char* text;
  };
  for (const Case& c : {
           Case{-0.4, false, "Audio output: Speakers keeps time with this computer's clock"},
           Case{12.5, false,
                "Audio output: Speakers plays 13 ppm slower than this computer's clock, corrected"},
           Case{-7.5, false,
                "Audio output: Speakers plays 8 ppm faster than this computer's clock, corrected"},
           Case{1200, true,
                "Audio output: Speakers plays more than 1000 ppm away from this computer's clock, "
                "further than a clock drifts: its sound may skip. Check the device's sample rate"},
       }) {
    OutputDropoutWatch watch;
    EXPECT_FALSE(watch.observeDrift(c.ppm, c.saturated, true, "Speakers", at(0s)));
    EXPECT_FALSE(watch.observeDrift(c.ppm, c.saturated, false, "Speakers", at(1s)));
    EXPECT_FALSE(watch.observeDrift(c.ppm, c.saturated, false, "Speakers", at(120s)));
    EXPECT_EQ(watch.observeDrift(c.ppm, c.saturated, false, "Speakers", at(121s)), c.text);
    EXPECT_FALSE(watch.observeDrift(c.ppm, c.saturated, false, "Speakers", at(200s)));
  }
  // Said once even when the drift changes later; saturation first leaves the drift text.
  OutputDropoutWatch saturatedFirst;
  saturatedFirst.observeDrift(5, true, false, "Speakers", at(0s));
  EXPECT_TRUE(saturatedFirst.observeDrift(5, true, false, "Speakers", at(130s)));
  EXPECT_TRUE(saturatedFirst.observeDrift(5, false, false, "Speakers", at(131s)));
  EXPECT_FALSE(saturatedFirst.observeDrift(50, false, false, "Speakers", at(132s)));
  OutputDropoutWatch both;
  both.observeDrift(5, false, false, "Speakers", at(0s));
  EXPECT_TRUE(both.observeDrift(5, false, false, "Speakers", at(130s)));
  EXPECT_TRUE(both.observeDrift(5, true, false, "Speakers", at(131s)));
  EXPECT_FALSE(both.observeDrift(5, true, false, "Speakers", at(132s)));
}

// --- Device plan, slots and alignment ----------------------------------------------------

AudioOutputDeviceSelection specific(const std::string& uid) {
  return {AudioOutputDeviceMode::specificDevice, uid};
}

AudioOutputSettings routed(std::vector<MixOutputRoute> routes) {
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.routes = std::move(routes);
  return settings;
}

TEST(OutputDevicePlan, GroupsMixesByDeviceInTheOrderTheyFirstNameIt) {
  const AudioOutputSettings settings = routed({
      {AudioMix::master, StereoChannelPair{1}, std::nullopt},
      {AudioMix::busA, StereoChannelPair{3}, std::nullopt},
      {AudioMix::busB, StereoChannelPair{1}, specific("usb")},
      {AudioMix::busC, std::nullopt, std::nullopt},
      // A later route of a mix is never looked at; a pair below 1 plays nowhere.
      {AudioMix::busC, StereoChannelPair{5}, std::nullopt},
      {AudioMix::busD, StereoChannelPair{0}, std::nullopt},
      {AudioMix::busE, StereoChannelPair{-3}, specific("other")},
  });
  const OutputDevicePlan plan(settings);
  ASSERT_EQ(plan.devices.size(), 2u);
  EXPECT_EQ(plan.devices[0].selection, AudioOutputDeviceSelection{});
  EXPECT_EQ(plan.devices[0].masterFirstChannel, 1);
  EXPECT_EQ(plan.devices[0].busFirstChannels, (std::vector<std::int64_t>{3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(plan.devices[1].selection, specific("usb"));
  EXPECT_EQ(plan.devices[1].busFirstChannels, (std::vector<std::int64_t>{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(OutputDevicePlan(AudioOutputSettings::firstLaunch()).devices.empty());
}

TEST(OutputDeviceSlot, RoutingDescriptionNamesMasterThenTheBuses) {
  OutputDeviceSlot slot;
  EXPECT_EQ(slot.routingDescription(), "");
  slot.configuration.masterFirstChannel = 1;
  slot.configuration.busFirstChannels = {3, 0, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(slot.routingDescription(), "Master 1–2 · Bus A 3–4 · Bus H 7–8");
}

TEST(OutputAlignment, TheSlowestDevicePlaysAtOnceAndTheOthersWaitForIt) {
  EXPECT_TRUE(OutputAlignment::delayFrames({}, 48000, 1000).empty());
  EXPECT_EQ(OutputAlignment::delayFrames({0.010, 0.0145}, 48000, 1000),
            (std::vector<std::int64_t>{216, 0}));
  EXPECT_EQ(OutputAlignment::delayFrames({0.010, 0.0145}, 48000, 100),
            (std::vector<std::int64_t>{100, 0}));
  EXPECT_EQ(OutputAlignment::delayFrames({0.010, 0.004}, 48000, 1000),
            (std::vector<std::int64_t>{0, 288}));
  EXPECT_EQ(OutputAlignment::description({"A", "B", "C"}, {0, 216}, 48000), "A +0.0 ms, B +4.5 ms");
}

TEST(OutputAlignment, ALatencyNotKnownCountsAsNone) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinite = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> latencies;
    std::int64_t maximum;
    std::vector<std::int64_t> delays;
  };
  for (const Case& c : {Case{{nan, 0.010}, 1000, {480, 0}}, Case{{0.010, nan}, 1000, {0, 480}},
                        Case{{nan, nan}, 1000, {0, 0}}, Case{{infinite, 0.010}, 1000, {0, 1000}},
                        Case{{0.010, 0.020}, -5, {0, 0}},
                        Case{{0, 1e300},
                             std::numeric_limits<std::int64_t>::max(),
                             {std::numeric_limits<std::int64_t>::max(), 0}}}) {
    EXPECT_EQ(OutputAlignment::delayFrames(c.latencies, 48000, c.maximum), c.delays);
  }
}

TEST(LiveAudioOutputControllerHelpers, DevicesAreNamedByTheirDeviceOrTheirRememberedName) {
  FakeAudioSystem system;
  FakeAudioSystem::Device speakers;
  speakers.uid = "speakers";
  speakers.name = "Desk Speakers";
  system.setDefaultOutput(system.addDevice(speakers));
  testsupport::TemporaryFolder folder;
  UserDefaults defaults(folder.path() / "settings.json");
  AudioOutputDeviceNames::remember("usb", "USB Box", defaults);
  using C = LiveAudioOutputController;
  using Mode = AudioOutputDeviceMode;
  struct Case {
    std::optional<AudioOutputDeviceSelection> selection;
    std::string displayName;
    std::string deviceName;  // without looking the device up
  };
  const std::vector<Case> cases = {
      {AudioOutputDeviceSelection{Mode::specificDevice, "speakers"}, "Desk Speakers",
       "the selected output device"},
      {AudioOutputDeviceSelection{Mode::specificDevice, "usb"}, "USB Box", "USB Box"},
      {AudioOutputDeviceSelection{Mode::specificDevice, "gone"}, "the selected output device",
       "the selected output device"},
      {AudioOutputDeviceSelection{Mode::specificDevice, std::nullopt},
       "the system's default output", "the system's default output"},
      {AudioOutputDeviceSelection{Mode::systemDefault, std::nullopt}, "Desk Speakers",
       "the system's default output"},
      {std::nullopt, "the system's default output", "the system's default output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.displayName + " / " + c.deviceName);
    EXPECT_EQ(C::displayName(system, c.selection, defaults), c.displayName);
    EXPECT_EQ(C::deviceName(c.selection, defaults), c.deviceName);
  }
  // Without a default device the system's default output is named as such.
  system.setDefaultOutput(std::nullopt);
  EXPECT_EQ(C::displayName(system, AudioOutputDeviceSelection{}, defaults),
            "the system's default output");

  // Only a chosen device's name is remembered, so that it can be named while unplugged.
  const auto device = *C::resolveDevice(system, {Mode::specificDevice, "speakers"});
  C::rememberName(device, {Mode::systemDefault, std::nullopt}, defaults);
  EXPECT_EQ(AudioOutputDeviceNames::name("speakers", defaults), std::nullopt);
  C::rememberName(device, {Mode::specificDevice, "speakers"}, defaults);
  EXPECT_EQ(AudioOutputDeviceNames::name("speakers", defaults), "Desk Speakers");
}

TEST(LiveAudioOutputControllerHelpers, SoloPairConflictsAndTexts) {
  PhysicalSinkConfiguration configuration;
  configuration.masterFirstChannel = 1;
  configuration.busFirstChannels = {3, 5, 0, 0, 0, 0, 0, 0};
  using C = LiveAudioOutputController;
  EXPECT_EQ(C::soloPairConflict({2}, configuration), "Channels 2–3 are Master's");
  EXPECT_EQ(C::soloPairConflict({3}, configuration), "Channels 3–4 are Bus A's");
  EXPECT_EQ(C::soloPairConflict({6}, configuration), "Channels 6–7 are Bus B's");
  EXPECT_EQ(C::soloPairConflict({7}, configuration), std::nullopt);
  EXPECT_EQ(C::soloPairConflict({1}, std::nullopt), std::nullopt);
  PhysicalSinkConfiguration masterOnly;
  masterOnly.masterFirstChannel = 1;
  EXPECT_EQ(C::soloPairConflict({3}, masterOnly), std::nullopt);
  EXPECT_EQ(C::hardwareBufferDescription(std::nullopt, 512), "System managed · actual 512 frames");
  EXPECT_EQ(C::hardwareBufferDescription(256, 512), "Requested 256 frames · actual 512 frames");
}

TEST(LiveAudioOutputControllerHelpers, InputNamesKeepTheFirstOfAnID) {
  ShowInput first;
  first.id = Uuid::random();
  first.name = "Camera";
  ShowInput twin = first;
  twin.name = "Camera copy";
  ShowInput other;
  other.id = Uuid::random();
  other.name = "Mic";
  EXPECT_EQ(LiveAudioOutputController::inputNames({first, twin, other}),
            (std::map<Uuid, std::string>{{first.id, "Camera"}, {other.id, "Mic"}}));
}

TEST(LiveAudioOutputControllerHelpers, DriftTexts) {
  using C = LiveAudioOutputController;
  EXPECT_EQ(C::driftText(-12.4, false), "12 ppm faster");
  EXPECT_EQ(C::driftText(0.3, false), "in time");
  EXPECT_EQ(C::driftText(7.6, false), "8 ppm slower");
  EXPECT_EQ(C::driftText(-0.5, false), "1 ppm faster");
  EXPECT_EQ(C::driftText(3, true), "more than 1000 ppm off");
}

TEST(LiveAudioOutputControllerHelpers, PlayoutFramesRoundUpAndRefuseWhatDoesNotFit) {
  using C = LiveAudioOutputController;
  EXPECT_EQ(C::playoutFrameCount(48000, 50), 2400);
  EXPECT_EQ(C::playoutFrameCount(44100, 1), 45);
  EXPECT_EQ(C::playoutFrameCount(48000, 0), std::nullopt);
  EXPECT_EQ(C::playoutFrameCount(0, 50), std::nullopt);
  EXPECT_EQ(C::playoutFrameCount(-48000, -50), std::nullopt);
  // Frames times 10^9 would overflow 64 bits on the way; the nanoseconds still fit.
  EXPECT_EQ(C::playoutFrameCount(48000, 200'000'000), 9'600'000'000);
  // The product fits, but the frames in nanoseconds do not.
  EXPECT_EQ(C::playoutFrameCount(1, 9'000'000'000'000'000), std::nullopt);
  EXPECT_EQ(C::playoutFrameCount(std::numeric_limits<std::int64_t>::max(), 2), std::nullopt);
}

// --- Placement watch and restarts --------------------------------------------------------

using Watch = SourceAudioPlacementWatch;

TEST(SourceAudioPlacementWatch, TwoContradictingWindowsFlipTheState) {
  const Uuid a = Uuid::random();
  Watch watch;
  EXPECT_TRUE(watch.observe({{a, {0, 100, 0}}}, at(0s)).empty());
  EXPECT_TRUE(watch.observe({{a, {100, 100, 0}}}, at(1s)).empty());
  EXPECT_EQ(watch.sources[a].agreeingWindows, 0);
  EXPECT_EQ(watch.sources[a].late, 0u);
  EXPECT_TRUE(watch.observe({{a, {100, 300, 0}}}, at(2s)).empty());
  // A window without frames neither counts nor breaks the run.
  EXPECT_TRUE(watch.observe({{a, {100, 300, 0}}}, at(3s)).empty());
  EXPECT_EQ(watch.observe({{a, {100, 400, 300}}}, at(4s)),
            (std::vector<Watch::Change>{Watch::StoppedReachingMix{a, Watch::Reason::late}}));
  watch.observe({{a, {600, 400, 300}}}, at(10s));
  EXPECT_EQ(watch.observe({{a, {1100, 400, 300}}}, at(16'500ms)),
            (std::vector<Watch::Change>{Watch::ReachingMixAgain{a, 13}}));
}

TEST(SourceAudioPlacementWatch, ATieSaysLateAndUnheardSecondsRoundHalfAway) {
  const Uuid a = Uuid::random();
  Watch watch;
  watch.observe({{a, {0, 100, 200}}}, at(0s));
  EXPECT_EQ(watch.observe({{a, {0, 300, 300}}}, at(1s)),
            (std::vector<Watch::Change>{Watch::StoppedReachingMix{a, Watch::Reason::late}}));
  watch.observe({{a, {1000, 300, 300}}}, at(5s));
  EXPECT_EQ(watch.observe({{a, {2000, 300, 300}}}, at(13'400ms)),
            (std::vector<Watch::Change>{Watch::ReachingMixAgain{a, 12}}));
}

TEST(SourceAudioPlacementWatch, CountersGoingBackAreTheWindowAndGoneInputsAreForgotten) {
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  Watch watch;
  watch.observe({{a, {1000, 0, 0}}, {b, {0, 0, 0}}}, at(0s));
  watch.observe({{a, {0, 0, 500}}}, at(1s));
  EXPECT_FALSE(watch.sources.contains(b));
  EXPECT_EQ(watch.sources[a].agreeingWindows, 1);
  EXPECT_EQ(watch.sources[a].early, 500u);
}

TEST(SourceAudioPlacementWatch, ChangesComeOrderedByTheirIDText) {
  Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  Uuid high = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
  Watch watch;
  for (int window = 0; window < 2; ++window)
    watch.observe({{high, {0, 10ull * (window + 1), 0}}, {low, {0, 0, 10ull * (window + 1)}}},
                  at(std::chrono::seconds(window)));
  const auto changes = watch.observe({{high, {0, 30, 0}}, {low, {0, 0, 30}}}, at(2s));
  // The flips came at the second window; here both agree.
  EXPECT_TRUE(changes.empty());
  Watch fresh;
  fresh.observe({{high, {0, 10, 0}}, {low, {0, 0, 10}}}, at(0s));
  const auto flipped = fresh.observe({{high, {0, 20, 0}}, {low, {0, 0, 20}}}, at(1s));
  ASSERT_EQ(flipped.size(), 2u);
  EXPECT_EQ(Watch::inputID(flipped[0]), low);
  EXPECT_EQ(flipped[0], (Watch::Change{Watch::StoppedReachingMix{low, Watch::Reason::early}}));
}

TEST(SourcePlacementRestarts, AtOnceThenEveryFiveSecondsWhileUnheard) {
  const Uuid a = Uuid::random();
  SourcePlacementRestarts restarts;
  const std::vector<Watch::Change> stopped{Watch::StoppedReachingMix{a, Watch::Reason::late}};
  EXPECT_EQ(restarts.restarts(stopped, {a}, at(0s)), std::vector<Uuid>{a});
  EXPECT_TRUE(restarts.restarts({}, {a}, at(4s)).empty());
  EXPECT_EQ(restarts.restarts({}, {a}, at(5s)), std::vector<Uuid>{a});
  EXPECT_TRUE(restarts.restarts({}, {a}, at(9s)).empty());
  // Never twice in one call.
  EXPECT_EQ(restarts.restarts(stopped, {a}, at(10s)), std::vector<Uuid>{a});
  EXPECT_TRUE(restarts.restarts({Watch::ReachingMixAgain{a, 3}}, {a}, at(20s)).empty());
  restarts.restarts(stopped, {a}, at(30s));
  EXPECT_TRUE(restarts.restarts({}, {}, at(40s)).empty());
  EXPECT_TRUE(restarts.unheard.empty());
}

TEST(SourceAudioPlacementJournalEntry, LevelsAndTexts) {
  const Uuid a = Uuid::random();
  const SourceAudioPlacementJournalEntry late(Watch::StoppedReachingMix{a, Watch::Reason::late},
                                              "Cam 1");
  EXPECT_EQ(late.level, JournalLevel::error);
  EXPECT_EQ(late.text,
            "Cam 1: its sound is not reaching the mix: it arrives too late to be placed, so no bus "
            "hears it; placing it again");
  const SourceAudioPlacementJournalEntry early(Watch::StoppedReachingMix{a, Watch::Reason::early},
                                               "Cam 1");
  EXPECT_EQ(early.text,
            "Cam 1: its sound is not reaching the mix: it arrives further ahead than the mix "
            "holds, so no bus hears it; placing it again");
  const SourceAudioPlacementJournalEntry again(Watch::ReachingMixAgain{a, 12}, "Cam 1");
  EXPECT_EQ(again.level, JournalLevel::notice);
  EXPECT_EQ(again.text, "Cam 1: its sound is reaching the mix again, after 12 s unheard");
}

// --- Capture coordinator -----------------------------------------------------------------

TEST(VST3CaptureCoordinator, ActionTable) {
  using A = VST3CaptureAction;
  using R = VST3CaptureReason;
  struct Case {
    R reason;
    std::int64_t editors;
    bool inFlight;
    A action;
  };
  for (const Case& c :
       {Case{R::save, 0, true, A::enqueue}, Case{R::editorClosed, 2, true, A::enqueue},
        Case{R::editorClosed, 0, false, A::capture}, Case{R::editorClosed, 1, false, A::skip},
        Case{R::save, 0, false, A::capture},
        Case{R::graphRebuild, 3, false, A::captureWithEditorsClosed},
        Case{R::save, 1, false, A::captureWithEditorsClosed}})
    EXPECT_EQ(VST3CaptureCoordinator::action(c.reason, c.editors, c.inFlight), c.action)
        << toString(c.reason) << " " << c.editors << " " << c.inFlight;
  EXPECT_STREQ(VST3EditorOpenError(VST3EditorOpenError::Kind::replacementInProgress).what(),
               "The VST3 chain is being replaced. Try opening the editor again in a moment.");
}

// --- Composite audio follow ----------------------------------------------------------------

ShowInput input(const std::string& name, InputSourceSettings source) {
  ShowInput made;
  made.id = Uuid::random();
  made.name = name;
  made.source = std::move(source);
  return made;
}

ShowInput composite(const std::string& name, const std::vector<std::pair<Uuid, bool>>& layers) {
  CompositeInputSettings settings;
  for (const auto& [id, audio] : layers) {
    CompositeLayer layer;
    layer.id = Uuid::random();
    layer.inputID = id;
    if (!audio) layer.isAudioEnabled = false;
    settings.layers.push_back(layer);
  }
  return input(name, settings);
}

SwitcherRuntimeState onProgram(const Uuid& id) {
  SwitcherRuntimeState state;
  state.programInputID = id;
  return state;
}

TEST(CompositeAudioFollowResolver, APairedMicrophoneFollowsItsCamera) {
  ShowInput microphone = input("Mic", AudioDeviceInputSettings{"mic", std::nullopt});
  ShowInput camera = input("Cam", UVCInputSettings{});
  camera.audio.pairing.includesOwn = false;
  camera.audio.pairing.otherInputIDs = {microphone.id};
  const CompositeAudioFollowResolver resolver({microphone, camera});
  const MediaTimestamp now(1'000'000'000);
  EXPECT_EQ(resolver.audioFollowWeight(microphone.id, onProgram(camera.id), now), 1.0);
  EXPECT_EQ(resolver.audioFollowWeight(camera.id, onProgram(camera.id), now), 0.0);
  // A microphone is never a root of its own.
  EXPECT_EQ(resolver.audioFollowWeight(microphone.id, onProgram(microphone.id), now), 0.0);
  EXPECT_EQ(resolver.audioFollowWeight(Uuid::random(), onProgram(camera.id), now), 0.0);
}

TEST(CompositeAudioFollowResolver, NestedCompositesAndMutedLayers) {
  ShowInput camera = input("Cam", UVCInputSettings{});
  ShowInput a = composite("A", {{camera.id, true}});
  ShowInput b = composite("B", {{a.id, true}});
  const MediaTimestamp now(1'000'000'000);
  EXPECT_EQ(CompositeAudioFollowResolver({camera, a, b})
                .audioFollowWeight(camera.id, onProgram(b.id), now),
            1.0);
  ShowInput muted = composite("A", {{camera.id, false}});
  muted.id = a.id;
  EXPECT_EQ(CompositeAudioFollowResolver({camera, muted, b})
                .audioFollowWeight(camera.id, onProgram(b.id), now),
            0.0);
  // A cycle (never in a valid show) ends instead of recursing for ever.
  ShowInput loop = composite("L", {{b.id, true}});
  ShowInput b2 = composite("B", {{loop.id, true}});
  b2.id = b.id;
  EXPECT_NO_THROW(CompositeAudioFollowResolver({loop, b2}));
}

TEST(CompositeAudioFollowResolver, AnOverlayOnAirCarriesItsSoundFully) {
  ShowInput overlay = input("Lower third", UVCInputSettings{});
  overlay.overlayPlacement = InputOverlayPlacement{};
  overlay.overlayPlacement->isOnAir = true;
  ShowInput other = input("Cam", UVCInputSettings{});
  const CompositeAudioFollowResolver resolver({overlay, other});
  EXPECT_EQ(resolver.audioFollowWeight(overlay.id, onProgram(other.id), MediaTimestamp(0)), 1.0);
}

TEST(CompositeAudioFollowResolver, TwoHalfWeightsNeverExceedOne) {
  ShowInput camera = input("Cam", UVCInputSettings{});
  ShowInput a = composite("A", {{camera.id, true}});
  ShowInput b = composite("B", {{camera.id, true}});
  SwitcherRuntimeState state = onProgram(a.id);
  SwitcherTransition transition;
  transition.targetInputID = b.id;
  transition.pacing = SwitcherTransition::Manual{0.5};
  state.transition = transition;
  const CompositeAudioFollowResolver resolver({camera, a, b});
  const MediaTimestamp now(1'000'000'000);
  const double sum = state.audioFollowWeight(a.id, now) + state.audioFollowWeight(b.id, now) +
                     state.audioFollowWeight(camera.id, now);
  EXPECT_EQ(resolver.audioFollowWeight(camera.id, state, now), std::min(sum, 1.0));
  EXPECT_LE(resolver.audioFollowWeight(camera.id, state, now), 1.0);
}

// --- Built-in effects sync -----------------------------------------------------------------

TEST(BuiltInAudioEffectsSync, OnlyChangedStripsAreGivenAfterTheFirstShow) {
  Show show = Show::new_(Uuid::random());
  show.inputs.push_back(input("Cam", UVCInputSettings{}));
  std::vector<VST3EffectChainTarget> given;
  BuiltInAudioEffectsEngineModifier hook(
      [&](const AudioBuiltInEffects&, const VST3EffectChainTarget& target) {
        given.push_back(target);
      });
  hook.show(show);
  EXPECT_TRUE(given.empty());
  show.inputs[0].name = "Renamed";
  hook.show(show);
  EXPECT_TRUE(given.empty());

  AudioBuiltInEffects changed = show.audio.mixEffectChains[2].builtInEffects;
  changed.limiter.ceilingDecibels = -3;
  show.setBuiltInEffects(changed, VST3EffectChainTarget::mix(show.audio.mixEffectChains[2].mix));
  hook.show(show);
  EXPECT_EQ(given, std::vector<VST3EffectChainTarget>{
                       VST3EffectChainTarget::mix(show.audio.mixEffectChains[2].mix)});

  given.clear();
  show.inputs.push_back(input("Cam 2", UVCInputSettings{}));
  const Uuid removed = show.inputs[0].id;
  show.inputs.erase(show.inputs.begin());
  hook.show(show);
  EXPECT_EQ(given,
            std::vector<VST3EffectChainTarget>{VST3EffectChainTarget::source(show.inputs[0].id)});
  EXPECT_FALSE(
      BuiltInAudioEffectsSync::settings(show).contains(VST3EffectChainTarget::source(removed)));
}

}  // namespace
}  // namespace vorlantic::live_audio_output_helpers_test

// The journal texts of built-in effects, VST3 chains, framing presets, media panels,
// meeting outputs, the multiview, the Program picture, hotkeys, buses, NDI, recording,
// the sync tool, Plenavo and the shared size and time texts.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/journal/builtin_audio_effects_journal_entries.h"
#include "model/journal/control_mapping_journal_entries.h"
#include "model/journal/framing_preset_journal_entries.h"
#include "model/journal/media_panel_journal_entry.h"
#include "model/journal/meeting_output_journal_entries.h"
#include "model/journal/multiview_journal_entries.h"
#include "model/journal/output_journal_entries.h"
#include "model/journal/program_picture_journal_entries.h"
#include "model/journal/sync_tool_journal_entries.h"
#include "model/journal/vst3_effect_journal_entries.h"
#include "model/outputs/ndi_output_statistics.h"
#include "model/show/show.h"
#include "model/tests/numbered_values.h"
#include "model/text/size_and_time_texts.h"

namespace vorlantic {
namespace journal_feature_entries_test {
namespace {

using testsupport::id;
using testsupport::input;

using Lines = std::vector<std::string>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

Lines texts(const std::vector<JournalEntry>& lines) {
  Lines result;
  for (const JournalEntry& line : lines) {
    EXPECT_EQ(line.level, JournalLevel::info) << line.text;
    result.push_back(line.text);
  }
  return result;
}

// ---- Built-in effects ----

TEST(BuiltInEffectsJournal, Numbers) {
  namespace B = BuiltInAudioEffectsJournalEntries;
  const std::vector<std::pair<double, std::string>> numbers = {
      {3.0, "3"}, {0.71, "0.7"}, {2.25, "2.3"}, {1.25, "1.3"}, {-2.25, "-2.3"}, {nan, "0"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(B::number(value), text) << value;
  EXPECT_EQ(B::decibels(0, true), "0 dB");
  EXPECT_EQ(B::decibels(3, true), "+3 dB");
  EXPECT_EQ(B::decibels(3, false), "3 dB");
  EXPECT_EQ(B::decibels(-0.04, true), "\u22120 dB");
  EXPECT_EQ(B::decibels(-18, false), "\u221218 dB");
}

Show showWithHostMic() {
  Show show = Show::new_(id(200));
  ShowInput mic = input(1, "Host mic", AudioDeviceInputSettings{});
  AudioEQ& eq = mic.audio.builtInEffects.eq;
  eq.isOn = true;
  eq.bands[2].isOn = true;
  eq.bands[2].gainDecibels = 3;
  eq.bands[2].q = 0.7;
  mic.audio.builtInEffects.limiter.isOn = true;
  show.inputs = {mic};
  return show;
}

TEST(BuiltInEffectsJournal, SnapshotOfStripsWithAnEffectOn) {
  Show show = showWithHostMic();
  show.audio.buses = std::vector<AudioBusSettings>{{AudioMix::busA, "Drums", std::nullopt}};
  show.audio.mixEffectChains[1].builtInEffects.compressor.isOn = true;
  EXPECT_EQ(BuiltInAudioEffectsJournalEntries::snapshotLines(show),
            (Lines{"Built-in FX \u00B7 Host mic: EQ (bell 1 kHz +3 dB Q 0.7), limiter (gain 0 dB, "
                   "ceiling \u22121 dBTP, release 50 ms)",
                   "Built-in FX \u00B7 Drums: compressor (\u221218 dB, 3:1, attack 10 ms, release "
                   "150 ms, make-up 0 dB)"}));
}

TEST(BuiltInEffectsJournal, ChangesOfEachEffect) {
  namespace B = BuiltInAudioEffectsJournalEntries;
  const Show before = showWithHostMic();
  Show after = before;
  after.inputs[0].name = "Host";
  EXPECT_TRUE(B::changes(B::strips(before), B::strips(after)).empty());

  AudioBuiltInEffects& effects = after.inputs[0].audio.builtInEffects;
  effects.limiter.isOn = false;
  effects.compressor.thresholdDecibels = -20;  // off: nothing
  effects.eq.bands[2].frequency = 999.96;
  effects.eq.bands[0].isOn = true;
  effects.eq.bands[0].slope = 12;
  ShowInput guest = input(2, "Guest", AudioDeviceInputSettings{});
  guest.audio.builtInEffects.eq.isOn = true;
  after.inputs.push_back(guest);
  EXPECT_EQ(B::changes(B::strips(before), B::strips(after)),
            (Lines{"Built-in FX \u00B7 Host: EQ (HP 80 Hz 12 dB/oct, bell 1000 Hz +3 dB Q 0.7) set",
                   "Built-in FX \u00B7 Host: limiter off",
                   "Built-in FX \u00B7 Guest: EQ (no band on) on"}));
}

TEST(BuiltInEffectsJournal, SplitStripsAreLabelledByChannel) {
  Show show = showWithHostMic();
  InputAudioSettings& audio = show.inputs[0].audio;
  audio.channelSelection.firstChannel = 3;
  audio.split = InputAudioSplit{};
  audio.split->isEnabled = true;
  audio.split->stripID = id(40);
  audio.split->builtInEffects.limiter.isOn = true;
  const auto strips = BuiltInAudioEffectsJournalEntries::strips(show);
  ASSERT_GE(strips.size(), 2u);
  EXPECT_EQ(strips[0].label, "Host mic \u00B7 Ch 3");
  EXPECT_EQ(strips[1].label, "Host mic \u00B7 Ch 4");
  EXPECT_EQ(strips[1].target, VST3EffectChainTarget::source(id(40)));
  EXPECT_EQ(strips.size(), 2 + audioMixCount);
}

// ---- VST3 chains ----

TEST(VST3EffectJournal, SnapshotOfChainsWithEffects) {
  Show show = showWithHostMic();
  VST3EffectSlot reverb;
  reverb.id = id(60);
  reverb.plugin.name = "Reverb";
  reverb.presetName = "Hall";
  reverb.isBypassed = true;
  VST3EffectSlot gate;
  gate.id = id(61);
  gate.plugin.name = "Gate";
  gate.presetName = "";
  show.inputs[0].audio.effectChain.effects = {reverb, gate};
  show.audio.mixEffectChains[0].effectChain.effects = {gate};
  EXPECT_EQ(VST3EffectJournalEntries::snapshotLines(show),
            (Lines{"FX \u00B7 Host mic: Reverb (\u201CHall\u201D, bypassed), Gate (\u201C\u201D)",
                   "FX \u00B7 Master: Gate (\u201C\u201D)"}));
  EXPECT_TRUE(VST3EffectJournalEntries::snapshotLines(Show::new_(id(1))).empty());
}

TEST(VST3EffectJournal, OperatorActionTexts) {
  namespace V = VST3EffectJournalEntries;
  EXPECT_EQ(V::presetLoaded("Hall", "Reverb", "Host mic"),
            "FX \u00B7 Host mic: preset \u201CHall\u201D loaded into Reverb");
  struct Case {
    std::int64_t count;
    const char* loaded;
    const char* saved;
  };
  const Case cases[] = {
      {1, "FX \u00B7 Bus A: chain \u201CVoice\u201D loaded, 1 effect",
       "FX \u00B7 Bus A: chain \u201CVoice\u201D saved, 1 effect"},
      {0, "FX \u00B7 Bus A: chain \u201CVoice\u201D loaded, 0 effects",
       "FX \u00B7 Bus A: chain \u201CVoice\u201D saved, 0 effects"},
      {12, "FX \u00B7 Bus A: chain \u201CVoice\u201D loaded, 12 effects",
       "FX \u00B7 Bus A: chain \u201CVoice\u201D saved, 12 effects"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(V::chainLoaded("Voice", c.count, "Bus A"), c.loaded);
    EXPECT_EQ(V::chainSaved("Voice", c.count, "Bus A"), c.saved);
  }
}

TEST(VST3EffectJournal, ChangesOfChains) {
  namespace V = VST3EffectJournalEntries;
  const auto effect = [](int n, const char* name, bool bypassed = false,
                         std::optional<std::string> preset = std::nullopt) {
    return V::Effect{id(n), name, bypassed, std::move(preset)};
  };
  const auto mic = VST3EffectChainTarget::source(id(1));
  const auto master = VST3EffectChainTarget::mix(AudioMix::master);
  const V::Chain before{mic, "Host mic", {effect(60, "Reverb"), effect(61, "Gate", true)}};
  const auto with = [&](std::vector<V::Effect> effects, std::string label = "Host mic") {
    return V::Chain{mic, std::move(label), std::move(effects)};
  };
  struct Case {
    const char* name;
    std::vector<V::Chain> from;
    std::vector<V::Chain> to;
    Lines lines;
  };
  const Case cases[] = {
      {"unchanged", {before}, {before}, {}},
      {"bypassed and back on",
       {before},
       {with({effect(60, "Reverb", true), effect(61, "Gate")})},
       {"FX \u00B7 Host mic: Reverb bypassed", "FX \u00B7 Host mic: Gate back on"}},
      {"preset, order and plug-in under the same id give nothing",
       {before},
       {with({effect(61, "Compressor", true, "Soft"), effect(60, "Reverb", false, "Hall")})},
       {}},
      {"removed before added, under the new label",
       {before},
       {with({effect(62, "EQ", true, "Warm"), effect(61, "Gate", true)}, "Host")},
       {"FX \u00B7 Host: Reverb removed", "FX \u00B7 Host: EQ (\u201CWarm\u201D, bypassed) added"}},
      {"emptied chain: its effects removed under the old label",
       {before, V::Chain{master, "Master", {effect(70, "Limiter")}}},
       {V::Chain{master, "Master", {effect(70, "Limiter")}}},
       {"FX \u00B7 Host mic: Reverb removed", "FX \u00B7 Host mic: Gate removed"}},
      {"first effect of a mix",
       {before},
       {before, V::Chain{master, "Master", {effect(70, "Limiter")}}},
       {"FX \u00B7 Master: Limiter added"}},
      {"an old chain named twice: the first counts",
       {before, with({effect(63, "Ghost")})},
       {before},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(V::changes(c.from, c.to), c.lines) << c.name;
}

TEST(VST3EffectJournal, SplitInputGivesTwoLabelledChains) {
  Show show = showWithHostMic();
  InputAudioSettings& audio = show.inputs[0].audio;
  audio.channelSelection.firstChannel = 5;
  audio.split = InputAudioSplit{};
  audio.split->isEnabled = true;
  audio.split->stripID = id(40);
  VST3EffectSlot gate;
  gate.id = id(61);
  gate.plugin.name = "Gate";
  audio.effectChain.effects = {gate};
  gate.id = id(62);
  audio.split->effectChain.effects = {gate};
  EXPECT_EQ(
      VST3EffectJournalEntries::snapshotLines(show),
      (Lines{"FX \u00B7 Host mic \u00B7 Ch 5: Gate", "FX \u00B7 Host mic \u00B7 Ch 6: Gate"}));
  const auto chains = VST3EffectJournalEntries::chains(show);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[1].target, VST3EffectChainTarget::source(id(40)));
  // Switched off, the split's chain is no strip of its own.
  audio.split->isEnabled = false;
  EXPECT_EQ(VST3EffectJournalEntries::snapshotLines(show), (Lines{"FX \u00B7 Host mic: Gate"}));
}

// ---- Framing presets ----

FramingPreset preset(int n, std::string name, double x = 0.5) {
  FramingPreset result;
  result.id = id(n);
  result.name = std::move(name);
  result.framing.centerX = x;
  return result;
}

TEST(FramingPresetJournal, Changes) {
  namespace F = FramingPresetJournalEntries;
  const auto wide = preset(1, "Wide");
  const auto mid = preset(2, "Mid");
  const auto close = preset(3, "Close");
  EXPECT_EQ(F::list({wide, mid}), "1 'Wide', 2 'Mid'");
  EXPECT_EQ(F::list({}), "");
  struct Case {
    std::vector<FramingPreset> from, to;
    Lines lines;
  };
  auto renamed = mid;
  renamed.name = "Medium";
  auto reframed = close;
  reframed.framing.centerX = 0.3;
  const std::vector<Case> cases = {
      {{wide, mid}, {wide, mid}, {}},
      {{wide, mid}, {wide, mid, close}, {"Framing preset added: 3 'Close'"}},
      {{wide, mid, close}, {mid, close}, {"Framing preset removed: 'Wide'"}},
      {{wide, mid, close},
       {close, wide, mid},
       {"Framing presets reordered: 1 'Close', 2 'Wide', 3 'Mid'"}},
      {{wide, mid},
       {renamed, wide},
       {"Framing preset renamed: 'Mid' \u2192 'Medium'",
        "Framing presets reordered: 1 'Medium', 2 'Wide'"}},
      {{wide, close}, {wide, reframed}, {"Framing preset updated: 2 'Close'"}},
      {{wide, mid},
       {wide, close},
       {"Framing preset added: 2 'Close'", "Framing preset removed: 'Mid'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(F::changes(c.from, c.to), c.lines);
}

// ---- Media panels ----

MediaFileInputSettings media(std::vector<int> items) {
  MediaFileInputSettings settings;
  for (int n : items) settings.items.push_back({id(n), "/clips/" + std::to_string(n) + ".mov"});
  return settings;
}

TEST(MediaPanelJournal, ItemLists) {
  namespace M = MediaPanelJournalEntry;
  auto ids = [](std::vector<int> ns) {
    std::vector<Uuid> result;
    for (int n : ns) result.push_back(id(n));
    return result;
  };
  struct Case {
    std::vector<int> from, to;
    Lines parts;
  };
  const std::vector<Case> cases = {
      {{1, 2}, {1, 2}, {}},
      {{}, {}, {}},
      {{}, {1}, {"1 item added", "1 now"}},
      {{1, 2}, {}, {"items 1, 2 removed", "0 now"}},
      {{1, 2, 3}, {1, 4, 3}, {"1 item added", "item 2 removed", "3 now"}},
      {{1, 2, 3}, {2, 3, 1}, {"item 1 moved to 3", "3 now"}},
      {{1, 2, 3}, {2, 1, 3}, {"item 1 moved to 2", "3 now"}},
      {{1, 2, 3, 4}, {2, 1, 4, 3}, {"reordered", "4 now"}},
      {{1}, {1, 2, 3}, {"2 items added", "3 now"}},
  };
  for (const Case& c : cases) EXPECT_EQ(M::listChange(ids(c.from), ids(c.to)), c.parts);
  EXPECT_EQ(M::itemMadeCurrent("Clips", 2, 5), "Clips: item 2 of 5 made current");
}

TEST(MediaPanelJournal, SettingsChanges) {
  namespace M = MediaPanelJournalEntry;
  MediaFileInputSettings before = media({1, 2, 3});
  MediaFileInputSettings after = media({1, 2, 3, 4, 5});
  after.loopsPlaylist = true;
  EXPECT_EQ(M::change("Clips", before, after), "Clips: 2 items added, 5 now, Loop playlist on");
  after = before;
  after.loudnessTargetLUFS = -23;
  after.folderPath = "/elsewhere";
  after.items[0].filePath = "/moved.mov";
  EXPECT_EQ(M::change("Clips", before, after), std::nullopt);
  after.crossfadeDuration = 0.5;
  EXPECT_EQ(M::change("Clips", before, after), "Clips: crossfade 0.5 s");
  EXPECT_EQ(M::change("Clips", after, before), "Clips: crossfade off");

  ImageInputSettings slides;
  ImageInputSettings faster = slides;
  faster.slideDuration = 2.504;
  faster.transitionDuration = 0;
  faster.shufflesImages = true;
  EXPECT_EQ(M::change("Slides", slides, faster),
            "Slides: Shuffle on, each image 2.5 s, crossfade 0 s");
  faster.slideDuration = nan;
  EXPECT_EQ(M::change("Slides", slides, faster),
            "Slides: Shuffle on, each image 0 s, crossfade 0 s");
  EXPECT_EQ(M::change("Slides", slides, before), std::nullopt);
  EXPECT_EQ(M::change("Cam", UVCInputSettings{}, UVCInputSettings{}), std::nullopt);
}

TEST(MediaScrubTimeText, Times) {
  const std::vector<std::pair<double, std::string>> times = {
      {0, "0:00"},       {65, "1:05"}, {59.99, "0:59"}, {3599, "59:59"},   {3600, "1:00:00"},
      {3725, "1:02:05"}, {-4, "0:00"}, {nan, "0:00"},   {infinity, "0:00"} /* not finite: 0 */};
  for (const auto& [seconds, text] : times) EXPECT_EQ(scrubTimeText(seconds), text) << seconds;
}

TEST(FileSizeText, Sizes) {
  const std::vector<std::pair<std::int64_t, std::string>> sizes = {
      {-5, "0 MB"},
      {0, "0 MB"},
      {1, "0 MB"},
      {499'999, "0 MB"},
      {500'000, "1 MB"},
      {912'400'000, "912 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'834'000'000, "1.8 GB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

// ---- Meeting outputs ----

TEST(MeetingOutputJournal, SnapshotAndChanges) {
  namespace M = MeetingOutputJournalEntries;
  const std::vector<ShowInput> inputs = {input(1, "Cam")};
  MeetingOutputSettings off;
  EXPECT_EQ(M::snapshotLine(off, inputs), std::nullopt);
  MeetingOutputSettings microphone = off;
  microphone.isMicrophoneOn = true;
  EXPECT_EQ(M::snapshotLine(microphone, inputs), "Vorlantic Audio: on, playing Master, 0 ms late");
  MeetingOutputSettings both = microphone;
  both.isCameraOn = true;
  both.cameraSource = MeetingOutputSettings::CameraSource::input(id(1));
  both.microphoneMix = AudioMix::busB;
  both.microphoneDelayMilliseconds = 120;
  EXPECT_EQ(
      M::snapshotLine(both, inputs),
      "Vorlantic Camera: on, showing \"Cam\"; Vorlantic Audio: on, playing Bus B, 120 ms late");
  EXPECT_EQ(M::changes(both, both, inputs), Lines{});
  EXPECT_EQ(M::changes(microphone, both, {}),
            (Lines{"Vorlantic Camera: on", "Vorlantic Camera: showing a removed input",
                   "Vorlantic Audio: playing Bus B", "Vorlantic Audio: 120 ms late"}));
  MeetingOutputSettings source = off;
  source.cameraSource = MeetingOutputSettings::CameraSource::input(id(1));
  EXPECT_EQ(M::changes(off, source, inputs), (Lines{"Vorlantic Camera: showing \"Cam\""}));
}

// ---- Multiview ----

MultiviewWindow window(int n, double x, std::optional<MultiviewSource> source) {
  return {id(n), MultiviewFrame{x, 0, 0.25}, std::move(source)};
}

TEST(MultiviewJournal, SnapshotAndChanges) {
  namespace M = MultiviewJournalEntries;
  const std::vector<ShowInput> inputs = {input(1, "Cam 1"), input(2, "Cam 2")};
  ShowMultiview standard;
  EXPECT_EQ(M::snapshotLine(standard), std::nullopt);
  standard.clickAction = MultiviewClickAction::fade2;
  EXPECT_EQ(M::snapshotLine(standard),
            "Multiview: the standard layout; clicking a source: Fade 2 to Program");
  ShowMultiview layout;
  layout.windows = {window(10, 0, MultiviewSource::program()),
                    window(11, 0.25, MultiviewSource::input(id(1))), window(12, 0.5, std::nullopt)};
  EXPECT_EQ(M::snapshotLine(layout), "Multiview: 3 window(s)");

  ShowMultiview sources = layout;
  sources.clickAction = MultiviewClickAction::cut;
  sources.windows[1].source = MultiviewSource::input(id(9));
  sources.windows[2].source = MultiviewSource::preview();
  EXPECT_EQ(M::changes(layout, sources, inputs),
            (Lines{"Multiview, clicking a source: Cut to Program",
                   "Multiview window 2: \"Cam 1\" \u2192 a removed input",
                   "Multiview window 3: nothing \u2192 Preview"}));
  ShowMultiview moved = sources;
  moved.windows[0].frame.width = 0.5;
  moved.windows[1].source = MultiviewSource::input(id(2));
  EXPECT_EQ(M::changes(sources, moved, inputs), (Lines{"Multiview layout: 3 window(s)"}));
  EXPECT_EQ(M::changes(moved, ShowMultiview{{}, MultiviewClickAction::cut}, inputs),
            (Lines{"Multiview layout: 0 window(s)"}));
  EXPECT_EQ(M::changes(moved, moved, inputs), Lines{});
}

// ---- Program picture ----

TEST(ProgramPictureJournal, SnapshotAndChanges) {
  namespace P = ProgramPictureJournalEntries;
  ShowProgramPicture none;
  EXPECT_EQ(P::snapshotLine(none), std::nullopt);
  ShowProgramPicture neutral;
  neutral.colorAdjustment = InputColorAdjustment{};
  neutral.videoEffects = InputVideoEffects{};
  EXPECT_EQ(P::snapshotLine(neutral), std::nullopt);
  ShowProgramPicture looked = neutral;
  looked.colorAdjustment->look = InputColorLook{"/Looks/Film.cube", 0.8};
  EXPECT_EQ(P::snapshotLine(looked), "Program picture: LUT \u201CFilm.cube\u201D at 80%");
  ShowProgramPicture adjusted = looked;
  adjusted.colorAdjustment->exposureStops = 0.5;
  adjusted.videoEffects->vignette.isOn = true;
  EXPECT_EQ(P::snapshotLine(adjusted),
            "Program picture: colour adjusted, LUT \u201CFilm.cube\u201D at 80%, Video FX: "
            "Vignette");

  ShowProgramPicture blackAndWhite;
  blackAndWhite.videoEffects = InputVideoEffects{};
  blackAndWhite.videoEffects->blackAndWhite.isOn = true;
  ShowProgramPicture strength = looked;
  strength.colorAdjustment->look->strength = 0.3;
  ShowProgramPicture other = looked;
  other.colorAdjustment->look->filePath = "/Looks/Warm.cube";
  ShowProgramPicture nudged = adjusted;
  nudged.colorAdjustment->exposureStops = 0.7;
  ShowProgramPicture neutralAgain = neutral;
  neutralAgain.colorAdjustment->hueShiftDegrees = 0;
  struct Case {
    ShowProgramPicture from, to;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {none, blackAndWhite, {"Program: Black & white on"}},
      {blackAndWhite, none, {"Program: Black & white off"}},
      {looked, strength, {}},
      {looked, other, {"Program: LUT \u201CWarm.cube\u201D at 80%"}},
      {looked, neutral, {"Program: LUT removed"}},
      {adjusted, none, {"Program: LUT removed", "Program: Vignette off", "Program: colour reset"}},
      {neutral, none, {}},
      {none,
       nudged,
       {"Program: LUT \u201CFilm.cube\u201D at 80%", "Program: Vignette on",
        "Program: colour adjusted"}},
      {adjusted, nudged, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(P::changes(c.from, c.to), c.lines);
}

// ---- Hotkeys ----

AutomationAction action(int n, AutomationActionKind kind, std::optional<int> target = {}) {
  AutomationAction result;
  result.id = id(n);
  result.kind = std::move(kind);
  if (target) result.targetInputID = id(*target);
  return result;
}

ShowControlMapping mapping(int n, std::string name, std::vector<HotkeyStep> steps,
                           bool keyed = true) {
  ShowControlMapping result;
  result.id = id(n);
  result.name = std::move(name);
  result.steps = std::move(steps);
  if (keyed) result.trigger = ControlTriggerIdentity::keyboard(static_cast<std::uint16_t>(n), {});
  return result;
}

TEST(ControlMappingJournal, Snapshot) {
  namespace C = ControlMappingJournalEntries;
  EXPECT_EQ(C::snapshotLine({}), std::nullopt);
  auto off = mapping(3, "C", {});
  off.isEnabled = false;
  EXPECT_EQ(C::snapshotLine({mapping(1, "A", {}), mapping(2, "B", {}), off}),
            "Controls: 3 hotkey(s) \u2014 3 on a key, 0 without one, 1 switched off");
  const HotkeyStep step{action(40, AutomationActionKind::Cut{}), 0};
  EXPECT_EQ(C::snapshotLine({mapping(1, "A", {step, step}, false)}),
            "Controls: 1 hotkey(s) \u2014 0 on a key, 1 without one, 1 with several steps");
}

TEST(ControlMappingJournal, MovedMappingsAreOffTheLongestRun) {
  namespace C = ControlMappingJournalEntries;
  const auto a = mapping(1, "A", {});
  const auto b = mapping(2, "B", {});
  const auto c = mapping(3, "C", {});
  const auto d = mapping(4, "D", {});
  auto names = [](const std::vector<ShowControlMapping>& mappings) {
    Lines result;
    for (const auto& m : mappings) result.push_back(m.name);
    return result;
  };
  EXPECT_EQ(names(C::movedMappings({a, b, c, d}, {a, b, c, d})), Lines{});
  EXPECT_EQ(names(C::movedMappings({a, b, c, d}, {b, a, c, d})), (Lines{"B"}));
  EXPECT_EQ(names(C::movedMappings({a, b, c}, {c, a, b})), (Lines{"C"}));
  EXPECT_EQ(names(C::movedMappings({a, b, c, d}, {d, c, b, a})), (Lines{"D", "C", "B"}));
}

TEST(ControlMappingJournal, Changes) {
  namespace C = ControlMappingJournalEntries;
  const std::vector<ShowInput> inputs = {input(1, "Cam")};
  const HotkeyStep cutCam{action(40, AutomationActionKind::Cut{}, 1), 500};
  const HotkeyStep fade{action(41, AutomationActionKind::Fade{}), 0};

  ShowControlMapping unnamed = mapping(1, "", {cutCam}, false);
  ShowControlMapping named = unnamed;
  named.name = "Go";
  named.trigger = ControlTriggerIdentity::keyboard(5, {});
  named.learnedLabel = "F5";
  EXPECT_EQ(texts(C::changes({unnamed}, {named}, inputs)),
            (Lines{"Hotkey \"Go\": named, key no key \u2192 F5"}));

  ShowControlMapping relabelled = named;
  relabelled.learnedLabel = "\u2303F5";
  EXPECT_EQ(texts(C::changes({named}, {relabelled}, inputs)), Lines{});

  ShowControlMapping waited = named;
  waited.steps[0].delayMilliseconds = 1500;
  waited.isEnabled = false;
  waited.color = ControlColor::emerald;
  EXPECT_EQ(texts(C::changes({named}, {waited}, inputs)),
            (Lines{"Hotkey \"Go\": wait 0.5 s \u2192 1.5 s, switched off, colour Emerald"}));

  ShowControlMapping twoSteps = named;
  twoSteps.steps = {cutCam, fade};
  twoSteps.steps[0].action.kind = AutomationActionKind::Fade{};
  EXPECT_EQ(texts(C::changes({named}, {twoSteps}, inputs)),
            (Lines{"Hotkey \"Go\": steps 1 \u2192 2, step 1: action Cut to Program (Cam) "
                   "\u2192 Fade to Program (Cam)"}));

  ShowControlMapping timed = named;
  timed.steps[0].action.kind = AutomationActionKind::Fade{1000};
  ShowControlMapping retimed = timed;
  retimed.steps[0].action.kind = AutomationActionKind::Fade{2000};
  EXPECT_EQ(texts(C::changes({timed}, {retimed}, inputs)),
            (Lines{"Hotkey \"Go\": Fade to Program (Cam) settings changed"}));

  const ShowControlMapping fresh = mapping(2, "", {fade}, false);
  const ShowControlMapping other = mapping(3, "Other", {});
  EXPECT_EQ(texts(C::changes({other, named}, {named, fresh}, inputs)),
            (Lines{"Hotkey removed: \"Other\"",
                   "Hotkey added: Fade to Program \u2014 no key \u2192 Fade to Program"}));

  const ShowControlMapping a = mapping(4, "A", {});
  const ShowControlMapping b = mapping(5, "B", {});
  const ShowControlMapping c = mapping(6, "C", {});
  EXPECT_EQ(texts(C::changes({a, b, c}, {c, a, b}, inputs)),
            (Lines{"Hotkey \"C\": moved to 1 of 3"}));
  EXPECT_EQ(texts(C::changes({a, b, c}, {b, c}, inputs)), (Lines{"Hotkey removed: \"A\""}));
}

// ---- Buses, NDI, discovery and recording ----

TEST(OutputJournal, Buses) {
  ShowAudioSettings audio;
  EXPECT_EQ(BusJournalEntries::line(audio), "Buses: none");
  audio.buses = std::vector<AudioBusSettings>{};
  EXPECT_EQ(BusJournalEntries::line(audio), "Buses: none");
  const ControlColor defaultOfA = *defaultColor(AudioMix::busA);
  audio.buses = std::vector<AudioBusSettings>{
      {AudioMix::busB, "   ", defaultColor(AudioMix::busB)},
      {AudioMix::busA, "Drums",
       ControlColor::amber == defaultOfA ? ControlColor::red : ControlColor::amber},
      {AudioMix::busC, "Bus C", defaultOfA}};
  const std::string amber = ControlColor::amber == defaultOfA ? "red" : "amber";
  EXPECT_EQ(BusJournalEntries::line(audio), "Buses: Bus A (Drums, " + amber + "), Bus B, Bus C (" +
                                                std::string(rawValue(defaultOfA)) + ")");
}

TEST(OutputJournal, NDIOutputAndDiscovery) {
  namespace N = NDIOutputJournalEntries;
  NDIOutputSettings program;
  EXPECT_EQ(N::snapshotLine(program), std::nullopt);
  NDIOutputSettings nothing{false, {}, false};
  EXPECT_EQ(N::snapshotLine(nothing), "NDI set to send: nothing");
  NDIOutputSettings several{true, {AudioMix::busB}, true};
  EXPECT_EQ(N::snapshotLine(several), "NDI set to send: Program, Multiview, Bus B");
  NDIOutputSettings master{true, {AudioMix::master}, false};
  EXPECT_EQ(N::change(program, master), "NDI set to send: Program, Master, from the next start");
  EXPECT_EQ(N::change(program, program), std::nullopt);
  EXPECT_EQ(N::startedLine({}), "NDI on: ");
  NDIOutputStatistics started;
  started.sources = {{NDIOutputRole::program(), "Show Program", 1},
                     {NDIOutputRole::audio(AudioMix::busA), "Show Bus A", 0}};
  EXPECT_EQ(N::startedLine(started), "NDI on: Show Program, Show Bus A");

  namespace D = NDIDiscoveryJournalEntries;
  EXPECT_EQ(D::snapshotLine({}, std::nullopt), std::nullopt);
  EXPECT_EQ(D::snapshotLine({}, std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(D::snapshotLine({"10.0.0.2", "10.0.0.3"}, std::nullopt),
            "NDI extra addresses: 10.0.0.2, 10.0.0.3");
  EXPECT_EQ(D::snapshotLine({}, std::vector<std::string>{"10.0.0.9"}),
            "NDI extra addresses: none; NDI's own file lists 10.0.0.9");
  EXPECT_EQ(D::changeLine({}, std::nullopt), "NDI extra addresses cleared");
  EXPECT_EQ(D::changeLine({"10.0.0.2"}, std::nullopt), "NDI extra addresses set to: 10.0.0.2");
  EXPECT_EQ(D::changeLine({}, std::vector<std::string>{"10.0.0.9"}),
            "NDI extra addresses cleared; NDI's own file lists 10.0.0.9");
}

TEST(OutputJournal, Recording) {
  namespace R = RecordingSettingsJournalEntries;
  EXPECT_EQ(R::folderLine("Recording", std::nullopt), "Recording folder: beside the Show");
  EXPECT_EQ(R::folderLine("Input recording", "/media/rec"), "Input recording folder: /media/rec");
  RecordingOutputSettings unset;
  RecordingOutputSettings without = unset;
  without.leavesOutOverlays = true;
  RecordingOutputSettings with = unset;
  with.leavesOutOverlays = false;
  EXPECT_EQ(R::change(unset, without), "Recording: without overlays from the next recording");
  EXPECT_EQ(R::change(without, with), "Recording: with overlays from the next recording");
  EXPECT_EQ(R::change(unset, with), std::nullopt);
}

// ---- Sync tool and Plenavo ----

TEST(SyncToolJournal, Snapshot) {
  namespace S = SyncToolJournalEntries;
  const std::vector<ShowInput> inputs = {input(1, "Host mic"), input(2, "Cam 1"),
                                         input(3, "Cam 2")};
  EXPECT_EQ(S::snapshotLine(std::nullopt, inputs), std::nullopt);
  EXPECT_EQ(S::snapshotLine(ShowSyncTool{}, inputs), std::nullopt);
  ShowSyncTool tool;
  tool.cameraInputIDs = {id(2)};
  EXPECT_EQ(S::snapshotLine(tool, inputs),
            "Sync Cameras and Audio: reference none; cameras Cam 1; other sounds none");
  tool.referenceSoundInputID = id(1);
  tool.referenceLocked = true;
  tool.soundInputIDs = {id(9)};
  EXPECT_EQ(S::snapshotLine(tool, inputs),
            "Sync Cameras and Audio: reference Host mic (delay locked); cameras Cam 1; other "
            "sounds " +
                id(9).string());
  tool.camerasOnly = true;
  tool.cameraInputIDs = {id(3), id(2)};
  EXPECT_EQ(S::snapshotLine(tool, inputs),
            "Sync Cameras and Audio: cameras only, against each other; cameras Cam 2, Cam 1");
  ShowSyncTool camerasOnly;
  camerasOnly.camerasOnly = true;
  EXPECT_EQ(S::snapshotLine(camerasOnly, inputs),
            "Sync Cameras and Audio: cameras only, against each other; cameras none");
}

TEST(PlenavoJournal, Snapshot) {
  PlenavoOutputSettings settings;
  EXPECT_EQ(PlenavoOutputSettings::snapshotLine(settings), std::nullopt);
  PlenavoOutputSettings::Platform srt;
  srt.transport = StreamDestinationProtocol::srt;
  srt.srtURL = "srt://ingest.example.com:9000?streamid=secret";
  srt.srtPassphrase = "do-not-print";
  settings.set(PlenavoOutputSlot::out6, srt);
  EXPECT_EQ(PlenavoOutputSettings::snapshotLine(settings),
            "Plenavo outputs remembered: Portrait 2 (SRT ingest.example.com:9000)");
  PlenavoOutputSettings::Platform rtmp;
  rtmp.url = "rtmps://live.example.com/app";
  rtmp.key = "stream-key";
  settings.set(PlenavoOutputSlot::out1, rtmp);
  EXPECT_EQ(PlenavoOutputSettings::snapshotLine(settings),
            "Plenavo outputs remembered: Output 1 (live.example.com), Portrait 2 (SRT "
            "ingest.example.com:9000)");
}

}  // namespace
}  // namespace journal_feature_entries_test
}  // namespace vorlantic

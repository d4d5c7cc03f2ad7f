// The phrases of input settings and the lines of input list changes.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/automation/source_automation.h"
#include "model/input/composite_layer_targets.h"
#include "model/input/show_input.h"
#include "model/journal/input_list_journal_entries.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace journal_input_list_entries_test {
namespace {

using testsupport::id;
using testsupport::input;

namespace E = InputListJournalEntries;

SourceAutomation rule(int n, std::string name, std::vector<AutomationAction> actions,
                      AutomationTrigger trigger = AutomationTrigger::reachedProgram) {
  SourceAutomation result;
  result.id = id(n);
  result.name = std::move(name);
  result.trigger = trigger;
  result.actions = std::move(actions);
  return result;
}

CompositeLayer layer(int n, int inputNumber) {
  CompositeLayer result;
  result.id = id(n);
  result.inputID = id(inputNumber);
  return result;
}

AutomationAction cut(int n) {
  AutomationAction action;
  action.id = id(n);
  action.kind = AutomationActionKind::Cut{};
  return action;
}

std::vector<std::string> texts(const std::vector<JournalEntry>& lines) {
  std::vector<std::string> result;
  for (const JournalEntry& line : lines)
    result.push_back((line.level == JournalLevel::notice ? "N " : "I ") + line.text);
  return result;
}

TEST(InputSettingTexts, Looks) {
  struct Case {
    std::string path;
    double strength;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/Looks/Film.cube", 0.8, "LUT \u201CFilm.cube\u201D at 80%"},
      {"/Looks/Warm.cube", 0.125, "LUT \u201CWarm.cube\u201D at 13%"},
      {"Cold.cube", 0.005, "LUT \u201CCold.cube\u201D at 1%"},
      {"/Looks/Bad.cube", std::numeric_limits<double>::quiet_NaN(),
       "LUT \u201CBad.cube\u201D at 0%"},
      {"/Looks/Huge.cube", std::numeric_limits<double>::infinity(),
       "LUT \u201CHuge.cube\u201D at 0%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(E::lookText(InputColorLook{c.path, c.strength}), c.text) << c.path;
}

TEST(InputSettingTexts, Shapes) {
  struct Case {
    InputFrameShape shape;
    std::string text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {{1, 0, ""}, "fully round"},
      {{1.5, 0, ""}, "fully round"},
      {{0.125, 0, ""}, "corners 13%"},
      {{0, 0.015, "#ff000080"}, "border 1.5% of the height #FF000080"},
      {{0, 0.02, "00ff00"}, "border 2.0% of the height #00FF00"},
      {{0, 0.0025, "not a colour"}, "border 0.25% of the height #FFFFFF"},
      {{0.5, 0.01, "#0000FF"}, "corners 50%, border 1.0% of the height #0000FF"},
      {{nan, 0.01, "#0000FF"}, "border 1.0% of the height #0000FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::shapeText(c.shape), c.text);
  EXPECT_FALSE(E::isVisible({0, 0.01, "#FF000000"}));
  EXPECT_TRUE(E::isVisible({0, 0.01, "nonsense"}));
  EXPECT_FALSE(E::isVisible({0, 0, "#FF0000"}));
}

TEST(InputSettingTexts, RulesInTheOperatorsWords) {
  AutomationAction unchosen = cut(90);
  unchosen.awaitsVerb = true;
  struct Case {
    SourceAutomation rule;
    std::string text;
  };
  const std::vector<Case> cases = {
      {rule(1, "  Intro \t", {cut(80)}),
       "\"Intro\", when this source reaches Program: Cut to Program"},
      {rule(2, "   ", {cut(81)}), "when this source reaches Program: Cut to Program"},
      {rule(3, "", {}), "when this source reaches Program: nothing"},
      {rule(4, "", {unchosen}), "when this source reaches Program: no action chosen"},
      {rule(5, "", {cut(82), unchosen}, AutomationTrigger::mediaPlaybackFinished),
       "when an item finishes playing: Cut to Program, no action chosen"},
      {rule(6, "", {}, AutomationTrigger::overlayOut),
       "when this source's overlay goes off air: nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::ruleText(c.rule), c.text);
}

TEST(InputSettingTexts, StatisticsWindowsRelaysAndFonts) {
  EXPECT_EQ(E::statisticsText(StatisticsInputSettings()), "showing nothing");
  EXPECT_EQ(E::statisticsText(
                StatisticsInputSettings({StatisticsSection::streams, StatisticsSection::disk})),
            "showing stream destinations, disk space");
  EXPECT_EQ(E::statisticsText(StatisticsInputSettings::default_()),
            "showing stream destinations, system, recording, disk space, bus meters");

  WindowCaptureSettings window;
  window.applicationBundleID = "org.mozilla.firefox";
  window.showsCursor = false;
  EXPECT_EQ(E::windowText(window), "a window of org.mozilla.firefox, sound on, pointer hidden");
  window.applicationName = "Firefox";
  window.capturesAudio = false;
  window.showsCursor = true;
  EXPECT_EQ(E::windowText(window), "a window of Firefox, sound off, pointer shown");

  NetworkRelaySettings relay{NetworkRelayRegion::helsinki, std::nullopt};
  EXPECT_EQ(E::relayText(relay), "over the internet, Helsinki, no address yet");
  NetworkRelayAddress address;
  address.id = "abcdefgh12345678";
  address.controlSecret = "very-secret";
  address.publishPassword = "hunter2";
  relay = {NetworkRelayRegion::nuremberg, address};
  const std::string text = E::relayText(relay);
  EXPECT_EQ(text, "over the internet, Nuremberg, address abcdefgh");
  EXPECT_EQ(text.find("secret"), std::string::npos);

  const std::map<std::string, OverlayTextFont> fonts = {
      {"title", OverlayTextFont("Inter", std::string("Inter-Bold"))}, {"body", "Inter"}};
  EXPECT_EQ(E::overlayFontText(fonts), "text fonts: body Inter, title Inter (Inter-Bold)");
}

TEST(InputSettingTexts, TypeChanges) {
  ShowInput camera = input(1, "Cam");
  ShowInput ndi = camera;
  ndi.source = NDIInputSettings{};
  EXPECT_EQ(E::typeChangeText(ndi, camera, [](const Uuid&) { return std::nullopt; }),
            "Input type changed: Cam [CAMERA] \u2192 [NDI]");

  ShowInput armed = camera;
  armed.isArmedForInputRecording = true;
  armed.chromaKey = InputChromaKey{};
  ShowInput image = armed;
  image.source = ImageInputSettings{};
  image.isArmedForInputRecording.reset();
  image.chromaKey.reset();
  EXPECT_EQ(E::typeChangeText(image, armed, [](const Uuid&) { return std::nullopt; }),
            "Input type changed: Cam [CAMERA] \u2192 [IMAGE]; dropped its chroma key, arming it "
            "for input recording");
}

TEST(InputCompositeLayerTargets, NamesEveryLayer) {
  CompositeInputSettings layers;
  layers.layers = {layer(11, 1), layer(12, 2), layer(13, 1), layer(14, 99)};
  const std::vector<ShowInput> inputs = {input(1, "Cam 1"), input(2, "Cam 2"),
                                         input(3, "Studio", layers)};
  std::vector<std::string> names;
  for (const CompositeLayerTarget& target : compositeLayerTargets(inputs))
    names.push_back(target.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Studio \u00B7 1 \u00B7 Cam 1", "Studio \u00B7 Cam 2",
                                             "Studio \u00B7 3 \u00B7 Cam 1",
                                             "Studio \u00B7 Missing input"}));
  ASSERT_TRUE(compositeLayerTarget(id(12), id(3), inputs));
  EXPECT_EQ(compositeLayerTarget(id(12), id(3), inputs)->name, "Studio \u00B7 Cam 2");
  EXPECT_FALSE(compositeLayerTarget(id(12), id(1), inputs));
}

TEST(InputListChanges, EqualOrReorderedListsWriteNothing) {
  const std::vector<ShowInput> inputs = {input(1, "A"), input(2, "B")};
  EXPECT_TRUE(E::changes(inputs, inputs).empty());
  EXPECT_TRUE(E::changes(inputs, {inputs[1], inputs[0]}).empty());
}

TEST(InputListChanges, RemovedFirstThenTheNewListInOrder) {
  const ShowInput a = input(1, "A");
  const ShowInput b = input(2, "B", NDIInputSettings{});
  ShowInput c = input(3, "C");
  const ShowInput d = input(4, "D", MediaFileInputSettings{});
  ShowInput renamed = c;
  renamed.name = "C2";
  renamed.chromaKey = InputChromaKey{};
  EXPECT_EQ(texts(E::changes({a, b, c}, {d, a, renamed})),
            (std::vector<std::string>{"N Input removed: B [NDI]", "N Input added: D [MEDIA]",
                                      "I Input renamed: C \u2192 C2", "I C2: chroma key on"}));
}

TEST(InputListChanges, ATypeChangeWritesNoKindLines) {
  ShowInput window = input(1, "Screen", WindowCaptureSettings{});
  ShowInput camera = window;
  camera.source = UVCInputSettings{};
  EXPECT_EQ(texts(E::changes({window}, {camera})),
            (std::vector<std::string>{"N Input type changed: Screen [WINDOW] \u2192 [CAMERA]"}));
}

TEST(InputListChanges, Rules) {
  ShowInput before = input(1, "Cam");
  before.automations = {rule(10, "Intro", {cut(20)}), rule(11, "", {}), rule(12, "Gone", {})};
  ShowInput after = before;
  after.automations[0].isEnabled = false;
  after.automations[0].delayMilliseconds = 500;
  after.automations[1].isEnabled = false;
  after.automations.erase(after.automations.begin() + 2);
  after.automations.push_back(rule(13, "New", {cut(21)}));
  EXPECT_EQ(
      texts(E::changes({before}, {after})),
      (std::vector<std::string>{
          "N Cam: rule removed \u2014 \"Gone\", when this source reaches Program: nothing",
          "N Cam: rule off \u2014 \"Intro\", when this source reaches Program: Cut to Program",
          "I Cam: rule changed \u2014 \"Intro\", when this source reaches Program: Cut to Program",
          "N Cam: rule off \u2014 when this source reaches Program: nothing",
          "N Cam: rule added, on \u2014 \"New\", when this source reaches Program: Cut to "
          "Program"}));
}

TEST(InputListChanges, SoundOfStripsAndSplits) {
  ShowInput before = input(1, "Host");
  before.audio.split = InputAudioSplit{};
  before.audio.split->isEnabled = true;
  before.audio.split->stripID = id(50);
  before.audio.channelSelection.firstChannel = 3;
  ShowInput after = before;
  after.audio.balance = -0.2;
  after.audio.split->balance = 1;
  after.audio.gain.decibels = -3.25;
  after.audio.mixAssignments[AudioMix::master] = false;
  after.audio.mixAssignments[AudioMix::busB] = true;
  after.audio.split->gain.decibels = 2;
  EXPECT_EQ(texts(E::changes({before}, {after})),
            (std::vector<std::string>{
                "I Host \u00B7 Ch 3: balance L 20", "I Host \u00B7 Ch 4: balance R 100",
                "I Host \u00B7 Ch 3: level -3.3 dB", "I Host \u00B7 Ch 3: not to Master",
                "I Host \u00B7 Ch 3: to Bus B", "I Host \u00B7 Ch 4: level 2.0 dB"}));

  // A split added in this step: only the main strip is compared.
  ShowInput plain = input(2, "Guest");
  ShowInput split = plain;
  split.audio.split = InputAudioSplit{};
  split.audio.split->isEnabled = true;
  split.audio.split->balance = 0.5;
  split.audio.gain.decibels = 1;
  EXPECT_EQ(texts(E::changes({plain}, {split})),
            (std::vector<std::string>{"I Guest \u00B7 Ch 1: level 1.0 dB"}));
}

TEST(InputListChanges, KindSettings) {
  ShowInput stats = input(1, "Stats", StatisticsInputSettings::default_());
  ShowInput stats2 = stats;
  stats2.source = StatisticsInputSettings({StatisticsSection::disk});

  WindowCaptureSettings window;
  window.applicationName = "Keynote";
  window.windowTitle = "Slides";
  ShowInput screen = input(2, "Screen", window);
  ShowInput retitled = screen;
  window.windowTitle = "Other";
  retitled.source = window;

  NetworkInputSettings network;
  network.direction = NetworkInputDirection::internet;
  network.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, std::nullopt};
  network.tallyKey = "00112233445566778899aabbccddeeff";
  ShowInput phone = input(3, "Phone", network);
  ShowInput local = phone;
  network.direction = NetworkInputDirection::listen;
  network.latencyMilliseconds = 120;
  network.tallyKey = "ffeeddccbbaa99887766554433221100";
  local.source = network;

  ShowInput overlay = input(4, "Lower third", LocalHTMLOverlaySettings{});
  ShowInput overlay2 = overlay;
  LocalHTMLOverlaySettings fonts;
  fonts.parameterFonts = {{"body", "Inter"}};
  overlay.source = LocalHTMLOverlaySettings{fonts};
  fonts.parameterFonts = {{"title", OverlayTextFont("Inter", std::string("Inter-Bold"))}};
  overlay2.source = fonts;

  EXPECT_EQ(
      texts(E::changes({stats, screen, phone, overlay}, {stats2, retitled, local, overlay2})),
      (std::vector<std::string>{"I Stats: showing disk space", "I Phone: comes in on this network",
                                "I Phone: latency 120 ms", "I Phone: a new tally key",
                                "I Lower third: body font back to the overlay's own",
                                "I Lower third: title font Inter (Inter-Bold)"}));

  network.latencyMilliseconds.reset();
  network.tallyKey.reset();
  ShowInput cleared = local;
  cleared.source = network;
  EXPECT_EQ(texts(E::changes({local}, {cleared})),
            (std::vector<std::string>{"I Phone: latency Automatic"}));
  EXPECT_EQ(texts(E::changes({cleared}, {local})),
            (std::vector<std::string>{"I Phone: latency 120 ms", "I Phone: a tally key"}));
}

TEST(InputListChanges, PictureSettings) {
  ShowInput before = input(1, "Cam");
  before.colorAdjustment = InputColorAdjustment{};
  before.colorAdjustment->look = InputColorLook{"/Looks/Film.cube", 0.5};
  ShowInput strength = before;
  strength.colorAdjustment->look->strength = 0.9;
  EXPECT_TRUE(E::changes({before}, {strength}).empty());

  ShowInput after = before;
  after.colorAdjustment->look.reset();
  after.videoEffects = InputVideoEffects{};
  after.videoEffects->blackAndWhite.isOn = true;
  after.labelColor = ControlColor::teal;
  after.transform = InputTransform{};
  after.transform->shape = InputFrameShape{0.25, 0, ""};
  EXPECT_EQ(texts(E::changes({before}, {after})),
            (std::vector<std::string>{"I Cam: LUT removed", "I Cam: Black & white on",
                                      "I Cam: label colour teal", "I Cam: corners 25%"}));
  ShowInput back = after;
  back.videoEffects.reset();
  back.labelColor.reset();
  back.transform->shape->cornerRadius = 0;
  EXPECT_EQ(texts(E::changes({after}, {back})),
            (std::vector<std::string>{"I Cam: Black & white off", "I Cam: label colour none",
                                      "I Cam: plain frame"}));
}

TEST(InputListChanges, CompositeLayers) {
  CompositeInputSettings layers;
  layers.layers = {layer(11, 1), layer(12, 2), layer(13, 1)};
  const ShowInput cam1 = input(1, "Cam 1");
  const ShowInput cam2 = input(2, "Cam 2");
  const ShowInput studio = input(3, "Studio", layers);
  CompositeInputSettings changed = layers;
  changed.layers[1].transform = InputTransform{};
  changed.layers[1].transform->shape = InputFrameShape{1, 0, ""};
  changed.layers[2].isVisible = false;
  ShowInput studio2 = studio;
  studio2.source = changed;
  EXPECT_EQ(texts(E::changes({cam1, cam2, studio}, {cam1, studio2})),
            (std::vector<std::string>{"N Input removed: Cam 2 [CAMERA]",
                                      "I Studio: layer a missing input fully round",
                                      "I Studio: layer 3 \u00B7 Cam 1 hidden"}));
}

}  // namespace
}  // namespace journal_input_list_entries_test
}  // namespace vorlantic

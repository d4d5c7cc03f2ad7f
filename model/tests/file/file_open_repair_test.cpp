#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/file/show_open_repair.h"
#include "model/file/show_open_repair_fixes.h"
#include "model/file/show_open_report.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace file_open_repair_test {
namespace {

using testsupport::id;
using testsupport::input;

using E = ShowValidationError;
using Result = ShowOpenRepair::Result;

const Uuid showID = *Uuid::parse("5E0E0000-0000-4000-8000-000000000001");

ShowInput camera(int n, std::string name) {
  UVCInputSettings settings;
  settings.deviceUniqueID = "cam-" + std::to_string(n);
  return input(n, std::move(name), settings);
}

// ---- The rounds, with a check and fixes that the test scripts ----

// Throws the scripted faults one per round, then passes; counts the fixes.
struct Script {
  std::vector<std::optional<E>> faults;  // none: the show passes
  std::size_t round = 0;
  int fixes = 0;

  std::function<void(const Show&)> validate() {
    return [this](const Show&) {
      const std::optional<E>& fault = faults[std::min(round, faults.size() - 1)];
      ++round;
      if (fault) throw *fault;
    };
  }
  std::function<std::string(const E&, Show&)> apply() {
    return [this](const E& error, Show&) {
      ++fixes;
      return "fixed " + error.description();
    };
  }
};

Result rounds(Script& script) {
  return open_repair::repairRounds({Show::new_(showID), {"first"}}, script.validate(),
                                   script.apply());
}

TEST(ShowOpenRepairRounds, AValidShowComesBackWithTheCleanUpLinesOnly) {
  Script script{{std::nullopt}};
  const Result result = rounds(script);
  EXPECT_EQ(result.changes, std::vector<std::string>{"first"});
  EXPECT_EQ(script.fixes, 0);
}

TEST(ShowOpenRepairRounds, AFaultThatTakesTwoFixesIsRepairedWithBothLines) {
  Script script{{E::emptyName(), E::emptyName(), std::nullopt}};
  const Result result = rounds(script);
  const std::string line = "fixed " + E::emptyName().description();
  EXPECT_EQ(result.changes, (std::vector<std::string>{"first", line, line}));
}

TEST(ShowOpenRepairRounds, AFaultReportedThreeTimesInARowIsThrownAfterTwoFixes) {
  Script script{{E::invalidDipDuration(0)}};
  try {
    rounds(script);
    FAIL() << "the repair should have failed";
  } catch (const E& error) {
    EXPECT_EQ(error, E::invalidDipDuration(0));
  }
  EXPECT_EQ(script.round, 3u);
  EXPECT_EQ(script.fixes, 2);
}

TEST(ShowOpenRepairRounds, ADifferentFaultInBetweenStartsTheCountAgain) {
  const E dip = E::invalidDipDuration(0);
  const E name = E::emptyName();
  Script script{{dip, dip, name, dip, dip, std::nullopt}};
  EXPECT_EQ(rounds(script).changes.size(), 6u);
  EXPECT_EQ(script.fixes, 5);
}

// Not-a-number never equals itself, so only the round limit ends this.
TEST(ShowOpenRepairRounds, TheRoundLimitThrowsTheFaultOfTheLastFix) {
  const E gain = E::invalidInputAudioGain(id(1), std::numeric_limits<double>::quiet_NaN());
  Script script{{gain}};
  try {
    rounds(script);
    FAIL() << "the repair should have failed";
  } catch (const E& error) {
    EXPECT_EQ(error.case_(), E::Case::invalidInputAudioGain);
  }
  EXPECT_EQ(script.fixes, 5000);
  EXPECT_EQ(script.round, 5000u);  // not validated again after the last fix
}

TEST(ShowOpenRepairRounds, OtherErrorsOfTheCheckPassThroughUnchanged) {
  const auto failing = [](const Show&) { throw std::runtime_error("disk on fire"); };
  int fixes = 0;
  const auto apply = [&](const E&, Show&) {
    ++fixes;
    return std::string();
  };
  EXPECT_THROW(open_repair::repairRounds({Show::new_(showID), {}}, failing, apply),
               std::runtime_error);
  EXPECT_EQ(fixes, 0);
}

// ---- The key clean-ups ----

ShowControlMapping mapping(int n, std::string name, ControlTriggerIdentity trigger,
                           bool isEnabled = true, std::optional<std::string> label = {}) {
  ShowControlMapping made;
  made.id = id(n);
  made.name = std::move(name);
  made.isEnabled = isEnabled;
  made.trigger = std::move(trigger);
  made.learnedLabel = std::move(label);
  AutomationAction cut;
  cut.id = id(100 + n);
  made.steps = {HotkeyStep{cut, 0}};
  return made;
}

const ControlTriggerIdentity keyF5 = ControlTriggerIdentity::keyboard(96, {});

TEST(ShowOpenRepairKeys, AValidShowWithoutKeyFaultsIsUnchanged) {
  Show show = Show::new_(showID);
  show.controlMappings = {mapping(1, "Intro", keyF5),
                          mapping(2, "Outro", ControlTriggerIdentity::keyboard(97, {}))};
  const Result result = ShowOpenRepair::repair(show);
  EXPECT_EQ(result.show, show);
  EXPECT_TRUE(result.changes.empty());
  EXPECT_FALSE(ShowOpenReport::make(result.changes, result.show));
}

TEST(ShowOpenRepairKeys, TheFirstOfTwoEnabledMappingsKeepsASharedKey) {
  Show show = Show::new_(showID);
  show.controlMappings = {mapping(1, "Intro", keyF5, true, "F5"),
                          mapping(2, "Outro", keyF5, true, "F5")};
  const Result result = ShowOpenRepair::repair(show);
  EXPECT_EQ(result.changes, std::vector<std::string>{
                                "Hotkey \"Outro\" had the same key (F5) as \"Intro\", which is the "
                                "one that ran; \"Outro\" has no key now."});
  EXPECT_EQ(result.show.controlMappings[0], show.controlMappings[0]);
  EXPECT_EQ(result.show.controlMappings[1].trigger, ControlTriggerIdentity::unassigned());
  EXPECT_EQ(result.show.controlMappings[1].learnedLabel, std::nullopt);
}

TEST(ShowOpenRepairKeys, AnEnabledMappingTakesTheKeyFromADisabledOneBeforeIt) {
  Show show = Show::new_(showID);
  show.controlMappings = {mapping(1, "Intro", keyF5, false), mapping(2, "Outro", keyF5, true, "")};
  const Result result = ShowOpenRepair::repair(show);
  // An empty learned label still gives its brackets.
  EXPECT_EQ(result.changes, std::vector<std::string>{
                                "Hotkey \"Intro\" had the same key () as \"Outro\", which is the "
                                "one that ran; \"Intro\" has no key now."});
  EXPECT_EQ(result.show.controlMappings[0].trigger, ControlTriggerIdentity::unassigned());
  EXPECT_EQ(result.show.controlMappings[1].trigger, keyF5);
}

TEST(ShowOpenRepairKeys, RetiredStreamDeckKeysGoFirstEvenWhenNothingIsShared) {
  Show show = Show::new_(showID);
  show.controlMappings = {
      mapping(1, "Intro", keyF5), mapping(2, "Outro", keyF5),
      mapping(3, "Logo", ControlTriggerIdentity::retiredStreamDeck("deck:3"), true, "Key 3")};
  const Result result = ShowOpenRepair::repair(show);
  ASSERT_EQ(result.changes.size(), 2u);
  EXPECT_EQ(result.changes[0],
            "Hotkey \"Logo\" was on a Stream Deck key, which the Stream Deck plugin no longer "
            "learns; a key with the plugin's Hotkey action presses it instead.");
  EXPECT_EQ(result.changes[1].rfind("Hotkey \"Outro\" had the same key as \"Intro\"", 0), 0u);
  EXPECT_EQ(result.show.controlMappings[2].trigger, ControlTriggerIdentity::unassigned());
  EXPECT_EQ(result.show.controlMappings[2].learnedLabel, std::nullopt);
}

// ---- The report and the notes line ----

TEST(ShowOpenReportTest, ListsTheChangesAsGivenThenTheUnfinishedSettings) {
  Show show = Show::new_(showID);
  ShowDataSource scores;
  scores.id = id(1);
  scores.name = "Scores";
  scores.origin = DataSourceOrigin::localFile(" ");
  show.dataSources = {scores};
  StreamDestination destination;
  destination.id = id(2);
  destination.name = "YouTube";
  destination.serverURL = "rtmp://a.example/live";
  show.outputs.stream.destinations = {destination};

  const auto none = ShowOpenReport::make({}, Show::new_(showID));
  EXPECT_FALSE(none);

  const auto report = ShowOpenReport::make({"b", "a", "b"}, show);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->changes, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(report->unfinished, (std::vector<std::string>{"Scores needs a file to read.",
                                                          "YouTube needs a stream key."}));
  const auto again = ShowOpenReport::make({"b", "a", "b"}, show);
  EXPECT_NE(report->id, again->id);
  EXPECT_NE(*report, *again);
}

TEST(ShowOpenReportTest, NotesCountCharactersAsAReaderSeesThem) {
  EXPECT_EQ(ShowNotesJournalEntries::snapshotLine(""), std::nullopt);
  EXPECT_EQ(ShowNotesJournalEntries::snapshotLine("x"), "Notes: 1 character");
  EXPECT_EQ(ShowNotesJournalEntries::snapshotLine("twelve chars"), "Notes: 12 characters");
  EXPECT_EQ(ShowNotesJournalEntries::snapshotLine("   "), "Notes: 3 characters");
  // A family emoji of seven code points and an e with a combining accent.
  EXPECT_EQ(ShowNotesJournalEntries::snapshotLine("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                                  "\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0"
                                                  "\x9F\x91\xA6"),
            "Notes: 1 character");
  EXPECT_EQ(ShowNotesJournalEntries::snapshotLine("e\xCC\x81!"), "Notes: 2 characters");
}

// ---- Whole shows through the real check ----

TEST(ShowOpenRepairShows, ADamagedShowIsRepairedInTheOrderOfTheCheck) {
  Show show = Show::new_(showID);
  show.name = " ";
  show.video.width = 0;
  show.video.height = 0;
  show.inputs = {camera(1, "Cam"), camera(1, "Cam copy")};
  show.inputs[0].audio.gain.decibels = 20;
  show.switcher.programInputID = id(9);
  const Result result = ShowOpenRepair::repair(show);
  EXPECT_EQ(result.changes, (std::vector<std::string>{
                                "The Show had no name, so it is called Untitled Show.",
                                "The canvas size 0 × 0 could not be used; it is 1920 × 1080.",
                                "Cam's level 20 dB was out of range and was brought back into it.",
                                "Two sources shared an identifier; the second has a new one.",
                                "Program named a source it cannot show; Program starts empty.",
                            }));
  EXPECT_NO_THROW(result.show.validate());
  EXPECT_EQ(result.show.inputs[0].id, id(1));
  EXPECT_NE(result.show.inputs[1].id, id(1));
  EXPECT_EQ(result.show.inputs[0].audio.gain.decibels, 12);
}

TEST(ShowOpenRepairShows, EmptyingAPlaylistRemovesTheInputInTheNextRound) {
  Show show = Show::new_(showID);
  MediaFileInputSettings media;
  media.items = {{id(20), " "}};
  show.inputs = {input(1, "Clips", media)};
  show.switcher.previewInputID = id(1);
  const Result result = ShowOpenRepair::repair(show);
  EXPECT_EQ(result.changes, (std::vector<std::string>{
                                "Clips listed a file with no path; it was removed from the list.",
                                "Clips had no files to play and was removed.",
                                "Preview named a source it cannot show; Preview starts empty.",
                            }));
  EXPECT_TRUE(result.show.inputs.empty());
}

// Four presets with one id were once renewed one per round, which reported the same fault
// a third time in a row and kept the show from opening.
TEST(ShowOpenRepairShows, ManyFramingPresetsWithOneIdAllOpen) {
  Show show = Show::new_(showID);
  for (int i = 0; i < 5; ++i)
    show.framingPresets.push_back({id(7), "Preset " + std::to_string(i), {}});
  const Result result = ShowOpenRepair::repair(show);
  EXPECT_EQ(result.changes, std::vector<std::string>{"Two framing presets shared an identifier; "
                                                     "the second was given its own."});
  std::set<Uuid> ids;
  for (const FramingPreset& preset : result.show.framingPresets) ids.insert(preset.id);
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_TRUE(ids.contains(id(7)));
  EXPECT_EQ(result.show.framingPresets[0].id, id(7));
}

// Paths that validation finds equal only by Unicode equivalence: the repair must find
// them equal too, or it removes nothing and the show cannot be opened.
TEST(ShowOpenRepairShows, DuplicateFilesEqualByUnicodeEquivalenceAreListedOnce) {
  Show show = Show::new_(showID);
  ImageInputSettings images;
  images.items = {{id(20), "/Shows/Caf\xC3\xA9.png"},        // precomposed é
                  {id(21), "/Shows/Cafe\xCC\x81.png"},       // e and a combining accent
                  {id(22), "/Shows/./Caf\xC3\xA9.png \n"}};  // the same, standardized
  show.inputs = {input(1, "Stills", images)};
  const Result result = ShowOpenRepair::repair(show);
  ASSERT_EQ(result.changes.size(), 1u);
  // The line names the file as the check reported it: the second item's path.
  EXPECT_EQ(result.changes[0], "Stills listed Cafe\xCC\x81.png twice; it is listed once.");
  const auto* repaired = result.show.inputs[0].source.as<ImageInputSettings>();
  ASSERT_EQ(repaired->items.size(), 1u);
  EXPECT_EQ(repaired->items[0].id, id(20));
}

TEST(ShowOpenRepairShows, ARelativePathAndItsDotAndSpaceFormsAreOneFile) {
  Show show = Show::new_(showID);
  MediaFileInputSettings media;
  media.items = {{id(20), "Clips/a.mov"}, {id(21), "./Clips/a.mov"}, {id(22), "Clips/a.mov "}};
  show.inputs = {input(1, "Clips", media)};
  const Result result = ShowOpenRepair::repair(show);
  const auto* repaired = result.show.inputs[0].source.as<MediaFileInputSettings>();
  ASSERT_EQ(repaired->items.size(), 1u);
  EXPECT_EQ(repaired->items[0].id, id(20));
  EXPECT_EQ(result.changes,
            std::vector<std::string>{"Clips listed a.mov twice; it is listed once."});
}

// Damage of many kinds, mixed by a seeded generator: whatever the repair returns must
// pass the whole-show check, and every not-a-number must be gone.
TEST(ShowOpenRepairShows, WhatTheRepairReturnsAlwaysValidates) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::function<void(Show&)>> damage = {
      [](Show& s) { s.name = "\n"; },
      [](Show& s) {
        s.video.frameRate = {0, 0};
      },
      [](Show& s) { s.audio.sampleRate.hertz = 0; },
      [](Show& s) { s.audio.mixEffectChains.clear(); },
      [](Show& s) {
        s.audio.mixEffectChains.push_back({AudioMix::busB, {}, {}});
      },
      [](Show& s) { s.audio.mixGains[AudioMix::busD].decibels = nan; },
      [](Show& s) { s.workspace.audioMixerWidthFraction = nan; },
      [](Show& s) { s.switcher.dipDuration = {-1}; },
      [](Show& s) { s.switcher.previewInputID = id(99); },
      [](Show& s) { s.inputs.push_back(camera(1, "Again")); },
      [](Show& s) { s.inputs[0].name = ""; },
      [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = -5; },
      [](Show& s) { s.inputs[0].audio.balance = nan; },
      [](Show& s) { s.inputs[0].audio.channelSelection.firstChannel = -1; },
      [](Show& s) {
        s.inputs[0].audio.pairing.otherInputIDs = {id(1), id(2), id(2), id(42)};
      },
      [](Show& s) {
        InputTransform broken;
        broken.width = nan;
        s.inputs[0].transform = broken;
      },
      [](Show& s) {
        CompositeInputSettings composite;
        composite.layers = {{id(60), id(1), true, {}, nan, {}},
                            {id(60), id(77), true, {}, 1, {}},
                            {id(61), id(3), true, {}, 1, {}}};
        s.inputs.push_back(input(3, "Comp", composite));
      },
      [](Show& s) {
        MediaFileInputSettings media;
        media.items = {{id(70), "/a.mov"}, {id(70), "/a.mov"}, {id(71), ""}};
        media.loudnessTargetLUFS = nan;
        media.crossfadeDuration = nan;
        s.inputs.push_back(input(4, "Clips", media));
      },
      [](Show& s) {
        ImageInputSettings images;
        images.slideDuration = nan;
        images.transitionDuration = -nan;
        s.inputs.push_back(input(5, "Stills", images));
      },
      [](Show& s) {
        WebInputSettings web;
        web.urlString = "::";
        web.viewportWidth = 0;
        web.frameRate = 500;
        s.inputs.push_back(input(6, "Page", web));
      },
      [](Show& s) {
        SourceAutomation rule;
        rule.id = id(80);
        rule.delayMilliseconds = -1;
        AutomationAction gain;
        gain.id = id(81);
        gain.kind = AutomationActionKind::SetGain{nan};
        AutomationAction fade;
        fade.id = id(81);
        fade.kind = AutomationActionKind::Fade{0};
        rule.actions = {gain, fade};
        SourceAutomation empty;
        empty.id = id(80);
        s.inputs[0].automations = {rule, empty};
      },
      [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = 5000; },
      [](Show& s) { s.outputs.recording.folderPath = " "; },
      [](Show& s) { s.replay.playbackSpeed = nan; },
      [](Show& s) { s.replay.buckets.clear(); },
      [](Show& s) { s.replay.captureSeconds = 0; },
      [](Show& s) {
        MultiviewWindow window{id(90), {nan, -1, nan}, MultiviewSource::input(id(98))};
        s.multiview.windows = {window, window};
      },
      [](Show& s) {
        ShowControlMapping empty;
        empty.id = id(95);
        s.controlMappings = {empty, empty};
      },
      [](Show& s) {
        InputTransform broken;
        broken.height = nan;
        s.framingPresets = {{id(96), "Wide", broken}, {id(96), "Tight", {}}};
      },
  };

  std::mt19937 random(20240611);
  for (int trial = 0; trial < 200; ++trial) {
    Show show = Show::new_(showID);
    show.inputs = {camera(1, "Cam"), camera(2, "Cam 2")};
    std::vector<std::size_t> applied;
    for (std::size_t i = 0; i < damage.size(); ++i) {
      if (random() % 3 != 0) continue;
      damage[i](show);
      applied.push_back(i);
    }
    std::string which;
    for (std::size_t i : applied) which += std::to_string(i) + " ";
    try {
      const Result result = ShowOpenRepair::repair(show);
      EXPECT_NO_THROW(result.show.validate()) << "damage " << which;
    } catch (const E& error) {
      ADD_FAILURE() << "damage " << which << "was not repaired: " << error.description();
    }
  }
}

}  // namespace
}  // namespace file_open_repair_test
}  // namespace vorlantic

#include "audio/engine/show_mixer_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/audio/show_audio_settings.h"
#include "model/input/show_input.h"
#include "model/show/show.h"

namespace vorlantic::show_mixer_controller_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct JournalEntry {
  JournalLevel level;
  std::string text;
  bool operator==(const JournalEntry&) const = default;
};

// Records every call of the controller and keeps the show as the document would.
struct FakeEnvironment {
  Show show = Show::new_(Uuid::random());
  std::vector<std::string> calls;
  std::vector<ShowInputLiveSettings> applied;
  std::vector<ShowInputLiveSettings> previewed;
  std::vector<Show> liveShows;
  std::vector<JournalEntry> journal;

  ShowMixerController controller() {
    ShowMixerController::Environment e;
    e.show = [this] { return show; };
    e.applyLiveSettings = [this](const ShowInputLiveSettings& settings, const Uuid& id) {
      calls.push_back("apply " + id.string());
      applied.push_back(settings);
      for (ShowInput& input : show.inputs)
        if (input.id == id) input = input.replacingLiveSettings(settings);
      return true;
    };
    e.previewLiveSettings = [this](const ShowInputLiveSettings& settings, const Uuid& id) {
      calls.push_back("preview " + id.string());
      previewed.push_back(settings);
    };
    e.setAudio = [this](const ShowAudioSettings& audio) {
      calls.push_back("setAudio");
      show.audio = audio;
    };
    e.updateLiveAudio = [this](const Show& live) {
      calls.push_back("updateLiveAudio");
      liveShows.push_back(live);
    };
    e.audioOutputSettings = [this] {
      calls.push_back("audioOutputSettings");
      return AudioOutputSettings::default_();
    };
    e.applyAudioOutputProfile = [this](const AudioOutputSettings&) {
      calls.push_back("applyAudioOutputProfile");
    };
    e.setSolo = [this](const std::optional<SoloOutputRoute>&,
                       const std::optional<InputAudioGain>&) { calls.push_back("setSolo"); };
    e.journal = [this](JournalLevel level, const std::string& text) {
      journal.push_back({level, text});
    };
    return ShowMixerController{e};
  }

  ShowInput& addInput(std::string name) {
    ShowInput input;
    input.id = Uuid::random();
    input.name = std::move(name);
    show.inputs.push_back(input);
    return show.inputs.back();
  }

  // An input split into two strips on channels 3 and 4.
  ShowInput& addSplitInput(std::string name) {
    ShowInput& input = addInput(std::move(name));
    input.audio.channelSelection = {InputAudioChannelSelection::Mode::stereo, 3};
    input.audio = input.audio.splitting();
    return input;
  }

  const ShowInput& input(std::size_t index) const { return show.inputs.at(index); }
};

std::vector<JournalEntry> infoLine(std::string text) {
  return {{JournalLevel::info, std::move(text)}};
}

TEST(ShowMixerController, StripActionsJournalOnlyRealChanges) {
  struct Case {
    std::string name;
    std::function<void(FakeEnvironment&)> arrange;
    std::function<void(const ShowMixerController&, const Uuid&)> act;
    std::vector<JournalEntry> journal;
  };
  const std::vector<Case> cases = {
      {"mute", [](FakeEnvironment&) {},
       [](const ShowMixerController& c, const Uuid& id) { c.setInputMuted(id, true); },
       infoLine("Camera: muted")},
      {"mute when muted",
       [](FakeEnvironment& e) { e.show.inputs[0].audio.isMuted = true; },
       [](const ShowMixerController& c, const Uuid& id) { c.setInputMuted(id, true); },
       {}},
      {"unmute", [](FakeEnvironment& e) { e.show.inputs[0].audio.isMuted = true; },
       [](const ShowMixerController& c, const Uuid& id) { c.setInputMuted(id, false); },
       infoLine("Camera: unmuted")},
      {"solo", [](FakeEnvironment&) {},
       [](const ShowMixerController& c, const Uuid& id) { c.setInputSoloed(id, true); },
       infoLine("Camera: soloed")},
      {"solo off", [](FakeEnvironment& e) { e.show.inputs[0].audio.isSoloed = true; },
       [](const ShowMixerController& c, const Uuid& id) { c.setInputSoloed(id, false); },
       infoLine("Camera: solo off")},
      {"gain",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c, const Uuid& id) { c.commitInputGain(id, -12); },
       {}},
      {"balance",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c, const Uuid& id) { c.commitInputBalance(id, -0.5); },
       {}},
      {"mix assignment",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c, const Uuid& id) {
         c.toggleInputMixAssignment(id, AudioMix::busC);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment environment;
    environment.addInput("Camera");
    c.arrange(environment);
    const Uuid id = environment.input(0).id;
    c.act(environment.controller(), id);
    // Applied even when nothing changed.
    EXPECT_EQ(environment.calls, std::vector<std::string>{"apply " + id.string()});
    EXPECT_EQ(environment.journal, c.journal);
  }
}

TEST(ShowMixerController, StripActionsChangeTheirStripOnly) {
  FakeEnvironment environment;
  const Uuid id = environment.addSplitInput("Mic").id;
  const Uuid second = environment.input(0).audio.split->stripID;
  const ShowMixerController controller = environment.controller();
  controller.commitInputGain(second, -6);
  controller.commitInputBalance(id, 0.25);
  controller.toggleInputMixAssignment(second, AudioMix::busA);
  controller.setInputSoloed(second, true);
  const InputAudioSettings& audio = environment.input(0).audio;
  EXPECT_EQ(audio.gain.decibels, 0);
  EXPECT_EQ(audio.split->gain.decibels, -6);
  EXPECT_EQ(audio.balance, 0.25);
  EXPECT_EQ(audio.split->balance, 0);
  EXPECT_TRUE(audio.split->mixAssignments[AudioMix::busA]);
  EXPECT_FALSE(audio.mixAssignments[AudioMix::busA]);
  EXPECT_FALSE(audio.isSoloed);
  EXPECT_TRUE(audio.split->isSoloed);
  EXPECT_EQ(environment.journal, infoLine("Mic \u00B7 Ch 4: soloed"));
}

TEST(ShowMixerController, PreviewsReachOnlyTheEngine) {
  FakeEnvironment environment;
  const Uuid id = environment.addInput("Camera").id;
  const Show before = environment.show;
  const ShowMixerController controller = environment.controller();
  controller.previewInputGain(id, -20);
  controller.previewInputBalance(id, 1);
  controller.previewMixGain(AudioMix::busB, -3);
  EXPECT_EQ(environment.show, before);
  EXPECT_EQ(environment.calls,
            (std::vector<std::string>{"preview " + id.string(), "preview " + id.string(),
                                      "updateLiveAudio"}));
  EXPECT_EQ(environment.previewed.at(0).gain.decibels, -20);
  EXPECT_EQ(environment.previewed.at(1).balance, 1);
  EXPECT_EQ(environment.liveShows.at(0).audio.mixGains[AudioMix::busB].decibels, -3);
  EXPECT_TRUE(environment.journal.empty());
}

TEST(ShowMixerController, OutOfRangeAndNotANumberAreIgnored) {
  const std::vector<
      std::pair<std::string, std::function<void(const ShowMixerController&, const Uuid&)>>>
      cases = {
          {"gain 12.5", [](auto& c, auto& id) { c.commitInputGain(id, 12.5); }},
          {"gain -60.5", [](auto& c, auto& id) { c.commitInputGain(id, -60.5); }},
          {"gain NaN", [](auto& c, auto& id) { c.commitInputGain(id, nan); }},
          {"preview gain NaN", [](auto& c, auto& id) { c.previewInputGain(id, nan); }},
          {"balance 1.2", [](auto& c, auto& id) { c.commitInputBalance(id, 1.2); }},
          {"balance NaN", [](auto& c, auto& id) { c.commitInputBalance(id, nan); }},
          {"preview balance -1.01", [](auto& c, auto& id) { c.previewInputBalance(id, -1.01); }},
          {"target gain NaN", [](auto& c, auto& id) { c.setTargetGain(id, nan); }},
          {"target gain infinite",
           [](auto& c, auto& id) { c.setTargetGain(id, std::numeric_limits<double>::infinity()); }},
          {"mix gain 12.5", [](auto& c, auto&) { c.commitMixGain(AudioMix::master, 12.5); }},
          {"mix gain NaN", [](auto& c, auto&) { c.commitMixGain(AudioMix::busA, nan); }},
          {"preview mix gain NaN", [](auto& c, auto&) { c.previewMixGain(AudioMix::busA, nan); }},
      };
  for (const auto& [name, act] : cases) {
    SCOPED_TRACE(name);
    FakeEnvironment environment;
    const Uuid id = environment.addInput("Camera").id;
    act(environment.controller(), id);
    EXPECT_TRUE(environment.calls.empty());
    EXPECT_TRUE(environment.journal.empty());
  }
  // The limits themselves are faders' ends, and accepted.
  FakeEnvironment environment;
  const Uuid id = environment.addInput("Camera").id;
  environment.controller().commitInputGain(id, 12);
  environment.controller().commitInputBalance(id, -1);
  EXPECT_EQ(environment.input(0).audio.gain.decibels, 12);
  EXPECT_EQ(environment.input(0).audio.balance, -1);
}

TEST(ShowMixerController, UnknownStripsDoNothing) {
  FakeEnvironment environment;
  environment.addInput("Camera");
  const ShowMixerController controller = environment.controller();
  controller.setInputMuted(Uuid::random(), true);
  controller.setInputFollowsProgram(Uuid::random(), false);
  controller.setSourceMuted(Uuid::random(), true);
  controller.setTargetMuted(Uuid::random(), true);
  controller.setTargetSoloed(Uuid::random(), true);
  controller.setTargetGain(Uuid::random(), -3);
  EXPECT_TRUE(environment.calls.empty());
  EXPECT_TRUE(environment.journal.empty());
}

TEST(ShowMixerController, TargetsRouteToTheWholeSourceOrOneStrip) {
  struct Case {
    std::string name;
    bool second;  // act on the second strip's id instead of the input's
    bool mutedBefore;
    bool firstMuted;
    bool secondMuted;
    std::vector<JournalEntry> journal;
  };
  const std::vector<Case> cases = {
      {"the input mutes both strips", false, false, true, true, infoLine("Mic: muted")},
      {"the second strip alone", true, false, false, true, infoLine("Mic \u00B7 Ch 4: muted")},
      {"muted on every strip: nothing", false, true, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment environment;
    ShowInput& mic = environment.addSplitInput("Mic");
    mic.audio.isMuted = c.mutedBefore;
    mic.audio.split->isMuted = c.mutedBefore;
    const Uuid id = c.second ? mic.audio.split->stripID : mic.id;
    environment.controller().setTargetMuted(id, true);
    EXPECT_EQ(environment.input(0).audio.isMuted, c.firstMuted);
    EXPECT_EQ(environment.input(0).audio.split->isMuted, c.secondMuted);
    EXPECT_EQ(environment.journal, c.journal);
    if (c.mutedBefore)
      EXPECT_TRUE(environment.calls.empty());
    else
      EXPECT_EQ(environment.calls.size(), 1u);
  }
}

TEST(ShowMixerController, WholeSourceSoloAndGain) {
  FakeEnvironment environment;
  ShowInput& mic = environment.addSplitInput("Mic");
  mic.audio.isSoloed = true;  // soloed on one strip only: soloing goes on
  const Uuid id = mic.id;
  const ShowMixerController controller = environment.controller();
  controller.setTargetSoloed(id, true);
  controller.setTargetGain(id, -9);
  controller.setTargetGain(environment.input(0).audio.split->firstStripID, -3);
  const InputAudioSettings& audio = environment.input(0).audio;
  EXPECT_TRUE(audio.isSoloed);
  EXPECT_TRUE(audio.split->isSoloed);
  EXPECT_EQ(audio.gain.decibels, -3);
  EXPECT_EQ(audio.split->gain.decibels, -9);
  EXPECT_EQ(environment.journal, infoLine("Mic: soloed"));
  // Unsoloing an input soloed on no strip does nothing.
  FakeEnvironment quiet;
  const Uuid camera = quiet.addInput("Camera").id;
  quiet.controller().setSourceSoloed(camera, false);
  quiet.controller().setSourceMuted(camera, false);
  EXPECT_TRUE(quiet.calls.empty());
}

TEST(ShowMixerController, FollowingProgramIsAppliedAlwaysAndJournaledOnChange) {
  FakeEnvironment environment;
  const Uuid id = environment.addInput("Camera").id;
  const ShowMixerController controller = environment.controller();
  controller.setInputFollowsProgram(id, true);  // already so
  controller.setInputFollowsProgram(id, false);
  controller.setInputFollowsProgram(id, true);
  EXPECT_EQ(environment.calls.size(), 3u);
  EXPECT_EQ(environment.journal,
            (std::vector<JournalEntry>{{JournalLevel::info, "Camera: no longer follows Program"},
                                       {JournalLevel::info, "Camera: follows Program"}}));
}

TEST(ShowMixerController, MixActionsStoreUpdateAndJournal) {
  struct Case {
    std::string name;
    std::function<void(FakeEnvironment&)> arrange;
    std::function<void(const ShowMixerController&)> act;
    std::vector<JournalEntry> journal;  // empty: nothing at all happens
  };
  const std::vector<Case> cases = {
      {"mix gain", [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.commitMixGain(AudioMix::busA, -6.25); },
       infoLine("Bus A: level -6.3 dB")},
      {"mix gain on a named bus",
       [](FakeEnvironment& e) {
         e.show.audio.buses = {{{AudioMix::busB, "Stream", {}}}};
       },
       [](const ShowMixerController& c) { c.commitMixGain(AudioMix::busB, 3); },
       infoLine("Stream: level 3.0 dB")},
      {"mix gain unchanged",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.commitMixGain(AudioMix::master, 0); },
       {}},
      {"mix mute",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setMixMuted(AudioMix::master, true); },
       {{JournalLevel::notice, "Master: muted"}}},
      {"mix unmute",
       [](FakeEnvironment& e) { e.show.audio.mixMutes[AudioMix::busH] = true; },
       [](const ShowMixerController& c) { c.setMixMuted(AudioMix::busH, false); },
       {{JournalLevel::notice, "Bus H: unmuted"}}},
      {"mix mute unchanged",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setMixMuted(AudioMix::busA, false); },
       {}},
      {"bus return", [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setAuxBusReturnsToMaster(AudioMix::busD, true); },
       infoLine("Bus D: returns to Master")},
      {"bus return off",
       [](FakeEnvironment& e) { (*e.show.audio.auxBusReturnsToMaster)[AudioMix::busD] = true; },
       [](const ShowMixerController& c) { c.setAuxBusReturnsToMaster(AudioMix::busD, false); },
       infoLine("Bus D: no longer returns to Master")},
      {"bus return for Master",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setAuxBusReturnsToMaster(AudioMix::master, true); },
       {}},
      {"bus return unchanged without stored returns",
       [](FakeEnvironment& e) { e.show.audio.auxBusReturnsToMaster.reset(); },
       [](const ShowMixerController& c) { c.setAuxBusReturnsToMaster(AudioMix::busA, false); },
       {}},
      {"mute fade", [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setMuteFade(250); }, infoLine("Mute fade: 250 ms")},
      {"mute fade stored as given", [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setMuteFade(-5); }, infoLine("Mute fade: -5 ms")},
      {"mute fade unchanged",
       [](FakeEnvironment&) {},
       [](const ShowMixerController& c) { c.setMuteFade(100); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment environment;
    c.arrange(environment);
    c.act(environment.controller());
    EXPECT_EQ(environment.journal, c.journal);
    if (c.journal.empty()) {
      EXPECT_TRUE(environment.calls.empty());
      continue;
    }
    EXPECT_EQ(environment.calls, (std::vector<std::string>{"setAudio", "updateLiveAudio"}));
    // The engine is handed the show as stored.
    EXPECT_EQ(environment.liveShows.at(0), environment.show);
  }
}

TEST(ShowMixerController, ABusReturnWithoutStoredReturnsStoresThemAll) {
  FakeEnvironment environment;
  environment.show.audio.auxBusReturnsToMaster.reset();
  environment.controller().setAuxBusReturnsToMaster(AudioMix::busC, true);
  AudioBusMasterReturnSettings expected = AudioBusMasterReturnSettings::default_();
  expected[AudioMix::busC] = true;
  EXPECT_EQ(environment.show.audio.auxBusReturnsToMaster, expected);
}

TEST(ShowMixerController, ClearingSolosGoesInShowOrder) {
  FakeEnvironment none;
  none.addInput("Camera");
  none.controller().clearSolo();
  EXPECT_TRUE(none.calls.empty());
  EXPECT_TRUE(none.journal.empty());

  FakeEnvironment environment;
  ShowInput& mic = environment.addSplitInput("Mic");
  mic.audio.split->isSoloed = true;  // the second strip only
  environment.addInput("Camera");
  environment.addInput("Guest").audio.isSoloed = true;
  ShowInput& off = environment.addSplitInput("Phone");
  off.audio.split->isSoloed = true;  // a split switched off is not heard as a strip
  off.audio.split->isEnabled = false;
  environment.controller().clearSolo();
  EXPECT_EQ(environment.journal, infoLine("Solo cleared: Mic, Guest"));
  EXPECT_EQ(environment.calls,
            (std::vector<std::string>{"apply " + environment.input(0).id.string(),
                                      "apply " + environment.input(2).id.string()}));
  EXPECT_FALSE(environment.input(0).audio.isSoloedOnAnyStrip());
  EXPECT_FALSE(environment.input(2).audio.isSoloed);
}

TEST(ShowMixerController, OutputRoutingAndSoloAreNotTouched) {
  FakeEnvironment environment;
  const Uuid id = environment.addInput("Camera").id;
  const ShowMixerController controller = environment.controller();
  controller.setInputSoloed(id, true);
  controller.clearSolo();
  for (const std::string& call : environment.calls) EXPECT_EQ(call.rfind("apply ", 0), 0u) << call;
}

}  // namespace
}  // namespace vorlantic::show_mixer_controller_test

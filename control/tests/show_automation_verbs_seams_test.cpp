// The automation verbs that reach the sources, cameras, the mixer, data sources, the
// picture state and the outputs, each against the controller that does the work.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/engine/show_mixer_controller.h"
#include "control/automation/show_automation_verbs.h"
#include "control/cameras/cam_control_center.h"
#include "model/document/show_document.h"
#include "model/show/show.h"
#include "model/sources/image_input_settings.h"
#include "model/sources/media_file_input_settings.h"
#include "model/tests/document_test_support.h"
#include "model/tests/numbered_values.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/program/show_outputs_controller.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/recording_output_controller.h"
#include "platform/host_clock.h"
#include "platform/testing/virtual_time.h"
#include "sources/data/data_source_coordinator.h"
#include "sources/decklink/blackmagic_connector_refresh.h"
#include "sources/framework/operator_source_coordinator.h"
#include "sources/tests/source_session_fakes.h"

namespace vorlantic {
namespace show_automation_verbs_seams_test {
namespace {

using documenttesting::Harness;
using ::testing::ElementsAre;
using testsupport::id;

ShowInput named(int number, std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = id(number);
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

class VerbSeams : public ::testing::Test {
 protected:
  VerbSeams() {
    MediaFileInputSettings clip;
    MediaFileInputSettings folder;
    folder.folderPath = "/srv/clips";
    WebInputSettings web;
    web.urlString = "https://example.invalid/start";
    show.inputs = {named(1, "Clip", clip),
                   named(2, "Folder", folder),
                   named(3, "Stills", ImageInputSettings{}),
                   named(4, "Page", web),
                   named(5, "Lower third", LocalHTMLOverlaySettings{}),
                   named(6, "Cam", UVCInputSettings{})};
    document->setShow(show);
    coordinator->journal = [](JournalLevel, std::string) {};
    coordinator->synchronize(document->show().inputs);
    coordinator->startEligibleSources(hostClockNanoseconds());
    time.runUntilIdle();

    controllers.show = [this]() -> const Show& { return document->show(); };
    controllers.sources = coordinator;
    controllers.cameras = cameras;
    controllers.dataSources = data;
    controllers.journal = [this](const std::string& line) { journal.push_back(line); };
    controllers.mixer = [this] {
      ShowMixerController::Environment e;
      e.show = [this] { return document->show(); };
      e.applyLiveSettings = [this](const ShowInputLiveSettings& settings, const Uuid& inputID) {
        for (const auto& input : document->show().inputs)
          if (input.id == inputID)
            return document->updateInput(input.replacingLiveSettings(settings)).has_value();
        return false;
      };
      e.previewLiveSettings = [](const ShowInputLiveSettings&, const Uuid&) {};
      e.setAudio = [this](const ShowAudioSettings& audio) {
        Show changed = document->show();
        changed.audio = audio;
        document->setShow(changed);
      };
      e.updateLiveAudio = [](const Show&) {};
      e.audioOutputSettings = [] { return AudioOutputSettings{}; };
      e.applyAudioOutputProfile = [](const AudioOutputSettings&) {};
      e.setSolo = [](const std::optional<SoloOutputRoute>&, const std::optional<InputAudioGain>&) {
      };
      e.journal = [](JournalLevel, const std::string&) {};
      return ShowMixerController{e};
    };
  }
  ~VerbSeams() override {
    coordinator->stopAll();
    data->stop();
    time.runUntilIdle();
  }

  std::vector<std::string> sessionCalls(int number) {
    std::vector<std::string> calls;
    for (const auto& session : factory.made)
      if (session->input.id == id(number))
        for (const auto& call : session->calls)
          if (call != "start" && call.rfind("tally", 0) != 0 && call.rfind("demand", 0) != 0 &&
              call.rfind("gains", 0) != 0)
            calls.push_back(call);
    return calls;
  }

  VirtualTimeEnvironment time;
  Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  Show show = document->show();
  source_session_fakes::FakeFactory factory;
  std::shared_ptr<OperatorSourceCoordinator> coordinator = OperatorSourceCoordinator::make(
      factory.factory(), BlackmagicConnectorRefresh::standard(), NDISenderNames{});
  std::shared_ptr<CamControlCenter> cameras = std::make_shared<CamControlCenter>(nullptr);
  std::shared_ptr<DataSourceCoordinator> data =
      std::make_shared<DataSourceCoordinator>([](const ShowDataSource& source) {
        return DataSourceRuntime::make(source, [](const ShowDataSource&, std::stop_token,
                                                  DataSourceRuntime::LoadCompletion done) {
          DataTable table;
          for (const char* team : {"Hawks", "Owls", "Larks"})
            table.rows.push_back({{{"team", DataValue::text(team)}}});
          done(table);
        });
      });
  ShowAutomationVerbs::Controllers controllers;
  std::vector<std::string> journal;
};

TEST_F(VerbSeams, MediaVerbsTellTheInputsSessionAndReloadsFollowTheKind) {
  const AutomationActionVerbs v = ShowAutomationVerbs::make(controllers);
  v.play(id(1));
  v.pause(id(1));
  v.restart(id(1));
  v.goToItem(id(1), 3);
  v.nextItem(id(1));
  v.previousItem(id(1));
  v.reshuffle(id(1));
  EXPECT_THAT(sessionCalls(1),
              ElementsAre("play", "pause", "restart", "go to 3", "next", "previous", "reshuffle"));
  v.play(id(99));  // no such input: nothing, and nothing to fail

  struct Row {
    int input;
    std::vector<std::string> calls;
  };
  for (const auto& row : std::vector<Row>{{1, {}},
                                          {2, {"refresh images"}},
                                          {3, {"refresh images"}},
                                          {4, {"reload"}},
                                          {5, {"reload package"}},
                                          {6, {}}}) {
    SCOPED_TRACE(row.input);
    const std::size_t before = sessionCalls(row.input).size();
    v.reloadInput(id(row.input));
    const auto calls = sessionCalls(row.input);
    EXPECT_EQ(
        std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
        row.calls);
  }
}

TEST_F(VerbSeams, EveryCameraVerbJournalsItsRefusalWhileNoCameraTakesControl) {
  const AutomationActionVerbs v = ShowAutomationVerbs::make(controllers);
  const std::string phone = ": no phone connected, or control is off on it";
  const std::string ptz = ": it is not connected, or does not take PTZ";
  struct Row {
    const char* verb;
    std::function<void(const Uuid&)> call;
    std::string refusal;
  };
  for (const auto& row : std::vector<Row>{
           {"setPhoneZoom", [&](const Uuid& t) { v.setPhoneZoom(t, 2.0, 500); }, phone},
           {"stepPhoneZoom", [&](const Uuid& t) { v.stepPhoneZoom(t, 20); }, phone},
           {"selectPhoneLens", [&](const Uuid& t) { v.selectPhoneLens(t, 0.5); }, phone},
           {"recallCameraPreset", [&](const Uuid& t) { v.recallCameraPreset(t, 3, 0.25); }, ptz},
           {"setCameraZoom", [&](const Uuid& t) { v.setCameraZoom(t, 0.5, 1500); }, ptz},
           {"moveCameraToPosition", [&](const Uuid& t) { v.moveCameraToPosition(t, 0.1, 0.2); },
            ptz},
           {"cameraHome", [&](const Uuid& t) { v.cameraHome(t); }, ptz},
           {"nudgeCamera",
            [&](const Uuid& t) { v.nudgeCamera(t, CameraNudgeDirection::left, 0.5, 300); }, ptz},
       }) {
    SCOPED_TRACE(row.verb);
    journal.clear();
    row.call(id(6));
    row.call(id(77));
    EXPECT_THAT(journal,
                ElementsAre("Not sent to Cam" + row.refusal, "Not sent to a camera" + row.refusal));
  }
}

TEST_F(VerbSeams, SoundVerbsChangeTheStoredShowAndAnswerPerStrip) {
  Show split = document->show();
  auto& audio = split.inputs[0].audio;
  audio.split = InputAudioSplit{};
  audio.split->isEnabled = true;
  audio.split->stripID = id(60);
  audio.split->firstStripID = id(61);
  document->setShow(split);
  const AutomationActionVerbs v = ShowAutomationVerbs::make(controllers);

  v.setMuted(id(60), true);
  EXPECT_TRUE(v.isMuted(id(60))) << "the second strip answers its own mute";
  EXPECT_FALSE(v.isMuted(id(1))) << "the whole input only when every strip is muted";
  v.setMuted(id(61), true);
  EXPECT_TRUE(v.isMuted(id(1)));
  EXPECT_TRUE(document->show().inputs[0].audio.isMuted);

  v.setSoloed(id(3), true);
  EXPECT_TRUE(v.isSoloed(id(3)));
  v.clearSolo();
  EXPECT_FALSE(v.isSoloed(id(3)));
  EXPECT_FALSE(v.isMuted(id(99)));

  v.setFollowsProgram(id(3), false);
  EXPECT_FALSE(v.isFollowingProgram(id(3)));
  v.setMixMuted(AudioMix::busB, true);
  EXPECT_TRUE(v.isMixMuted(AudioMix::busB));
  v.setMixGain(AudioMix::busB, -6);
  EXPECT_EQ(document->show().audio.mixGains[AudioMix::busB].decibels, -6);
}

TEST_F(VerbSeams, DataVerbsMoveTheCursorOnlyToRowsThatExist) {
  ShowDataSource scores;
  scores.id = id(40);
  scores.name = "Scores";
  scores.keyField = "team";
  data->synchronize({scores});
  time.runUntilIdle();
  Show withData = document->show();
  withData.dataSources = {scores};
  document->setShow(withData);
  const auto runtime = data->runtime(id(40));
  ASSERT_TRUE(runtime);
  ASSERT_EQ(runtime->table().rows.size(), 3u);
  const AutomationActionVerbs v = ShowAutomationVerbs::make(controllers);

  v.goToDataRow(id(40), 2);
  EXPECT_EQ(runtime->selectedRowIndex(), 2);
  v.goToDataRow(id(40), 3);
  v.goToDataRow(id(40), -1);
  EXPECT_EQ(runtime->selectedRowIndex(), 2) << "the row count and below zero are no row";
  v.selectDataRow(id(40), "Owls");
  EXPECT_EQ(runtime->selectedRowIndex(), 1);
  v.selectDataRow(id(40), "Swans");
  EXPECT_EQ(runtime->selectedRowIndex(), 1);
  v.selectPreviousDataRow(id(40));
  EXPECT_EQ(runtime->selectedRowIndex(), 0);
  v.selectNextDataRow(id(41));
  EXPECT_TRUE(v.dataSourceExists(id(40)));
  EXPECT_FALSE(v.dataSourceExists(id(41)));
}

TEST_F(VerbSeams, VideoEffectQuestionsFollowTheInputsKind) {
  Show effects = document->show();
  InputVideoEffects on;
  on.noiseReduction.isOn = true;
  on.blur.isOn = true;
  effects.inputs[0].videoEffects = on;
  effects.inputs[2].videoEffects = on;
  effects.program.videoEffects = on;
  document->setShow(effects);
  const AutomationActionVerbs v = ShowAutomationVerbs::make(controllers);
  using Kind = InputVideoEffects::Kind;
  EXPECT_EQ(v.isVideoEffectOn(id(1), Kind::noiseReduction), true);
  EXPECT_EQ(v.isVideoEffectOn(id(3), Kind::noiseReduction), false) << "an image never filters";
  EXPECT_EQ(v.isVideoEffectOn(id(3), Kind::blur), true);
  EXPECT_EQ(v.isVideoEffectOn(id(99), Kind::blur), std::nullopt);
  EXPECT_EQ(v.isVideoEffectOn(AutomationAction::programTargetID(), Kind::blur), true);
  EXPECT_EQ(v.isVideoEffectOn(AutomationAction::programTargetID(), Kind::vignette), false);
}

// Displays that never open and SDI that runs, with nothing else.
struct IdleStream final : ShowStreamOutput {
  bool isRunning() const override { return false; }
  bool isStarting() const override { return false; }
  void toggle(const StreamOutputSettings&, const VideoSettings&, int,
              const std::shared_ptr<ProgramOutputTap>&,
              const std::shared_ptr<ProgramAudioTap>&) override {}
  void beginTeardown() override {}
};
struct Displays final : ShowExternalProgramOutput {
  bool running = false;
  bool isRunning() const override { return running; }
  bool usesAnyDisplay() const override { return false; }
  void start(const std::shared_ptr<ProgramOutputTap>&, double) override { running = true; }
  void stop() override { running = false; }
};
struct SDI final : ShowSDIOutput {
  bool running = false;
  bool isRunning() const override { return running; }
  void start(const SDIOutputSettings&, const VideoSettings&, std::int64_t,
             const std::shared_ptr<ProgramOutputTap>&,
             const std::shared_ptr<ProgramAudioTap>&) override {
    running = true;
  }
  void stop() override { running = false; }
};

TEST_F(VerbSeams, OutputVerbsGoThroughTheOutputsController) {
  const auto displays = std::make_shared<Displays>();
  const auto sdi = std::make_shared<SDI>();
  const auto recording = std::make_shared<RecordingOutputController>(
      std::make_shared<LiveOutputRegistry>(), std::make_shared<CutMarkSidecarWriter>());
  std::vector<OperatorToast> toasts;
  Show withSDI = document->show();
  withSDI.outputs.sdi.connectors = {{"deck-1", "Deck", true}};
  withSDI.outputs.isExternalOn = true;
  document->setShow(withSDI);
  controllers.outputs = [&] {
    ShowOutputsController outputs;
    outputs.streamOutput = std::make_shared<IdleStream>();
    outputs.recordingOutput = recording;
    outputs.externalProgramOutput = displays;
    outputs.sdiOutput = sdi;
    outputs.environment.show = [this] { return document->show(); };
    outputs.environment.setOutputs = [this](const ShowOutputSettings& settings) {
      Show changed = document->show();
      changed.outputs = settings;
      document->setShow(changed);
    };
    outputs.environment.showToast = [&](const std::string& text, OperatorToast::Tone tone) {
      toasts.push_back({text, tone});
    };
    outputs.environment.journal = [](JournalLevel, const std::string&) {};
    return outputs;
  };
  const AutomationActionVerbs v = ShowAutomationVerbs::make(controllers);

  sdi->running = true;
  v.toggleExternalOutput();
  EXPECT_FALSE(sdi->running) << "only SDI running: both kinds stop";
  EXPECT_FALSE(document->show().outputs.isExternalOn);
  v.toggleExternalOutput();
  EXPECT_TRUE(sdi->running);
  EXPECT_TRUE(document->show().outputs.isExternalOn);

  v.addCutMark();
  EXPECT_THAT(toasts, ElementsAre(OperatorToast{"No cut mark: Program is not recording",
                                                OperatorToast::Tone::refused}));
}

}  // namespace
}  // namespace show_automation_verbs_seams_test
}  // namespace vorlantic

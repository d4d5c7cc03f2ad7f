#include "outputs/program/show_outputs_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

// Outputs that do what they are told at once and count it.
struct FakeStream final : ShowStreamOutput {
  bool running = false, starting = false;
  int starts = 0, stops = 0, teardowns = 0;
  bool isRunning() const override { return running; }
  bool isStarting() const override { return starting; }
  void toggle(const StreamOutputSettings&, const VideoSettings&, int,
              const std::shared_ptr<ProgramOutputTap>&,
              const std::shared_ptr<ProgramAudioTap>&) override {
    if (running) {
      beginTeardown();
      ++stops;
      --teardowns;
    } else {
      running = true;
      ++starts;
    }
  }
  void beginTeardown() override {
    running = starting = false;
    ++teardowns;
  }
};

struct FakeRecording final : ShowRecordingOutput {
  bool running = false, starting = false;
  int starts = 0, stops = 0;
  bool isRunning() const override { return running; }
  bool isStarting() const override { return starting; }
  void toggle(const RecordingOutputSettings&, const std::optional<std::filesystem::path>&,
              const std::string&, const VideoSettings&, std::int64_t,
              const std::shared_ptr<ProgramOutputTap>&,
              const std::shared_ptr<ProgramAudioTap>&) override {
    if (running) {
      stop({});
    } else {
      running = true;
      ++starts;
    }
  }
  void stop(StopCompletion) override {
    running = starting = false;
    ++stops;
  }
};

struct FakeInputRecording final : ShowInputRecordingOutput {
  bool running = false, starting = false;
  int starts = 0, stops = 0;
  bool isRunning() const override { return running; }
  bool isStarting() const override { return starting; }
  void toggle(const Request&) override {
    if (running || starting) {
      stop();
    } else {
      running = true;
      ++starts;
    }
  }
  void stop() override {
    running = starting = false;
    ++stops;
  }
};

struct FakeNDI final : ShowNDIOutput {
  bool running = false, starting = false, multiview = false;
  int starts = 0, stops = 0;
  NDIOutputStatistics stats;
  bool isRunning() const override { return running; }
  bool isStarting() const override { return starting; }
  bool isSendingMultiview() const override { return multiview; }
  NDIOutputStatistics statistics() const override { return stats; }
  void toggle(const NDIOutputSettings&, const std::string&, const std::map<AudioMix, std::string>&,
              const VideoSettings&, std::int64_t, const std::shared_ptr<ProgramOutputTap>&,
              const std::shared_ptr<ProgramAudioTap>&, MultiviewPictureMaker) override {
    if (running) {
      stop();
    } else {
      running = true;
      ++starts;
    }
  }
  void stop() override {
    running = starting = multiview = false;
    ++stops;
  }
  void receivers(std::vector<std::int64_t> counts) {
    stats.sources.clear();
    for (const auto count : counts) stats.sources.push_back({NDIOutputRole::program(), "S", count});
  }
};

struct FakeDisplays final : ShowExternalProgramOutput {
  bool running = false, usesDisplay = true;
  int starts = 0, stops = 0;
  bool isRunning() const override { return running; }
  bool usesAnyDisplay() const override { return usesDisplay; }
  void start(const std::shared_ptr<ProgramOutputTap>&, double) override {
    running = true;
    ++starts;
  }
  void stop() override {
    running = false;
    ++stops;
  }
};

struct FakeSDI final : ShowSDIOutput {
  bool running = false;
  int starts = 0, stops = 0;
  bool isRunning() const override { return running; }
  void start(const SDIOutputSettings&, const VideoSettings&, std::int64_t,
             const std::shared_ptr<ProgramOutputTap>&,
             const std::shared_ptr<ProgramAudioTap>&) override {
    running = true;
    ++starts;
  }
  void stop() override {
    running = false;
    ++stops;
  }
};

// A Plenavo session that ends at once, when the test says, or never.
struct FakePlenavo final : ShowPlenavo {
  bool running = true;
  bool endsWhenAsked = true;
  bool failsToEnd = false;
  std::vector<std::function<void()>> pending;
  int ends = 0;
  bool isRunning() const override { return running; }
  void endOnceFree(std::function<void()> done) override {
    ++ends;
    if (endsWhenAsked) {
      if (!failsToEnd) running = false;
      MainQueue::shared().async(std::move(done));
    } else {
      pending.push_back(std::move(done));
    }
  }
  void answer() {
    if (!failsToEnd) running = false;
    for (auto& done : pending) done();
    pending.clear();
  }
};

struct Asked {
  ConfirmationQuestion question;
  std::function<void(bool)> answer;
};

class ShowOutputs : public ::testing::Test {
 public:
  ShowOutputs() {
    show.id = Uuid::random();
    show.name = "Evening";
    show.video.frameRate = {50, 1};
    controller = make(show);
  }
  ~ShowOutputs() override {
    OutputStopConfirmation::questionsUp().clear();
    StopTheShowQuestions::isAsking() = false;
    StopTheShowQuestions::askingShowID().reset();
  }

  ShowOutputsController make(Show& shown) {
    ShowOutputsController made;
    made.streamOutput = stream;
    made.recordingOutput = recording;
    made.inputRecording = inputs;
    made.ndiOutput = ndi;
    made.externalProgramOutput = displays;
    made.sdiOutput = sdi;
    auto& env = made.environment;
    env.show = [&shown] { return shown; };
    env.showName = [&shown] { return shown.name; };
    env.showFolder = [] { return std::optional<std::filesystem::path>(); };
    env.setOutputs = [this, &shown](const ShowOutputSettings& settings) {
      shown.outputs = settings;
      ++outputWrites;
    };
    env.setStreamOutputSettings = [this, &shown](const StreamOutputSettings& settings) {
      shown.outputs.stream = settings;
      ++streamWrites;
    };
    env.isPlenavoRunning = [this] { return plenavo->isRunning(); };
    env.plenavo = [this] { return std::static_pointer_cast<ShowPlenavo>(plenavo); };
    env.askToStop = [this](const ConfirmationQuestion& question, std::function<void(bool)> answer) {
      asked.push_back({question, std::move(answer)});
    };
    env.askStopTheShow = [this](const ConfirmationQuestion& question,
                                std::function<void()> cancelled, std::function<void()> confirmed) {
      asked.push_back({question, [cancelled, confirmed](bool yes) {
                         if (yes)
                           confirmed();
                         else
                           cancelled();
                       }});
    };
    env.tellStopTheShow = [this](const std::string& message, const std::string& detail,
                                 std::function<void()> dismissed) {
      told.push_back(message + " / " + detail);
      dismissals.push_back(std::move(dismissed));
    };
    env.journal = [this](JournalLevel level, const std::string& text) {
      lines.push_back(std::string(level == JournalLevel::error    ? "error: "
                                  : level == JournalLevel::notice ? "notice: "
                                                                  : "info: ") +
                      text);
    };
    return made;
  }

  // Answers the oldest open question.
  void answer(bool confirm) {
    ASSERT_FALSE(asked.empty());
    auto first = std::move(asked.front());
    asked.erase(asked.begin());
    first.answer(confirm);
  }

  StreamDestination destination(const std::string& name, bool enabled) {
    StreamDestination made;
    made.id = Uuid::random();
    made.name = name;
    made.isEnabled = enabled;
    show.outputs.stream.destinations.push_back(made);
    return made;
  }

  Show show;
  std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
  std::shared_ptr<FakeRecording> recording = std::make_shared<FakeRecording>();
  std::shared_ptr<FakeInputRecording> inputs = std::make_shared<FakeInputRecording>();
  std::shared_ptr<FakeNDI> ndi = std::make_shared<FakeNDI>();
  std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
  std::shared_ptr<FakeSDI> sdi = std::make_shared<FakeSDI>();
  std::shared_ptr<FakePlenavo> plenavo = [] {
    auto made = std::make_shared<FakePlenavo>();
    made->running = false;
    return made;
  }();
  ShowOutputsController controller;
  std::vector<Asked> asked;
  std::vector<std::string> told;
  std::vector<std::function<void()>> dismissals;
  std::vector<std::string> lines;
  int outputWrites = 0;
  int streamWrites = 0;
};

// One output of the four that are asked about, reached through the controller.
struct StopCase {
  const char* name;
  std::function<void(ShowOutputs&)> putOnAir;
  std::function<void(const ShowOutputsController&, bool)> request;
  std::function<bool(ShowOutputs&)> isOnAir;
  ConfirmationQuestion question;
};

std::vector<StopCase> stopCases() {
  return {
      {"stream",
       [](ShowOutputs& t) { t.stream->running = true; },
       [](const ShowOutputsController& c, bool ask) { c.requestStreamOutputToggle(ask); },
       [](ShowOutputs& t) { return t.stream->running || t.stream->starting; },
       {"Stop streaming?", "Every destination will disconnect.", "Stop Streaming",
        "Keep Streaming"}},
      {"recording",
       [](ShowOutputs& t) { t.recording->running = true; },
       [](const ShowOutputsController& c, bool ask) { c.requestRecordingOutputToggle(ask); },
       [](ShowOutputs& t) { return t.recording->running; },
       {"Stop recording?", "The file is finished and closed.", "Stop Recording", "Keep Recording"}},
      {"inputRecording",
       [](ShowOutputs& t) { t.inputs->running = true; },
       [](const ShowOutputsController& c, bool ask) { c.requestInputRecordingToggle(ask); },
       [](ShowOutputs& t) { return t.inputs->running; },
       {"Stop recording inputs?", "Every input's file is finished and closed.",
        "Stop Recording Inputs", "Keep Recording"}},
      {"ndi",
       [](ShowOutputs& t) {
         t.ndi->running = true;
         t.ndi->receivers({1});
       },
       [](const ShowOutputsController& c, bool ask) { c.requestNDIOutputToggle(ask); },
       [](ShowOutputs& t) { return t.ndi->running; },
       {"Stop sending NDI?", "One receiver is taking this feed and will lose it.", "Stop NDI",
        "Keep Sending"}},
  };
}

TEST_F(ShowOutputs, EachStopIsAskedFirstOnlyWhenTheCallerAsksTo) {
  for (const auto& each : stopCases()) {
    SCOPED_TRACE(each.name);
    each.putOnAir(*this);
    each.request(controller, false);
    EXPECT_FALSE(each.isOnAir(*this)) << "asksFirst false stops at once";
    EXPECT_TRUE(asked.empty());

    each.putOnAir(*this);
    each.request(controller, true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().question, each.question);
    EXPECT_EQ(OutputStopConfirmation::questionsUp().count(show.id.string() + " " + each.name), 1u);
    answer(false);
    EXPECT_TRUE(each.isOnAir(*this)) << "cancel keeps it";
    EXPECT_TRUE(OutputStopConfirmation::questionsUp().empty());

    each.request(controller, true);
    answer(true);
    EXPECT_FALSE(each.isOnAir(*this)) << "confirm stops it";
    EXPECT_TRUE(OutputStopConfirmation::questionsUp().empty());
  }
}

TEST_F(ShowOutputs, AConfirmForAnOutputThatStoppedMeanwhileStartsNothing) {
  for (const auto& each : stopCases()) {
    SCOPED_TRACE(each.name);
    each.putOnAir(*this);
    each.request(controller, true);
    // It stops on its own while the question is up.
    each.request(controller, false);
    ASSERT_FALSE(each.isOnAir(*this));
    answer(true);
    EXPECT_FALSE(each.isOnAir(*this));
  }
  EXPECT_EQ(stream->starts + recording->starts + inputs->starts + ndi->starts, 0);
}

TEST_F(ShowOutputs, AStreamStillStartingIsAskedAboutAndAConfirmAbandonsTheStart) {
  stream->starting = true;
  controller.requestStreamOutputToggle(true);
  ASSERT_EQ(asked.size(), 1u);
  answer(true);
  EXPECT_EQ(stream->teardowns, 1);
  EXPECT_FALSE(stream->starting);
  EXPECT_EQ(stream->starts, 0);
}

TEST_F(ShowOutputs, ASecondRequestWhileTheQuestionIsUpIsDroppedAndAnotherShowAsksItsOwn) {
  recording->running = true;
  controller.requestRecordingOutputToggle(true);
  controller.requestRecordingOutputToggle(true);
  EXPECT_EQ(asked.size(), 1u);

  Show other = show;
  other.id = Uuid::random();
  const ShowOutputsController second = make(other);
  second.requestRecordingOutputToggle(true);
  EXPECT_EQ(asked.size(), 2u) << "the same output of another show has its own key";

  answer(true);
  EXPECT_EQ(recording->stops, 1) << "only the first request acts";
  answer(false);
  recording->running = true;
  controller.requestRecordingOutputToggle(true);
  EXPECT_EQ(asked.size(), 1u) << "answered, it can be asked again";
}

TEST_F(ShowOutputs, NDIWithoutReceiversStopsAtOnceAndTheWarningCountsReceivers) {
  ndi->running = true;
  controller.requestNDIOutputToggle(true);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(ndi->running);

  struct Row {
    std::vector<std::int64_t> counts;
    std::string detail;
  };
  for (const auto& row : std::vector<Row>{
           {{1}, "One receiver is taking this feed and will lose it."},
           {{2, 1, 0}, "3 receivers are taking this feed and will lose it."},
       }) {
    ndi->running = true;
    ndi->receivers(row.counts);
    controller.requestNDIOutputToggle(true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().question.detail, row.detail);
    answer(false);
  }
  EXPECT_EQ(OutputStopConfirmation::ndiStopWarning(2),
            "2 receivers are taking this feed and will lose it.");
}

TEST_F(ShowOutputs, NDIStartsAndStopsAreRememberedInTheShow) {
  controller.requestNDIOutputToggle(true);
  EXPECT_TRUE(ndi->running);
  EXPECT_TRUE(show.outputs.isNDIOn);
  ndi->running = false;
  ndi->starting = true;
  controller.requestNDIOutputToggle(false);
  EXPECT_EQ(ndi->stops, 1) << "a start under way is abandoned";
  EXPECT_FALSE(show.outputs.isNDIOn);
  EXPECT_TRUE(lines.empty()) << "NDI's flag writes no line";
}

TEST_F(ShowOutputs, ADestinationIsAskedAboutOnlyWhenItLeavesARunningStream) {
  const auto main = destination("Main", true);
  const auto backup = destination("Backup", false);
  controller.requestStreamDestinationToggle(backup.id, true);
  EXPECT_TRUE(show.outputs.stream.destinations[1].isEnabled) << "switched on, never asked";
  EXPECT_TRUE(asked.empty());

  struct Row {
    bool running, starting;
    std::size_t enabled;
    const char* detail;  // none: stored at once
  };
  for (const auto& row : std::vector<Row>{
           {false, false, 2, nullptr},
           {false, true, 2, nullptr},
           {true, false, 2, "The other destinations keep streaming."},
           {true, false, 1, "It is the only destination streaming, so streaming stops."},
       }) {
    show.outputs.stream.destinations[0].isEnabled = true;
    show.outputs.stream.destinations[1].isEnabled = row.enabled == 2;
    stream->running = row.running;
    stream->starting = row.starting;
    controller.requestStreamDestinationToggle(main.id, true);
    if (!row.detail) {
      EXPECT_TRUE(asked.empty());
      EXPECT_FALSE(show.outputs.stream.destinations[0].isEnabled);
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().question,
              ConfirmationQuestion::stopStreamDestination("Main", row.enabled == 1));
    EXPECT_EQ(asked.front().question.detail, row.detail);
    EXPECT_EQ(asked.front().question.message, "Stop streaming to Main?");
    EXPECT_EQ(asked.front().question.confirmTitle, "Stop Main");
    answer(true);
    EXPECT_FALSE(show.outputs.stream.destinations[0].isEnabled);
  }

  const int writes = streamWrites;
  controller.requestStreamDestinationToggle(Uuid::random(), false);
  EXPECT_EQ(streamWrites, writes) << "an unknown destination changes nothing";

  // Removed while its question was up: the confirm stores nothing.
  show.outputs.stream.destinations[0].isEnabled = true;
  stream->running = true;
  controller.requestStreamDestinationToggle(main.id, true);
  show.outputs.stream.destinations.erase(show.outputs.stream.destinations.begin());
  answer(true);
  EXPECT_EQ(streamWrites, writes);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShowOutputs, TheExternalOutputsToggleRemembersWhatOpened) {
  struct Row {
    const char* name;
    bool usesDisplay;
    bool withConnector;
    bool sdiStarts;
    bool remembered;
    std::vector<std::string> lines;
  };
  for (const auto& row : std::vector<Row>{
           {"nothing to open",
            false,
            false,
            false,
            false,
            {"notice: External outputs: nothing started, no display or SDI output could open"}},
           {"SDI only", false, true, true, true, {"info: External outputs on"}},
           {"displays", true, false, false, true, {"info: External outputs on"}},
       }) {
    SCOPED_TRACE(row.name);
    *displays = FakeDisplays{};
    *sdi = FakeSDI{};
    displays->usesDisplay = row.usesDisplay;
    show.outputs.sdi.connectors.clear();
    if (row.withConnector) show.outputs.sdi.connectors.push_back({"deck-1", "Deck", true});
    show.outputs.isExternalOn = false;
    lines.clear();
    controller.requestExternalOutputsToggle();
    EXPECT_EQ(sdi->starts, row.sdiStarts ? 1 : 0);
    EXPECT_EQ(displays->starts, row.usesDisplay ? 1 : 0);
    EXPECT_EQ(show.outputs.isExternalOn, row.remembered);
    EXPECT_EQ(lines, row.lines);
  }

  // Only SDI running: the toggle stops both kinds and records them off.
  *displays = FakeDisplays{};
  show.outputs.sdi.connectors = {{"deck-1", "Deck", true}};
  sdi->running = true;
  show.outputs.isExternalOn = true;
  controller.requestExternalOutputsToggle();
  EXPECT_FALSE(sdi->running);
  EXPECT_EQ(displays->stops, 1);
  EXPECT_FALSE(show.outputs.isExternalOn);
}

TEST_F(ShowOutputs, RememberingTheValueAlreadyStoredChangesNothing) {
  show.outputs.isExternalOn = true;
  controller.rememberOutput(&ShowOutputSettings::isExternalOn, true);
  controller.rememberOutput(&ShowOutputSettings::isNDIOn, false);
  EXPECT_EQ(outputWrites, 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShowOutputs, TheOutputsSavedOnComeBackOneTurnLater) {
  VirtualTimeEnvironment time;
  show.outputs.isNDIOn = true;
  show.outputs.isExternalOn = true;
  displays->usesDisplay = false;
  controller.restoreOutputsSavedOn();
  EXPECT_EQ(ndi->starts, 0) << "deferred by one turn";
  time.runUntilIdle();
  EXPECT_EQ(ndi->starts, 1);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"info: External outputs on again, as the Show was saved",
                                      "info: NDI output on again, as the Show was saved"}));
  EXPECT_TRUE(show.outputs.isExternalOn) << "nothing opened, yet the flag is not written again";
  EXPECT_EQ(displays->starts + sdi->starts, 0);

  // Saved with NDI on, opened while NDI is already starting: no second start, no line.
  *ndi = FakeNDI{};
  ndi->starting = true;
  show.outputs.isExternalOn = false;
  lines.clear();
  controller.restoreOutputsSavedOn();
  time.runUntilIdle();
  EXPECT_EQ(ndi->starts, 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShowOutputs, AClosingShowTakesItsQuestionsWithIt) {
  recording->running = true;
  controller.requestRecordingOutputToggle(true);
  Show other = show;
  other.id = Uuid::random();
  make(other).requestRecordingOutputToggle(true);
  controller.requestStopTheShow();
  ASSERT_TRUE(StopTheShowQuestions::isAsking());

  controller.forgetQuestionsOfClosingShow();
  EXPECT_EQ(OutputStopConfirmation::questionsUp(),
            (std::set<std::string>{other.id.string() + " recording"}));
  EXPECT_FALSE(StopTheShowQuestions::isAsking());
  // The answer that never comes for the closed show frees nothing of another one's.
  make(other).requestStopTheShow();
  answer(false);
  EXPECT_TRUE(StopTheShowQuestions::isAsking());
}

// Stop the Show.

TEST(StopTheShowWording, ItNamesWhatIsOnAir) {
  using StopTheShow::OnAir;
  struct Row {
    OnAir onAir;
    std::string text;
  };
  for (const auto& row : std::vector<Row>{
           {{}, ""},
           {{.isStreaming = true, .isRecording = true}, "streaming and the recording"},
           {{.isSendingNDI = true, .isSendingMultiviewOverNDI = true},
            "NDI, the multiview over NDI with it"},
           {{.isSendingMultiviewOverNDI = true}, ""},
           {{.isStreaming = true,
           .isSendingNDI = true,
           .isSendingMultiviewOverNDI = true,
           .isPlenavoRunning = true},
            "streaming, NDI, the multiview over NDI with it and Plenavo"},
           {{true, true, true, true, false, true},
            "streaming, the recording, input recording, NDI and Plenavo"},
       }) {
    EXPECT_EQ(StopTheShow::whatStops(row.onAir), row.text);
    const auto first = StopTheShow::firstQuestion(row.onAir);
    EXPECT_EQ(first.has_value(), !row.text.empty());
    if (first) {
      EXPECT_EQ(*first,
                (ConfirmationQuestion{"Stop the show?",
                                      "This stops " + row.text + ". External displays stay on.",
                                      "Stop the Show", "Keep the Show Running"}));
    }
  }
  EXPECT_EQ(StopTheShow::steps({true, true, true, true, true, true}),
            (std::vector<StopTheShow::Step>{
                StopTheShow::Step::endPlenavo, StopTheShow::Step::stopStreaming,
                StopTheShow::Step::stopNDI, StopTheShow::Step::stopRecording,
                StopTheShow::Step::stopInputRecording}));
}

TEST_F(ShowOutputs, NothingOnAirIsToldAndARememberedNDIIsForgotten) {
  show.outputs.isNDIOn = true;
  controller.requestStopTheShow();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "Nothing is on air / Nothing is streaming, recording or sending NDI, and "
                      "Plenavo is not running."}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "notice: Stop the show asked for: nothing was on air",
                       "notice: Stop the show: NDI will not come back at the next opening"}));
  EXPECT_FALSE(show.outputs.isNDIOn);
  controller.requestStopTheShow();
  EXPECT_EQ(told.size(), 1u) << "ignored while the message is up";
  dismissals.front()();
  EXPECT_FALSE(StopTheShowQuestions::isAsking());
}

TEST_F(ShowOutputs, TwoConfirmationsStopWhatIsOnAirAndLeaveTheExternalOutputsOn) {
  VirtualTimeEnvironment time;
  stream->running = true;
  recording->running = true;
  sdi->running = true;
  show.outputs.isExternalOn = true;
  controller.requestStopTheShow();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().question.detail,
            "This stops streaming and the recording. External displays stay on.");
  answer(true);
  EXPECT_TRUE(asked.empty()) << "the second question waits for the first to close";
  time.runUntilIdle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().question,
            (ConfirmationQuestion{"Stop everything now?",
                                  "Every recording is finished and closed, and every stream "
                                  "disconnects. This cannot be undone.",
                                  "Stop the Show", "Keep the Show Running"}));
  controller.requestStopTheShow();
  EXPECT_EQ(asked.size(), 1u) << "ignored while asking";
  answer(true);
  EXPECT_FALSE(stream->running);
  EXPECT_FALSE(recording->running);
  EXPECT_TRUE(sdi->running);
  EXPECT_TRUE(show.outputs.isExternalOn);
  EXPECT_FALSE(StopTheShowQuestions::isAsking());
  EXPECT_EQ(lines.back(),
            "notice: Stop the show confirmed: stopped streaming and the recording; External "
            "stays on");
}

TEST_F(ShowOutputs, NDIWithItsMultiviewAloneStopsOnlyNDIAndItWillNotComeBack) {
  VirtualTimeEnvironment time;
  ndi->running = ndi->multiview = true;
  show.outputs.isNDIOn = true;
  recording->running = false;
  controller.requestStopTheShow();
  EXPECT_EQ(asked.front().question.detail,
            "This stops NDI, the multiview over NDI with it. External displays stay on.");
  answer(true);
  time.runUntilIdle();
  answer(true);
  EXPECT_EQ(ndi->stops, 1);
  EXPECT_EQ(stream->teardowns + recording->stops + inputs->stops, 0);
  EXPECT_FALSE(show.outputs.isNDIOn);
}

TEST_F(ShowOutputs, CancelAtEitherQuestionKeepsTheShowAndAllowsANewRequest) {
  VirtualTimeEnvironment time;
  recording->running = true;
  for (const int at : {1, 2}) {
    SCOPED_TRACE(at);
    lines.clear();
    controller.requestStopTheShow();
    if (at == 2) {
      answer(true);
      time.runUntilIdle();
    }
    answer(false);
    EXPECT_TRUE(recording->running);
    EXPECT_FALSE(StopTheShowQuestions::isAsking());
    EXPECT_EQ(lines.back(), "notice: Stop the show cancelled: the show keeps running");
  }
  controller.requestStopTheShow();
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(ShowOutputs, WhatStoppedOnItsOwnBeforeTheConfirmIsNotStoppedAgain) {
  VirtualTimeEnvironment time;
  recording->running = true;
  controller.requestStopTheShow();
  answer(true);
  time.runUntilIdle();
  recording->running = false;
  answer(true);
  EXPECT_EQ(recording->stops, 0);
  EXPECT_EQ(lines.back(), "notice: Stop the show confirmed: nothing was left on air");
}

TEST_F(ShowOutputs, PlenavoIsEndedFirstAndTheRestStopOnceAtItsAnswerOrTheLimit) {
  struct Row {
    const char* name;
    bool answers;            // within the limit
    bool failsToEnd;         // still running once it answered
    bool answersAfterLimit;  // answers only after the limit
    std::vector<std::string> lines;
  };
  const std::string asked_ =
      "notice: Stop the show asked for, with the recording and Plenavo on air";
  const std::string stopped =
      "notice: Stop the show confirmed: stopped the recording and Plenavo; External stays on";
  const std::string late =
      "notice: Stop the show: Plenavo has not answered yet, so the rest stop now";
  const std::string failed =
      "error: Stop the show: Plenavo could not be ended. End it in Tools ▸ Plenavo…";
  for (const auto& row : std::vector<Row>{
           {"answers", true, false, false, {asked_, stopped}},
           {"cannot end", true, true, false, {asked_, failed, stopped}},
           {"never answers", false, false, false, {asked_, late, stopped}},
           {"fails after the limit", false, true, true, {asked_, late, stopped, failed}},
       }) {
    SCOPED_TRACE(row.name);
    VirtualTimeEnvironment time;
    *recording = FakeRecording{};
    recording->running = true;
    *plenavo = FakePlenavo{};
    plenavo->endsWhenAsked = row.answers;
    plenavo->failsToEnd = row.failsToEnd;
    lines.clear();
    controller.requestStopTheShow();
    answer(true);
    time.runUntilIdle();
    EXPECT_NE(asked.front().question.detail.find(
                  " Plenavo is ended: its hours keep running, and it needs a new start."),
              std::string::npos);
    answer(true);
    time.runUntilIdle();
    EXPECT_EQ(plenavo->ends, 1);
    EXPECT_EQ(recording->stops, row.answers ? 1 : 0) << "the rest wait for the answer";
    time.fastForwardBy(4999ms);
    EXPECT_EQ(recording->stops, row.answers ? 1 : 0);
    time.fastForwardBy(1ms);
    EXPECT_EQ(recording->stops, 1) << "exactly once";
    if (row.answersAfterLimit) plenavo->answer();
    time.fastForwardBy(10s);
    EXPECT_EQ(recording->stops, 1);
    EXPECT_FALSE(StopTheShowQuestions::isAsking());
    EXPECT_EQ(lines, row.lines);
  }
}

TEST_F(ShowOutputs, OnlyPlenavoRunningRunsOnlyItsEnd) {
  VirtualTimeEnvironment time;
  plenavo->running = true;
  controller.requestStopTheShow();
  answer(true);
  time.runUntilIdle();
  answer(true);
  time.runUntilIdle();
  EXPECT_EQ(plenavo->ends, 1);
  EXPECT_EQ(stream->teardowns + recording->stops + inputs->stops + ndi->stops, 0);
  EXPECT_EQ(lines.back(), "notice: Stop the show confirmed: stopped Plenavo; External stays on");
}

TEST(ConfirmationQuestions, TheBucketQuestionCountsItsClips) {
  struct Row {
    std::int64_t clips;
    std::string title;
  };
  for (const auto& row :
       std::vector<Row>{{1, "Remove 1 Clip"}, {3, "Remove 3 Clips"}, {12, "Remove 12 Clips"}}) {
    const auto question = ConfirmationQuestion::clearReplayBucket({"Goals", row.clips});
    EXPECT_EQ(question.confirmTitle, row.title);
    EXPECT_EQ(question.message, "Remove every clip in Goals?");
    EXPECT_EQ(question.detail,
              "Goals keeps its name and loses its clips, which are removed from disk as well.");
    EXPECT_EQ(question.cancelTitle, "Cancel");
  }
}

TEST(ConfirmationQuestions, TheJSONFormHoldsAllFourTextsAndNeedsThemAll) {
  const ConfirmationQuestion question{"Stop recording?", "", "Stop Recording", "Keep Recording"};
  const std::string written = encodeJson(question);
  const nlohmann::json object = parseJson(written);
  EXPECT_EQ(object.size(), 4u) << written;
  EXPECT_EQ(object.at("detail"), "") << "an empty text is written, not left out";
  EXPECT_EQ(decodeJson<ConfirmationQuestion>(written), question);
  EXPECT_EQ(decodeJson<ConfirmationQuestion>(
                R"({"message":"m","detail":"d","confirmTitle":"c","cancelTitle":"k","x":1})"),
            (ConfirmationQuestion{"m", "d", "c", "k"}));
  for (const char* broken : {R"({"message":"m","detail":"d"})",
                             R"({"message":"m","detail":"d","confirmTitle":3,"cancelTitle":"k"})"})
    EXPECT_THROW(decodeJson<ConfirmationQuestion>(std::string_view(broken)), DecodingError)
        << broken;
}

}  // namespace
}  // namespace vorlantic

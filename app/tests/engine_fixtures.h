#pragma once

// An engine over a temporary user-defaults file and a journal that is never started, with
// a session factory whose rows the test may change and no Program renderer.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/show_editor_runtime.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/error.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"
#include "sources/framework/operator_source_session.h"

namespace vorlantic::enginetesting {

// A session that goes live when started and remembers what it was told.
class RecordingSession final : public OperatorSourceSession {
 public:
  explicit RecordingSession(OperatorSourceStatusHandler handler) : handler_(std::move(handler)) {}
  void start() override { handler_(OperatorSourceLifecycleState::running()); }
  void stop() override { handler_(OperatorSourceLifecycleState::stopped()); }
  void setTally(bool isProgram, bool isPreview) override {
    tallies.push_back({isProgram, isPreview});
  }
  void setPhoneOnThisNetwork(bool isHere) override { phonePresence.push_back(isHere); }
  void sendPTZ(const PTZCommand&) override { ++ptzCommands; }

  std::vector<std::pair<bool, bool>> tallies;
  std::vector<bool> phonePresence;
  int ptzCommands = 0;

 private:
  OperatorSourceStatusHandler handler_;
};

struct EngineHarness {
  testsupport::TemporaryFolder folder;
  UserDefaults defaults{folder.path() / "defaults.json"};
  std::unique_ptr<ShowJournal> journal = ShowJournal::inFolder(folder.path() / "Logs");
  std::vector<std::shared_ptr<RecordingSession>> sessions;

  ShowEditorRuntimeEnvironment environment() {
    ShowEditorRuntimeEnvironment environment;
    environment.defaults = &defaults;
    environment.journal = journal.get();
    environment.processEnvironment = {{"NDI_CONFIG_DIR", folder.path().string()}};
    environment.home = folder.path();
    environment.makeProgramEngine =
        [](std::shared_ptr<ProgramOutputTap>,
           std::shared_ptr<ProgramOutputTap>) -> std::shared_ptr<ProgramCadenceEngine> {
      throw Error("No renderer in these tests.");
    };
    environment.adjustSessionFactory = [this](OperatorProductionSourceSessionFactory& factory) {
      factory.row(SourceSessionKind::uvc) = [this](const ShowInput&,
                                                   OperatorSourceStatusHandler handler,
                                                   const SourceSessionCollaborators&) {
        auto session = std::make_shared<RecordingSession>(std::move(handler));
        sessions.push_back(session);
        return session;
      };
    };
    return environment;
  }

  std::shared_ptr<ShowEditorRuntime> make(const Show& show) {
    return ShowEditorRuntime::make(show.switcher, show.inputs, show, environment());
  }

  // What the journal was given since the last call.
  std::vector<std::string> journalTexts() {
    std::vector<std::string> texts;
    for (auto& line : journal->buffer().drain().lines) texts.push_back(std::move(line.text));
    return texts;
  }
};

}  // namespace vorlantic::enginetesting

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/engine/show_editor_runtime.h"
#include "model/bench/generated_show.h"
#include "model/document/show_document.h"
#include "model/file/show_file_codec.h"
#include "model/journal/show_journal.h"
#include "model/tests/document_test_support.h"
#include "platform/main_queue.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"
#include "sources/framework/operator_source_coordinator.h"

namespace vorlantic {
namespace {

using Clock = std::chrono::steady_clock;

// A hundred inputs, the kinds in turn, with every kind of the show model among them.
Show everyKindShow() {
  Show show = benchshow::generatedShow(97);
  ShowInput blackmagic;
  blackmagic.id = Uuid::random();
  blackmagic.name = "DeckLink 1";
  blackmagic.source = BlackmagicInputSettings{"decklink-1:0", "DeckLink Mini Recorder"};
  ShowInput replay;
  replay.id = Uuid::random();
  replay.name = "Replay";
  replay.source = ReplayInputSettings{};
  ShowInput statistics;
  statistics.id = Uuid::random();
  statistics.name = "Statistics";
  statistics.source = StatisticsInputSettings{};
  show.inputs.insert(show.inputs.end(), {blackmagic, replay, statistics});
  return show;
}

struct BenchEnvironment {
  testsupport::TemporaryFolder folder;
  UserDefaults defaults{folder.path() / "defaults.json"};
  std::unique_ptr<ShowJournal> journal = ShowJournal::inFolder(folder.path() / "Logs");

  ShowEditorRuntimeEnvironment environment() {
    ShowEditorRuntimeEnvironment environment;
    environment.defaults = &defaults;
    environment.journal = journal.get();
    environment.home = folder.path();
    return environment;
  }
};

// Building the engine against decoding and validating the file of the same show: the
// engine should cost no more than reading the show did.
void BuildEngineBesideDecodingItsFile(benchmark::State& state) {
  BenchEnvironment bench;
  const std::filesystem::path root = "/Shows";
  const std::string bytes = ShowFileCodec::encode(everyKindShow(), root);
  double decoding = 0;
  double building = 0;
  for (auto _ : state) {
    const auto decodeStart = Clock::now();
    const ShowOpenRepair::Result opened = ShowFileCodec::decodeRepairing(bytes, root);
    opened.show.validate();
    const auto buildStart = Clock::now();
    auto engine = ShowEditorRuntime::make(opened.show.switcher, opened.show.inputs, opened.show,
                                          bench.environment());
    const auto built = Clock::now();
    decoding += std::chrono::duration<double, std::milli>(buildStart - decodeStart).count();
    building += std::chrono::duration<double, std::milli>(built - buildStart).count();
    state.PauseTiming();
    engine.reset();
    MainQueue::shared().runUntilIdle();
    bench.journal->buffer().drain();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["decode_ms"] = decoding / n;
  state.counters["engine_ms"] = building / n;
  state.counters["ratio"] = building / decoding;
}
BENCHMARK(BuildEngineBesideDecodingItsFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A session that goes live at once and takes tally as a real one would: a store.
class LiveSession final : public OperatorSourceSession {
 public:
  explicit LiveSession(OperatorSourceStatusHandler handler) : handler_(std::move(handler)) {}
  void start() override { handler_(OperatorSourceLifecycleState::running()); }
  void stop() override { handler_(OperatorSourceLifecycleState::stopped()); }
  void setTally(bool isProgram, bool isPreview) override {
    benchmark::DoNotOptimize(tally_ = isProgram * 2 + isPreview);
  }

 private:
  OperatorSourceStatusHandler handler_;
  int tally_ = 0;
};

struct SwitchingShow {
  BenchEnvironment bench;
  documenttesting::Harness documents;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(documents.environment());
  std::shared_ptr<ShowEditorRuntime> engine;
  std::vector<Uuid> ids;

  SwitchingShow() {
    Show show = Show::new_(Uuid::random());
    for (int i = 0; i < 50; ++i) {
      ShowInput camera;
      camera.id = Uuid::random();
      camera.name = "Cam " + std::to_string(i + 1);
      camera.source = UVCInputSettings{"usb-" + std::to_string(i), std::nullopt, std::nullopt};
      show.inputs.push_back(camera);
      ids.push_back(camera.id);
    }
    document->setShow(show);
    auto environment = bench.environment();
    environment.makeProgramEngine =
        [](std::shared_ptr<ProgramOutputTap>,
           std::shared_ptr<ProgramOutputTap>) -> std::shared_ptr<ProgramCadenceEngine> {
      throw Error("No renderer here.");
    };
    environment.adjustSessionFactory = [](OperatorProductionSourceSessionFactory& factory) {
      factory.row(SourceSessionKind::uvc) = [](const ShowInput&,
                                               OperatorSourceStatusHandler handler,
                                               const SourceSessionCollaborators&) {
        return std::make_shared<LiveSession>(std::move(handler));
      };
    };
    engine = ShowEditorRuntime::make(show.switcher, show.inputs, show, environment);
    engine->switcher->document = document;
    engine->sourceCoordinator->startEligibleSources(0);
    MainQueue::shared().runUntilIdle();
  }
};

// One change of the switcher's state through the callbacks: the tally of every input to
// its runtime and session and the phone server, and the Program membership.
void SwitcherChangeThroughTheWiring(benchmark::State& state) {
  SwitchingShow show;
  const std::set<Uuid> all(show.ids.begin(), show.ids.end());
  SwitcherRuntimeState switched;
  std::size_t next = 0;
  for (auto _ : state) {
    switched.programInputID = show.ids[next % 50];
    switched.previewInputID = show.ids[(next + 1) % 50];
    show.engine->switcher->tallyDidChange(all, switched);
    show.engine->switcher->programMembershipHandler({show.ids[next % 50]},
                                                    {show.ids[(next + 49) % 50]});
    ++next;
  }
}
BENCHMARK(SwitcherChangeThroughTheWiring)->Unit(benchmark::kMicrosecond);

// A cut as the operator sends it: the switcher, the document's stored selection, the
// journal line and the same wiring.
void CutThroughTheSwitcher(benchmark::State& state) {
  SwitchingShow show;
  std::size_t next = 0;
  for (auto _ : state) {
    show.engine->switcher->send(SwitcherCommand::SelectPreview{show.ids[next % 50]},
                                SwitcherCommandOrigin::operator_);
    show.engine->switcher->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::operator_);
    ++next;
    state.PauseTiming();
    MainQueue::shared().runUntilIdle();
    show.bench.journal->buffer().drain();
    show.documents.journal.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(CutThroughTheSwitcher)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic

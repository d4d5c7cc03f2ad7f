#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "model/bench/generated_show.h"
#include "model/document/show_document.h"
#include "model/file/show_file_codec.h"
#include "model/journal/input_list_journal_entries.h"
#include "model/journal/show_journal.h"
#include "model/journal/show_journal_watcher.h"
#include "model/journal/show_opened_journal_entries.h"
#include "model/sources/blackmagic_input_settings.h"
#include "model/sources/replay_input_settings.h"
#include "model/sources/statistics_input_settings.h"
#include "platform/main_queue.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

// The generated show with every kind of input: a few of its cameras, microphones and web
// pages become DeckLink, replay and statistics inputs, and its inputs carry looks,
// effects, rules, label colours and frame shapes for the block to describe.
const Show& journalShow() {
  static const Show value = [] {
    Show show = benchshow::generatedShow();
    for (std::size_t i = 0; i < show.inputs.size(); ++i) {
      ShowInput& input = show.inputs[i];
      if (i % 50 == 4) input.source = BlackmagicInputSettings{"BM-" + std::to_string(i), "Mini"};
      if (i == 14) input.source = ReplayInputSettings{};                // one replay input per show
      if (i == 24) input.source = StatisticsInputSettings::default_();  // one per show
      if (i % 3 == 0) input.labelColor = ControlColor::teal;
      if (i % 10 == 0) {
        input.colorAdjustment = InputColorAdjustment{};
        input.colorAdjustment->look = InputColorLook{"/Looks/Film.cube", 0.8};
        input.videoEffects = InputVideoEffects{};
        input.videoEffects->vignette.isOn = true;
        input.transform->shape = InputFrameShape{0.1, 0.01, "#FFFFFF"};
        SourceAutomation rule;
        rule.id = Uuid::random();
        AutomationAction cut;
        cut.id = Uuid::random();
        rule.actions = {cut};
        input.automations = {rule};
      }
    }
    show.validate();
    return show;
  }();
  return value;
}

const std::string& journalShowFile() {
  static const std::string bytes = ShowFileCodec::encode(journalShow(), std::nullopt);
  return bytes;
}

// The block, beside the reading of the same show's file: the block should cost at most
// half of what opening the file costs.
void ShowOpenedBlock(benchmark::State& state) {
  const Show& show = journalShow();
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto block = ShowOpenedJournalEntries::make(show, show.inputs, std::nullopt);
    lines = block.size();
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(ShowOpenedBlock)->Unit(benchmark::kMillisecond);

void DecodeRepairingSameShow(benchmark::State& state) {
  const std::string& bytes = journalShowFile();
  for (auto _ : state)
    benchmark::DoNotOptimize(ShowFileCodec::decodeRepairing(bytes, std::nullopt));
}
BENCHMARK(DecodeRepairingSameShow)->Unit(benchmark::kMillisecond);

// What the journal does after one edit of the show (one input renamed): the watcher's pass
// and the input list lines of the same step; at most 5% of a 60 Hz frame (833 µs).
void WatcherPassAfterOneRename(benchmark::State& state) {
  ShowDocumentEnvironment environment;
  environment.monotonicSeconds = [] { return 1000.0; };
  environment.wallClock = [] { return std::chrono::system_clock::now(); };
  const std::shared_ptr<ShowDocument> document = ShowDocument::make(environment);
  Show shows[2] = {journalShow(), journalShow()};
  shows[1].inputs[250].name = "Renamed";
  document->setShow(shows[0]);
  std::string pattern = (fs::temp_directory_path() / "vorlantic-journal-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::unique_ptr<ShowJournal> journal = ShowJournal::inFolder(pattern);
  ShowJournalWatcher watcher(document, *journal, MainQueue::shared());
  std::size_t step = 0;
  for (auto _ : state) {
    const Show& from = shows[step % 2];
    const Show& to = shows[(step + 1) % 2];
    watcher.observe(to);
    benchmark::DoNotOptimize(InputListJournalEntries::changes(from.inputs, to.inputs));
    ++step;
  }
  MainQueue::shared().runUntilIdle();
  std::error_code error;
  fs::remove_all(pattern, error);
}
BENCHMARK(WatcherPassAfterOneRename)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic

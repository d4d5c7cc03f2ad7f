#include "tools/recordings_commands.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "outputs/program/live_output_registry.h"
#include "outputs/recording/cut_mark_folder_scan.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/cut_marks_model.h"
#include "outputs/recording/recording_output_controller.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "tools/exit_status.h"

namespace vorlantic::tools {

std::string_view recordingsCommandsUsage() {
  return "  vorlantic recordings list FOLDER\n"
         "  vorlantic recordings export MOVIE --to FOLDER\n";
}

namespace recordings_commands {

namespace fs = std::filesystem;

std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted.store(true); }

int usageError() {
  std::fputs(("Usage:\n" + std::string(recordingsCommandsUsage())).c_str(), stderr);
  return kUsageStatus;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

int list(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error))
    return fail("The folder " + folder.string() + " cannot be read.");
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const MarkedRecording& recording : CutMarkFolderScan::recordings(folder)) {
    nlohmann::ordered_json entry;
    entry["recording"] = recording.recordingURL.filename().string();
    entry["createdAt"] = internetDateText(recording.createdAt);
    entry["marks"] = nlohmann::ordered_json::parse(RecordingCutMarks::encode(recording.marks));
    out.push_back(std::move(entry));
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

std::string percent(double fraction) {
  return std::to_string(static_cast<int>(fraction * 100.0 + 0.5)) + "%";
}

int exportPieces(const fs::path& movieArgument, const fs::path& destination) {
  std::error_code error;
  const fs::path movie = fs::absolute(movieArgument, error).lexically_normal();
  if (error || !fs::is_regular_file(movie, error))
    return fail("The recording " + movieArgument.string() + " cannot be read.");
  const fs::path folder = fs::absolute(destination, error).lexically_normal();
  if (error || !fs::is_directory(folder, error))
    return fail("The folder " + destination.string() + " does not exist.");

  auto registry = std::make_shared<LiveOutputRegistry>();
  auto writer = std::make_shared<CutMarkSidecarWriter>();
  auto recording = std::make_shared<RecordingOutputController>(registry, writer);
  auto model = CutMarksModel::make(recording, UserDefaults::standard(),
                                   std::make_shared<HeadlessRecordingPlayer>(registry));
  MainQueue& main = MainQueue::shared();
  bool lengthKnown = false;
  Subscription reading = model->lengthRead().subscribe(main, [&](const std::string& path) {
    if (fs::path(path).lexically_normal() == movie) lengthKnown = true;
  });
  model->choose(movie.parent_path());
  main.runUntil([&] { return !model->isScanning(); }, std::chrono::hours(1));
  std::optional<CutMarksModel::Entry> entry;
  for (const CutMarksModel::Entry& each : model->entries())
    if (each.recordingURL.lexically_normal() == movie) entry = each;
  if (!entry) return fail("The recording " + movieArgument.string() + " is not a movie.");
  main.runUntil([&] { return lengthKnown || interrupted.load(); }, std::chrono::hours(1));
  if (const std::optional<std::string> refusal = model->exportRefusal(*entry))
    return fail(*refusal);

  Subscription progress = model->exportValue().subscribe(
      main, [](const std::optional<CutMarksModel::ExportStatus>& status) {
        if (!status || status->outcome) return;
        std::fprintf(stderr, "Exporting piece %lld of %lld: %s\n",
                     static_cast<long long>(status->piece), static_cast<long long>(status->count),
                     percent(status->fraction).c_str());
      });
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);
  model->export_(*entry, folder);
  bool cancelling = false;
  while (model->isExporting()) {
    main.runUntil([&] { return !model->isExporting() || (interrupted.load() && !cancelling); },
                  std::chrono::milliseconds(100));
    if (interrupted.load() && !cancelling) {
      cancelling = true;
      model->cancelExport();
    }
  }
  main.runUntilIdle();
  sigaction(SIGINT, &previous, nullptr);
  writer->queue().sync([] {});
  const std::optional<CutMarksModel::ExportStatus> status = model->exportStatus();
  if (!status || !status->outcome) return fail("The export did not end.");
  using Status = CutMarksModel::ExportStatus;
  if (const auto* finished = std::get_if<Status::Finished>(&*status->outcome)) {
    std::printf("Exported %lld piece(s) of %s into %s\n", static_cast<long long>(finished->count),
                status->recordingName.c_str(), finished->folder.c_str());
    return 0;
  }
  if (const auto* failed = std::get_if<Status::Failed>(&*status->outcome))
    return fail(failed->text);
  std::fputs("The export was cancelled.\n", stderr);
  return 130;
}

}  // namespace recordings_commands

int recordingsCommand(const std::vector<std::string_view>& args) {
  namespace rc = recordings_commands;
  if (args.size() == 2 && args[0] == "list") return rc::list(std::string(args[1]));
  if (args.size() == 4 && args[0] == "export" && args[2] == "--to")
    return rc::exportPieces(std::string(args[1]), std::string(args[3]));
  return rc::usageError();
}

}  // namespace vorlantic::tools

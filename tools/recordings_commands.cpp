#include "tools/recordings_commands.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/cut_mark_folder_scan.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/cut_marks_model.h"
#include "outputs/recording/recording_output_controller.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"

namespace vorlantic::tools {

std::string_view recordingsCommandsUsage() {
  return "vorlantic recordings list FOLDER\n"
         "vorlantic recordings export MOVIE --to FOLDER\n";
}

namespace recordings_commands {

namespace fs = std::filesystem;

std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted.store(true); }

constexpr std::string_view kListLine = "vorlantic recordings list FOLDER";
constexpr std::string_view kExportLine = "vorlantic recordings export MOVIE --to FOLDER";

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

int list(const fs::path& folder) {
  // A folder that cannot be read holds no recordings that could be shown: the list is
  // empty, and standard error says why.
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    std::fprintf(stderr, "The folder %s cannot be read: %s.\n", folder.c_str(),
                 error                       ? error.message().c_str()
                 : fs::exists(folder, error) ? "Not a folder"
                                             : "No such file or directory");
  } else if (fs::directory_iterator(folder, error); error) {
    std::fprintf(stderr, "The folder %s cannot be read: %s.\n", folder.c_str(),
                 error.message().c_str());
  }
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

// The journal as the host runs it: started before the export records its lines, flushed
// and stopped when the command ends.
class RunningJournal {
 public:
  RunningJournal() { ShowJournal::shared().start().get(); }
  ~RunningJournal() {
    ShowJournal::shared().flush().get();
    ShowJournal::shared().stopAndWait();
  }
  RunningJournal(const RunningJournal&) = delete;
  RunningJournal& operator=(const RunningJournal&) = delete;
};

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
  const RunningJournal journal;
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

int listCommand(const Arguments& args) {
  const std::string usage = usageText({&kListLine, 1});
  const CommandWords command{"vorlantic recordings list", usage, {}};
  std::string folder;
  CLI::App app;
  CLI::Option* given = app.add_option("FOLDER", folder);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which folder should be listed?");
  return list(folder);
}

int exportCommand(const Arguments& args) {
  const std::string usage = usageText({&kExportLine, 1});
  const CommandWords command{"vorlantic recordings export", usage, {}};
  std::string movie;
  std::string folder;
  CLI::App app;
  CLI::Option* movieGiven = app.add_option("MOVIE", movie);
  CLI::Option* folderGiven = app.add_option("--to", folder);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*movieGiven) return usageError(command, "which recording should be exported?");
  if (!*folderGiven) return usageError(command, "--to FOLDER says where the pieces go.");
  return exportPieces(movie, folder);
}

}  // namespace recordings_commands

int recordingsCommand(const std::vector<std::string_view>& args) {
  namespace rc = recordings_commands;
  static const std::string usage = indentedUsage(recordingsCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"list", rc::listCommand},
                                               {"export", rc::exportCommand}};
  return runSubcommand({"vorlantic recordings", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

#include "tools/show_file_commands.h"

#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/show_file_io.h"

#include <fmt/format.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "model/file/missing_show_reference.h"
#include "model/file/show_collect_copier.h"
#include "model/file/show_collect_file_system.h"
#include "model/file/show_collect_plan.h"
#include "model/file/show_file_codec.h"
#include "model/file/show_path_rewriter.h"
#include "model/file/show_reference_audit.h"
#include "model/file/show_relink_plan.h"
#include "model/outputs/recording_settings.h"
#include "model/show/show.h"
#include "model/text/path_standardizing.h"
#include "platform/app_folders.h"
#include "platform/file_io.h"
#include "platform/file_system.h"

namespace vorlantic::tools {

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtension = ".vorlantic";

// One command's words from its usage line.
CommandWords words(std::string_view name, std::string_view usage) { return {name, usage, {}}; }

// Overlay package manifests are not read yet, so every image value of an overlay is
// judged by its name.
class NoDeclaredParameters final : public OverlayParameterDeclarations {
 public:
  std::vector<Parameter> declaredParameters(const std::string&) const override { return {}; }
};

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  return standardizedPath(error ? path : absolute.string());
}

std::string lastComponent(const std::string& path) {
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct LoadedShow {
  Show show;
  std::string folder;  // the show file's folder, absolute
};

// The show of a file, its paths made absolute and repaired as opening it would.
std::optional<LoadedShow> loadShow(const std::string& path) {
  std::optional<Show> stored;
  try {
    stored = ShowFileCodec::decodeStored(readShowFile(path));
    const fs::path folder = folderOf(path);
    return LoadedShow{ShowFileCodec::repairingStored(*stored, folder).show, folder.string()};
  } catch (const std::exception& error) {
    print(stderr, errorText(error, stored ? &*stored : nullptr));
    return std::nullopt;
  }
}

bool writeShow(const Show& show, const std::string& path) {
  try {
    writeShowFile(show, path);
    return true;
  } catch (const std::exception& error) {
    print(stderr, errorText(error, nullptr, "save"));
    return false;
  }
}

std::vector<MissingShowReference> missingReferences(const Show& show) {
  return ShowReferenceAudit::missingReferences(show, FileSystem::standard(),
                                               NoDeclaredParameters());
}

// The index of the missing reference that `old` names: as the show holds it, as the
// show file stores it (relative to its folder), or relative to the current folder.
std::optional<std::size_t> findMissing(const std::vector<MissingShowReference>& missing,
                                       const std::string& old, const std::string& showFolder) {
  const std::string spellings[] = {old, ShowPathRewriter::absolutePath(old, fs::path(showFolder)),
                                   absolutePath(old)};
  for (const std::string& spelling : spellings)
    for (std::size_t i = 0; i < missing.size(); ++i)
      if (missing[i].path == spelling) return i;
  return std::nullopt;
}

// ---- Save with files ----

ShowCollectCancellation interruption;

extern "C" void cancelOnSignal(int) { interruption.cancel(); }

// Turns Ctrl-C and a termination request into a cancel of the copy, which then removes
// what it copied, for as long as it lives.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = cancelOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &savedInterrupt_);
    ::sigaction(SIGTERM, &action, &savedTerminate_);
  }
  ~CancelOnInterrupt() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGTERM, &savedTerminate_, nullptr);
  }
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedTerminate_ {};
};

// Where the replay input's clips are: its folder, else "Replays" beside the show file,
// in the folder named after the show.
std::optional<ShowCollectReplaySource> replaySource(const Show& show,
                                                    const std::string& showFolder) {
  for (const ShowInput& input : show.inputs) {
    const auto* replay = input.source.as<ReplayInputSettings>();
    if (replay == nullptr) continue;
    const bool hasFolder = replay->folderPath && !replay->folderPath->empty();
    const std::string base =
        hasFolder ? *replay->folderPath : ShowCollectPlan::join(showFolder, "Replays");
    return ShowCollectReplaySource{
        input.id, ShowCollectPlan::join(base, show.id.string()),
        hasFolder ? lastComponent(standardizedPath(*replay->folderPath)) : "Replays"};
  }
  return std::nullopt;
}

std::string problemMessage(const ShowCollectProblem& problem) {
  switch (problem.kind()) {
    case ShowCollectProblem::Kind::mediaFilesFolderExists:
      return "This folder already has a Media files folder.";
    case ShowCollectProblem::Kind::destinationInsideCopiedFolder:
      return "This folder is inside a folder the Show uses, which would be copied into itself.";
  }
  return {};
}

void printProgress(const ShowCollectProgress& progress) {
  std::string line = fmt::format("{} of {} bytes, {} of {} files", progress.bytesDone,
                                 progress.totalBytes, progress.filesDone, progress.totalFiles);
  if (progress.currentFile) line += ": " + *progress.currentFile;
  print(stderr, line + "\n");
}

void removeCopies(const ShowCollectPlan& plan) {
  std::error_code ignored;
  fs::remove_all(plan.mediaFolder, ignored);
}

}  // namespace

int auditCommand(const Arguments& args) {
  const CommandWords command = words("vorlantic show audit", "Usage: vorlantic show audit FILE\n");
  std::string file;
  CLI::App app;
  CLI::Option* given = app.add_option("FILE", file);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which show file?");
  const std::optional<LoadedShow> loaded = loadShow(file);
  if (!loaded) return 1;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MissingShowReference& missing : missingReferences(loaded->show))
    list.push_back({{"kind", std::string(toString(missing.kind))},
                    {"label", std::string(operatorLabel(missing.kind))},
                    {"path", missing.path},
                    {"ownerName", missing.ownerName}});
  print(stdout, list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return 0;
}

int relinkCommand(const Arguments& args) {
  constexpr std::string_view text =
      "Usage: vorlantic show relink FILE --locate OLD=NEW [--locate OLD=NEW ...] --to NEWFILE\n";
  const CommandWords command = words("vorlantic show relink", text);
  std::string file;
  std::string to;
  std::vector<std::string> locates;
  CLI::App app;
  CLI::Option* fileGiven = app.add_option("FILE", file);
  app.add_option("--locate", locates)->allow_extra_args(false);
  CLI::Option* toGiven = app.add_option("--to", to);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*fileGiven) return usageError(command, "which show file?");
  if (locates.empty()) return usageError(command, "--locate OLD=NEW says what to relink.");
  if (!*toGiven || to.empty()) return usageError(command, "--to NEWFILE names the file to write.");

  const std::optional<LoadedShow> loaded = loadShow(file);
  if (!loaded) return 1;
  const std::vector<MissingShowReference> missing = missingReferences(loaded->show);
  ShowRelinkPlan plan;
  for (const std::string& locate : locates) {
    // Either side may hold "=": the split is where the left side names a missing item.
    std::optional<std::size_t> located;
    std::string chosen;
    for (std::size_t at = locate.find('='); at != std::string::npos && !located;
         at = locate.find('=', at + 1)) {
      located = findMissing(missing, locate.substr(0, at), loaded->folder);
      chosen = locate.substr(at + 1);
    }
    if (!located || chosen.empty()) {
      print(stderr, "\"" + locate + "\" names no missing file or folder of the Show.\n");
      return 1;
    }
    plan.resolve(missing[*located], fs::path(absolutePath(chosen)), missing,
                 FileSystem::standard());
  }
  return writeShow(plan.apply(loaded->show), to) ? 0 : 1;
}

int saveWithFilesCommand(const Arguments& args) {
  constexpr std::string_view text =
      "Usage: vorlantic show save-with-files FILE --to FOLDER [--name NAME] [--replace]\n";
  const CommandWords command = words("vorlantic show save-with-files", text);
  std::string file;
  std::string to;
  std::string name;
  bool replace = false;
  CLI::App app;
  CLI::Option* fileGiven = app.add_option("FILE", file);
  CLI::Option* toGiven = app.add_option("--to", to);
  CLI::Option* nameGiven = app.add_option("--name", name);
  app.add_flag("--replace", replace);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*fileGiven) return usageError(command, "which show file?");
  // An empty folder would be the current one, the show's own when run beside it.
  if (!*toGiven || to.empty()) return usageError(command, "--to FOLDER names the folder.");
  // The saved file's name, in FOLDER and nowhere else.
  std::string fileName = *nameGiven ? name : lastComponent(standardizedPath(file));
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find('/') != std::string::npos)
    return usageError(command, "--name takes a file name without a folder.");
  if (!fileName.ends_with(kExtension)) fileName += kExtension;

  const std::optional<LoadedShow> loaded = loadShow(file);
  if (!loaded) return 1;
  const std::string destination = absolutePath(to);
  const std::string showFile = ShowCollectPlan::join(destination, fileName);
  std::error_code error;
  if (!replace && fs::symlink_status(showFile, error).type() != fs::file_type::not_found &&
      !error) {
    print(stderr, "The folder " + destination + " already has a show file named " + fileName +
                      "; --replace replaces it.\n");
    return 1;
  }

  ShowCollectPlan plan;
  try {
    plan = ShowCollectPlan::make(
        loaded->show, destination, replaySource(loaded->show, loaded->folder),
        AppFolders::installedDataDirectory().string(), ShowCollectFileSystem());
  } catch (const ShowCollectProblem& problem) {
    print(stderr, problemMessage(problem) + "\n" + problem.operatorDetail() + "\n");
    return 1;
  }
  for (const ShowFileReference& missing : plan.missing)
    print(stderr, "Missing: " + missing.path + " (" + missing.ownerName + ")\n");

  if (!plan.items.empty()) {
    const CancelOnInterrupt cancelOnInterrupt;
    try {
      ShowCollectCopier::copy(plan, ShowCollectCopier::availableBytes(destination), interruption,
                              printProgress);
    } catch (const ShowCollectCopyError& error) {
      print(stderr, error.description() + "\n");
      return 1;
    }
    if (interruption.isCancelled()) {
      removeCopies(plan);
      print(stderr, ShowCollectCopyError::cancelled().description() + "\n");
      return 1;
    }
  }
  if (!writeShow(plan.apply(loaded->show), showFile)) {
    if (!plan.items.empty()) removeCopies(plan);
    return 1;
  }
  return 0;
}

}  // namespace vorlantic::tools

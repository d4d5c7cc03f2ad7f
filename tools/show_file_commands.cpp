#include "tools/show_file_commands.h"
#include "tools/exit_status.h"

#include "tools/show_file_io.h"

#include <fmt/format.h>
#include <signal.h>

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

int usage(std::string_view text) {
  print(stderr, text);
  return kUsageStatus;
}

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
  if (args.size() != 1) return usage("Usage: vorlantic show audit FILE\n");
  const std::optional<LoadedShow> loaded = loadShow(std::string(args[0]));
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
  std::optional<std::string> file;
  std::optional<std::string> to;
  std::vector<std::string> locates;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--locate" && i + 1 < args.size())
      locates.emplace_back(args[++i]);
    else if (args[i] == "--to" && i + 1 < args.size() && !to)
      to = std::string(args[++i]);
    else if (!file && !args[i].starts_with("--"))
      file = std::string(args[i]);
    else
      return usage(text);
  }
  if (!file || !to || locates.empty()) return usage(text);

  const std::optional<LoadedShow> loaded = loadShow(*file);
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
  return writeShow(plan.apply(loaded->show), *to) ? 0 : 1;
}

int saveWithFilesCommand(const Arguments& args) {
  constexpr std::string_view text =
      "Usage: vorlantic show save-with-files FILE --to FOLDER [--name NAME]\n";
  std::optional<std::string> file;
  std::optional<std::string> to;
  std::optional<std::string> name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--to" && i + 1 < args.size() && !to)
      to = std::string(args[++i]);
    else if (args[i] == "--name" && i + 1 < args.size() && !name)
      name = std::string(args[++i]);
    else if (!file && !args[i].starts_with("--"))
      file = std::string(args[i]);
    else
      return usage(text);
  }
  if (!file || !to) return usage(text);
  // The saved file's name, in FOLDER and nowhere else.
  std::string fileName = name ? *name : lastComponent(standardizedPath(*file));
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find('/') != std::string::npos)
    return usage(text);
  if (!fileName.ends_with(kExtension)) fileName += kExtension;

  const std::optional<LoadedShow> loaded = loadShow(*file);
  if (!loaded) return 1;
  const std::string destination = absolutePath(*to);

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
  if (!writeShow(plan.apply(loaded->show), ShowCollectPlan::join(destination, fileName))) {
    if (!plan.items.empty()) removeCopies(plan);
    return 1;
  }
  return 0;
}

}  // namespace vorlantic::tools

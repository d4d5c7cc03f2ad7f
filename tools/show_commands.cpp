#include "tools/show_commands.h"
#include "tools/exit_status.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/document/last_show_store.h"
#include "model/file/secret_scrubbing.h"
#include "model/file/show_file_codec.h"
#include "model/file/show_open_report.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "platform/file_io.h"
#include "tools/show_file_commands.h"
#include "tools/show_file_io.h"
#include "tools/show_journal_commands.h"

namespace vorlantic::tools {

namespace {

namespace fs = std::filesystem;

int newShow(const Arguments& args) {
  Show show = Show::new_(Uuid::random());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--name" && i + 1 < args.size()) {
      show.name = std::string(args[++i]);
    } else {
      print(stderr, "Usage: vorlantic show new [--name NAME]\n");
      return kUsageStatus;
    }
  }
  std::string bytes;
  try {
    bytes = ShowFileCodec::encode(show, std::nullopt);
  } catch (const ShowValidationError& fault) {
    print(stderr, fault.description() + "\n");
    return 1;
  }
  print(stdout, bytes);
  return 0;
}

int checkShow(const Arguments& args) {
  if (args.size() != 1) {
    print(stderr, "Usage: vorlantic show check FILE\n");
    return kUsageStatus;
  }
  const std::string path(args[0]);
  Show show;
  try {
    show = ShowFileCodec::decodeStored(readShowFile(path));
  } catch (const std::exception& error) {
    print(stderr, errorText(error, nullptr, "check"));
    return 1;
  }
  try {
    show.validate();
  } catch (const ShowValidationError& fault) {
    print(stdout, scrubbingSecrets(fault.description(), show) + "\n");
    return 2;
  } catch (const std::exception& error) {
    print(stderr, errorText(error, &show, "check"));
    return 1;
  }
  print(stdout, "valid\n");
  return 0;
}

// The text of the value with the encoded show file as its "file": the file's own text
// indented one level deeper, rather than parsed again and written out with the rest.
std::string withFile(nlohmann::json result, const std::string& file) {
  result["file"] = nullptr;
  std::string text = writeJson(result);
  constexpr std::string_view placeholder = "\n  \"file\": null";
  const std::size_t at = text.find(placeholder);
  std::string indented;
  indented.reserve(file.size() + file.size() / 8);
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {  // without the final line feed
    indented.push_back(file[i]);
    if (file[i] == '\n') indented += "  ";
  }
  // Only a member of the top level starts a line with two blanks and a quote: a line
  // feed inside a text is written as an escape.
  text.replace(at + placeholder.size() - 4, 4, indented);
  return text;
}

int openShow(const Arguments& args) {
  if (args.size() != 1) {
    print(stderr, "Usage: vorlantic show open FILE\n");
    return kUsageStatus;
  }
  const std::string path(args[0]);
  std::optional<Show> stored;
  std::string output;
  try {
    std::int64_t schemaVersion = 0;
    stored = ShowFileCodec::decodeStored(readShowFile(path), &schemaVersion);
    const fs::path folder = folderOf(path);
    ShowOpenRepair::Result opened = ShowFileCodec::repairingStored(*stored, folder);
    const std::optional<ShowOpenReport> report = ShowOpenReport::make(opened.changes, opened.show);
    nlohmann::json result = nlohmann::json::object();
    result["schemaVersion"] = schemaVersion;
    result["changes"] = report ? report->changes : std::vector<std::string>{};
    result["unfinished"] = report ? report->unfinished : std::vector<std::string>{};
    output = withFile(std::move(result), ShowFileCodec::encode(opened.show, folder));
  } catch (const std::exception& error) {
    print(stderr, errorText(error, stored ? &*stored : nullptr));
    return 1;
  }
  print(stdout, output);
  return 0;
}

int saveShow(const Arguments& args) {
  if (args.size() != 3 || args[1] != "--to") {
    print(stderr, "Usage: vorlantic show save FILE --to NEWFILE\n");
    return kUsageStatus;
  }
  const std::string path(args[0]);
  const std::string destination(args[2]);
  std::optional<Show> stored;
  try {
    stored = ShowFileCodec::decodeStored(readShowFile(path));
    const ShowOpenRepair::Result opened = ShowFileCodec::repairingStored(*stored, folderOf(path));
    writeShowFile(opened.show, destination);
  } catch (const std::exception& error) {
    print(stderr, errorText(error, stored ? &*stored : nullptr, "save"));
    return 1;
  }
  return 0;
}

// The Last Show that the start-up choice would offer.
int lastShow(const Arguments& args) {
  if (!args.empty()) {
    print(stderr, "Usage: vorlantic show last\n");
    return kUsageStatus;
  }
  const std::optional<LastShowMetadata> metadata = LastShowStore::live()->currentMetadata();
  if (!metadata) {
    print(stderr, "No Last Show.\n");
    return 1;
  }
  print(stdout, metadata->encoded());
  return 0;
}

}  // namespace

std::string_view showCommandsUsage() {
  return "       vorlantic show new [--name NAME]\n"
         "       vorlantic show check FILE\n"
         "       vorlantic show open FILE\n"
         "       vorlantic show save FILE --to NEWFILE\n"
         "       vorlantic show audit FILE\n"
         "       vorlantic show relink FILE --locate OLD=NEW [--locate OLD=NEW ...] --to NEWFILE\n"
         "       vorlantic show save-with-files FILE --to FOLDER [--name NAME]\n"
         "       vorlantic show last\n"
         "       vorlantic show journal SHOW\n"
         "       vorlantic show changes OLD NEW\n";
}

int showCommand(const Arguments& args) {
  const std::string usage = "Usage:" + std::string(showCommandsUsage().substr(6));
  if (args.empty()) {
    print(stderr, usage);
    return kUsageStatus;
  }
  const Arguments rest(args.begin() + 1, args.end());
  if (args[0] == "new") return newShow(rest);
  if (args[0] == "check") return checkShow(rest);
  if (args[0] == "open") return openShow(rest);
  if (args[0] == "save") return saveShow(rest);
  if (args[0] == "audit") return auditCommand(rest);
  if (args[0] == "relink") return relinkCommand(rest);
  if (args[0] == "save-with-files") return saveWithFilesCommand(rest);
  if (args[0] == "last") return lastShow(rest);
  if (args[0] == "journal") return journalCommand(rest);
  if (args[0] == "changes") return changesCommand(rest);
  print(stderr, "vorlantic show: unknown command \"" + std::string(args[0]) + "\".\n");
  print(stderr, usage);
  return kUsageStatus;
}

}  // namespace vorlantic::tools

#include "tools/show_commands.h"

#include <CLI/CLI.hpp>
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
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/show_file_commands.h"
#include "tools/show_file_io.h"
#include "tools/show_journal_commands.h"

namespace vorlantic::tools {

namespace {

namespace fs = std::filesystem;

// One command's words: its name and its usage line, "Usage: " before it.
struct Words {
  explicit Words(std::string_view line)
      : name(line.substr(0, line.find(' ', line.find(' ', 10) + 1))),
        usage("Usage: " + std::string(line) + "\n") {}
  operator CommandWords() const { return {name, usage, {}}; }
  std::string_view name;
  std::string usage;
};

int newShow(const Arguments& args) {
  const Words words("vorlantic show new [--name NAME]");
  Show show = Show::new_(Uuid::random());
  CLI::App app;
  app.add_option("--name", show.name);
  if (const std::optional<int> status = parseWords(app, args, words)) return *status;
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

// The one show file a command reads: absent after a usage error or --help, whose status
// `status` then holds.
std::optional<std::string> oneFile(CLI::App& app, const Arguments& args, const Words& words,
                                   int& status) {
  std::string path;
  CLI::Option* given = app.add_option("FILE", path);
  if (const std::optional<int> parsed = parseWords(app, args, words)) {
    status = *parsed;
    return std::nullopt;
  }
  if (!*given) {
    status = usageError(words, "which show file?");
    return std::nullopt;
  }
  return path;
}

int checkShow(const Arguments& args) {
  const Words words("vorlantic show check FILE");
  CLI::App app;
  int status = 0;
  const std::optional<std::string> file = oneFile(app, args, words, status);
  if (!file) return status;
  const std::string& path = *file;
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
  const Words words("vorlantic show open FILE [--with-secrets]");
  CLI::App app;
  bool withSecrets = false;
  app.add_flag("--with-secrets", withSecrets);
  int status = 0;
  const std::optional<std::string> file = oneFile(app, args, words, status);
  if (!file) return status;
  const std::string& path = *file;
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
    // Stream keys and passwords stay off the terminal unless asked for, as a check's
    // sentences keep them.
    const Show& printed = withSecrets ? opened.show : maskingSecrets(opened.show);
    output = withFile(std::move(result), ShowFileCodec::encode(printed, folder));
  } catch (const std::exception& error) {
    print(stderr, errorText(error, stored ? &*stored : nullptr));
    return 1;
  }
  print(stdout, output);
  return 0;
}

int saveShow(const Arguments& args) {
  const Words words("vorlantic show save FILE --to NEWFILE");
  CLI::App app;
  std::string destination;
  CLI::Option* to = app.add_option("--to", destination);
  int status = 0;
  const std::optional<std::string> file = oneFile(app, args, words, status);
  if (!file) return status;
  if (!*to || destination.empty())
    return usageError(words, "--to NEWFILE names the file to write.");
  const std::string& path = *file;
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
  const Words words("vorlantic show last");
  CLI::App app;
  if (const std::optional<int> status = parseWords(app, args, words)) return *status;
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
  return "vorlantic show new [--name NAME]\n"
         "vorlantic show check FILE\n"
         "vorlantic show open FILE [--with-secrets]\n"
         "vorlantic show save FILE --to NEWFILE\n"
         "vorlantic show audit FILE\n"
         "vorlantic show relink FILE --locate OLD=NEW [--locate OLD=NEW ...] --to NEWFILE\n"
         "vorlantic show save-with-files FILE --to FOLDER [--name NAME] [--replace]\n"
         "vorlantic show last\n"
         "vorlantic show journal SHOW\n"
         "vorlantic show changes OLD NEW\n";
}

int showCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(showCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"new", newShow},
                                               {"check", checkShow},
                                               {"open", openShow},
                                               {"save", saveShow},
                                               {"audit", auditCommand},
                                               {"relink", relinkCommand},
                                               {"save-with-files", saveWithFilesCommand},
                                               {"last", lastShow},
                                               {"journal", journalCommand},
                                               {"changes", changesCommand}};
  return runSubcommand({"vorlantic show", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

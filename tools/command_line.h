#pragma once

// How every `vorlantic` command reads its words: options through one parser, `--help`
// answered with the usage and status 0, and words a command does not take answered with
// one sentence, the usage, and status 64.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace vorlantic::tools {

using Arguments = std::vector<std::string_view>;

struct CommandWords {
  std::string_view name;   // "vorlantic run", before each sentence
  std::string_view usage;  // "Usage: vorlantic run SHOW …\n", after each sentence
  std::string_view help;   // what `--help` prints; the usage when empty
};

// Reads the words into the app's options and positionals. Absent when the command goes
// on; otherwise the exit status, after `--help` or a usage error was printed.
std::optional<int> parseWords(CLI::App& app, const Arguments& args, const CommandWords& command);

// Prints "NAME: SENTENCE" and the usage on standard error; returns the usage status.
int usageError(const CommandWords& command, std::string_view sentence);

// "Usage: " before the first line and the same width of blanks before each other line.
std::string usageText(std::span<const std::string_view> lines);
// The same of lines each ended by a line feed.
std::string indentedUsage(std::string_view lines);

struct Subcommand {
  std::string_view word;
  int (*run)(const Arguments&);
};

// A group of commands named by their first word ("show new", "show check"): the one the
// word names runs on the words after it; none, an unknown word or `--help` print the
// group's usage.
int runSubcommand(const CommandWords& group, const Arguments& args,
                  std::span<const Subcommand> subcommands);

}  // namespace vorlantic::tools

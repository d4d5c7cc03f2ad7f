#include "tools/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "tools/exit_status.h"

namespace vorlantic::tools {

namespace {

void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The parser's own words name the option first ("--for: 1 required TEXT missing"); the
// sentence says what is wrong with it.
std::string mismatchSentence(const CLI::ArgumentMismatch& error) {
  const std::string text = error.what();
  const std::string option = text.substr(0, text.find(':'));
  if (text.find("missing") != std::string::npos) return option + " needs a value.";
  if (const std::size_t at = text.find("At least "); at != std::string::npos)
    return option + " needs " + text.substr(at + 9, text.find(' ', at + 9) - at - 9) + " values.";
  if (text.find("At Most 1 ") != std::string::npos) return option + " can be given only once.";
  if (const std::size_t at = text.find("At Most "); at != std::string::npos)
    return option + " takes " + text.substr(at + 8, text.find(' ', at + 8) - at - 8) + " values.";
  return option + " was not understood.";
}

}  // namespace

int usageError(const CommandWords& command, std::string_view sentence) {
  write(stderr, std::string(command.name) + ": " + std::string(sentence) + "\n" +
                    std::string(command.usage));
  return kUsageStatus;
}

std::optional<int> parseWords(CLI::App& app, const Arguments& args, const CommandWords& command) {
  app.set_help_flag("-h,--help");
  app.allow_extras();
  // The parser takes its words last first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    write(stdout, command.help.empty() ? command.usage : command.help);
    return 0;
  } catch (const CLI::ArgumentMismatch& error) {
    return usageError(command, mismatchSentence(error));
  } catch (const CLI::RequiredError& error) {
    return usageError(command, std::string(error.what()) + ".");
  } catch (const CLI::ParseError& error) {
    return usageError(command, std::string(error.what()) + ".");
  }
  const std::vector<std::string> extra = app.remaining();
  if (!extra.empty()) {
    return usageError(command, "unexpected \"" + extra.front() + "\".");
  }
  return std::nullopt;
}

std::string usageText(std::span<const std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += text.empty() ? "Usage: " : "       ";
    text += line;
    text += '\n';
  }
  return text;
}

std::string indentedUsage(std::string_view lines) {
  std::vector<std::string_view> each;
  for (std::size_t from = 0; from < lines.size();) {
    const std::size_t end = std::min(lines.find('\n', from), lines.size());
    each.push_back(lines.substr(from, end - from));
    from = end + 1;
  }
  return usageText(each);
}

int runSubcommand(const CommandWords& group, const Arguments& args,
                  std::span<const Subcommand> subcommands) {
  if (args.empty()) {
    write(stderr, group.usage);
    return kUsageStatus;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    write(stdout, group.usage);
    return 0;
  }
  const auto found = std::find_if(subcommands.begin(), subcommands.end(),
                                  [&](const Subcommand& each) { return each.word == args[0]; });
  if (found == subcommands.end())
    return usageError(group, "unknown command \"" + std::string(args[0]) + "\".");
  return found->run({args.begin() + 1, args.end()});
}

}  // namespace vorlantic::tools

#include "tools/issue_report_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/services/issue_report/issue_report_client.h"
#include "app/services/issue_report/issue_report_gatherer.h"
#include "model/text/size_and_time_texts.h"
#include "platform/user_defaults.h"
#include "tools/command_line.h"

namespace vorlantic::tools {

namespace {

constexpr std::string_view kGatherLine =
    "vorlantic issue-report gather --email E --description D "
    "[--include journal,log,crashes,summary] [--screenshot FILE]...";
constexpr std::string_view kSendLine =
    "vorlantic issue-report send --email E --description D "
    "[--include journal,log,crashes,summary] [--screenshot FILE]... [--base-url URL]";

std::string problemSentence(IssueReportDraft::Problem problem) {
  switch (problem) {
    case IssueReportDraft::Problem::missingDescription:
      return "Say what happened.";
    case IssueReportDraft::Problem::descriptionTooLong:
      return "That is longer than a report can carry: " +
             std::to_string(IssueReportLimits::maximumDescriptionCharacters) +
             " characters at most.";
    case IssueReportDraft::Problem::invalidEmail:
      return "Give an email address we can reply to.";
    case IssueReportDraft::Problem::tooManyScreenshots:
      return "Five screenshots at most.";
  }
  return "";
}

std::string gatherSentence(const std::exception& error) {
  if (const auto* gather = dynamic_cast<const IssueReportGatherError*>(&error)) {
    switch (gather->kind()) {
      case IssueReportGatherError::Kind::tooLarge:
        return "That comes to " + fileSizeText(gather->bytes()) +
               ", more than the 50 MB a report can carry. Leave out a screenshot or two.";
      case IssueReportGatherError::Kind::screenshotTooLarge:
        return gather->name() + " is larger than 10 MB. Choose a smaller screenshot.";
      case IssueReportGatherError::Kind::screenshotNotAnImage:
        return gather->name() + " is not a PNG, JPEG or HEIC picture.";
      case IssueReportGatherError::Kind::archiveFailed:
        break;
    }
  }
  return std::string("The files could not be gathered: ") + error.what();
}

int issueReport(const Arguments& args, bool send) {
  const std::string usage = usageText({send ? &kSendLine : &kGatherLine, 1});
  const CommandWords command{
      send ? "vorlantic issue-report send" : "vorlantic issue-report gather", usage, {}};
  std::string email, description, include, baseURL;
  std::vector<std::string> screenshots;
  CLI::App app;
  CLI::Option* emailGiven = app.add_option("--email", email);
  CLI::Option* descriptionGiven = app.add_option("--description", description);
  CLI::Option* includeGiven = app.add_option("--include", include);
  app.add_option("--screenshot", screenshots)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  CLI::Option* baseGiven = send ? app.add_option("--base-url", baseURL) : nullptr;
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*emailGiven) return usageError(command, "which reply address? Give --email.");
  if (!*descriptionGiven) return usageError(command, "what happened? Give --description.");

  IssueReportDraft draft{description, email, {}, {}};
  for (const std::string& screenshot : screenshots) draft.screenshots.emplace_back(screenshot);
  if (*includeGiven) {
    std::string_view rest = include;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view word = rest.substr(0, comma);
      const auto item = issueReportItemFromString(word);
      if (!item)
        return usageError(command,
                          "--include takes journal, log, crashes and summary, "
                          "separated by commas.");
      draft.included.insert(*item);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  } else {
    draft.included.insert(IssueReportItems::allCases.begin(), IssueReportItems::allCases.end());
  }
  if (const auto problem = draft.problem()) {
    std::fprintf(stderr, "%s\n", problemSentence(*problem).c_str());
    return 1;
  }

  std::filesystem::path scratch;
  IssueReportPackage package;
  try {
    scratch = IssueReportScratch::make();
    package = IssueReportGatherer::gather(draft, IssueReportSystemFacts::live(std::nullopt).text(),
                                          IssueReportSources::live(), scratch);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", gatherSentence(error).c_str());
    if (send && !scratch.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    }
    return 1;
  }
  if (!send) {
    std::printf("%s\n", package.archive.c_str());
    for (const auto& [item, bytes] : package.itemBytes)
      std::printf("%s %lld\n", toString(item), static_cast<long long>(bytes));
    if (!draft.screenshots.empty())
      std::printf("screenshots %lld\n", static_cast<long long>(package.screenshotBytes));
    return 0;
  }

  const UserDefaults& defaults = UserDefaults::standard();
  const auto request =
      IssueReportSystemFacts::live(std::nullopt).request(draft, package.archiveBytes);
  const IssueReportClient client{IssueReportNetwork::transport(
      baseGiven && *baseGiven ? baseURL : IssueReportService::baseURL(defaults))};
  const IssueReportOutcome outcome = client.send(*request, package.archive);
  std::printf("%s\n", outcome.message(IssueReportService::supportEmail(defaults)).c_str());
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return outcome.wasSent() ? 0 : 1;
}

int issueReportGather(const Arguments& args) { return issueReport(args, false); }
int issueReportSend(const Arguments& args) { return issueReport(args, true); }

}  // namespace

std::string_view issueReportCommandsUsage() {
  static const std::string lines = std::string(kGatherLine) + "\n" + std::string(kSendLine) + "\n";
  return lines;
}

int issueReportCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(issueReportCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"gather", issueReportGather},
                                               {"send", issueReportSend}};
  return runSubcommand({"vorlantic issue-report", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

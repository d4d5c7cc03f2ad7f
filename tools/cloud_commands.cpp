#include "tools/cloud_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "model/show/show.h"
#include "outputs/streaming/tessarine_model.h"
#include "platform/main_queue.h"
#include "tools/command_line.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

constexpr std::string_view kKeyLine = "vorlantic cloud key [--clear]";
constexpr std::string_view kStatusLine = "vorlantic cloud status";
constexpr std::string_view kStartLine = "vorlantic cloud start SHOW [--region CODE]";
constexpr std::string_view kExtendLine = "vorlantic cloud extend";
constexpr std::string_view kEndLine = "vorlantic cloud end";
constexpr std::string_view kLoginLinkLine = "vorlantic cloud login-link";
constexpr std::string_view kEndedLine = "vorlantic cloud ended ID...";

// Waits on the main queue for the model's answer.
template <class Ask>
void await(Ask ask) {
  bool done = false;
  ask([&done] { done = true; });
  MainQueue::shared().runUntil([&done] { return done; }, std::chrono::minutes(2));
}

// The session as the panel shows it; the refusal's sentence instead, with status 1.
int report(const TessarineModel& model) {
  if (const auto refusal = model.refusalText()) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return 1;
  }
  const auto session = model.switcher().get();
  if (!session) {
    std::printf("state: none\n");
    return 0;
  }
  std::printf("state: %s\n", toString(session->state));
  std::printf("place: %s\n",
              TessarineRegions::nameOfCode(session->location.value_or(session->region)).c_str());
  std::printf("ends: %s\n", TessarineModel::endText(session->endsAt).c_str());
  if (const auto left = model.timeLeftText(std::chrono::system_clock::now()))
    std::printf("left: %s\n", left->c_str());
  if (const auto login = model.loginText()) std::printf("%s\n", login->c_str());
  return 0;
}

std::unique_ptr<TessarineModel> makeModel() {
  auto dependencies = TessarineModel::Dependencies::live();
  dependencies.warn = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  dependencies.announce = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
  };
  return std::make_unique<TessarineModel>(std::move(dependencies));
}

std::string readLine() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

int key(const Arguments& args) {
  const std::string usage = usageText({&kKeyLine, 1});
  const CommandWords command{"vorlantic cloud key", usage, {}};
  bool clear = false;
  CLI::App app;
  app.add_flag("--clear", clear);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  TessarineKeyStore store;
  try {
    // Read from standard input only, so the key never stands in a command line.
    store.setKey(clear ? std::nullopt : std::optional(readLine()));
  } catch (const SecretStoreItemError& error) {
    std::fprintf(stderr, "The key could not be stored: %s\n", error.what());
    return 1;
  }
  if (const auto masked = TessarineModel::mask(store.key())) std::printf("%s\n", masked->c_str());
  return 0;
}

int status(const Arguments& args) {
  const std::string usage = usageText({&kStatusLine, 1});
  CLI::App app;
  if (const auto status = parseWords(app, args, {"vorlantic cloud status", usage, {}}))
    return *status;
  auto model = makeModel();
  await([&](auto done) { model->refresh(done); });
  return report(*model);
}

int start(const Arguments& args) {
  const std::string usage = usageText({&kStartLine, 1});
  const CommandWords command{"vorlantic cloud start", usage, {}};
  std::string showPath, regionCode;
  CLI::App app;
  CLI::Option* showGiven = app.add_option("show", showPath);
  CLI::Option* regionGiven = app.add_option("--region", regionCode);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*showGiven || showPath.empty()) return usageError(command, "which show file?");
  auto model = makeModel();
  if (*regionGiven) {
    const auto region = TessarineRegions::fromCode(regionCode);
    if (!region) return usageError(command, "--region takes hel1, fsn1, nbg1, ash, hil or sin.");
    model->setRegion(*region);
  }
  std::string format;
  try {
    format = TessarineFormat::string(openedShow(showPath).video);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", errorText(error, nullptr, showPath).c_str());
    return 1;
  }
  if (!model->maskedKey().get()) {
    std::fprintf(stderr, "No Plenavo key is stored. Give one with vorlantic cloud key.\n");
    return 1;
  }
  await([&](auto done) { model->start(format, done); });
  return report(*model);
}

int extend(const Arguments& args) {
  const std::string usage = usageText({&kExtendLine, 1});
  CLI::App app;
  if (const auto status = parseWords(app, args, {"vorlantic cloud extend", usage, {}}))
    return *status;
  const std::string extension = readLine();
  auto model = makeModel();
  await([&](auto done) { model->refresh(done); });
  bool moved = false;
  await([&](auto done) {
    model->extend(extension, [&moved, done](bool result) {
      moved = result;
      done();
    });
  });
  const int status = report(*model);
  return status != 0 ? status : (moved ? 0 : 1);
}

int end(const Arguments& args) {
  const std::string usage = usageText({&kEndLine, 1});
  CLI::App app;
  if (const auto status = parseWords(app, args, {"vorlantic cloud end", usage, {}})) return *status;
  auto model = makeModel();
  await([&](auto done) { model->end(done); });
  return report(*model);
}

int loginLink(const Arguments& args) {
  const std::string usage = usageText({&kLoginLinkLine, 1});
  CLI::App app;
  if (const auto status = parseWords(app, args, {"vorlantic cloud login-link", usage, {}}))
    return *status;
  auto model = makeModel();
  std::optional<std::string> link;
  await([&](auto done) {
    model->loginLink([&link, done](std::optional<std::string> result) {
      link = std::move(result);
      done();
    });
  });
  if (!link) {
    report(*model);
    return 1;
  }
  std::printf("%s\n", link->c_str());
  return 0;
}

int ended(const Arguments& args) {
  const std::string usage = usageText({&kEndedLine, 1});
  std::vector<std::string> ids;
  CLI::App app;
  const CommandWords command{"vorlantic cloud ended", usage, {}};
  CLI::Option* idsGiven = app.add_option("ids", ids);
  if (const auto status = parseWords(app, args, command)) return *status;
  if (!*idsGiven) return usageError(command, "which sessions? Give their ids.");
  auto model = makeModel();
  std::set<std::string> found;
  await([&](auto done) {
    model->endedSwitchers(ids, [&found, done](std::set<std::string> result) {
      found = std::move(result);
      done();
    });
  });
  for (const auto& id : found) std::printf("%s\n", id.c_str());
  return 0;
}

}  // namespace

std::string_view cloudCommandsUsage() {
  static const std::string lines = [] {
    std::string text;
    for (const std::string_view line :
         {kKeyLine, kStatusLine, kStartLine, kExtendLine, kEndLine, kLoginLinkLine, kEndedLine})
      text += std::string(line) + "\n";
    return text;
  }();
  return lines;
}

int cloudCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(cloudCommandsUsage());
  static constexpr Subcommand subcommands[] = {
      {"key", key}, {"status", status},        {"start", start}, {"extend", extend},
      {"end", end}, {"login-link", loginLink}, {"ended", ended}};
  return runSubcommand({"vorlantic cloud", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

#include "tools/relay_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "model/coding/coding.h"
#include "model/show/show.h"
#include "model/sources/network_input_settings.h"
#include "platform/secret_store_item.h"
#include "sources/relay/stream_relay_account_key.h"
#include "sources/relay/stream_relay_actions.h"
#include "tools/command_line.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

constexpr std::string_view kKeyLine = "vorlantic relay key set|remove";
constexpr std::string_view kNewAddressLine = "vorlantic relay new-address fsn1|nbg1|hel1";
constexpr std::string_view kReleaseLine = "vorlantic relay release-unused [SHOW...]";
constexpr std::string_view kEndAllLine = "vorlantic relay end-all";

// The refusal's text on standard error, status 1.
int refused(const StreamRelayRefusal& refusal, NetworkRelayRegion region) {
  std::fprintf(stderr, "%s\n", refusal.operatorText(region).c_str());
  return 1;
}

int key(const Arguments& args) {
  static const std::string usage = usageText({&kKeyLine, 1});
  const CommandWords command{"vorlantic relay key", usage, {}};
  std::string action;
  CLI::App app;
  // Not required of the parser: a wrong option is told before a missing word.
  app.add_option("action", action);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (action != "set" && action != "remove")
    return usageError(command, "set or remove? The key itself comes on standard input.");
  std::optional<std::string> value;
  if (action == "set") {
    // From standard input, never a command line: the key would show in the process list.
    std::string read(std::istreambuf_iterator<char>(std::cin), {});
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    if (read.empty()) return usageError(command, "no key came on standard input.");
    value = std::move(read);
  }
  try {
    StreamRelayAccountKey::write(value);
  } catch (const SecretStoreItemError& error) {
    std::fprintf(stderr, "%s\n", error.description().c_str());
    return 1;
  }
  std::printf("%s\n",
              value ? "The relay account key is set." : "The relay account key is removed.");
  return 0;
}

int newAddress(const Arguments& args) {
  static const std::string usage = usageText({&kNewAddressLine, 1});
  const CommandWords command{"vorlantic relay new-address", usage, {}};
  std::string code;
  CLI::App app;
  app.add_option("region", code);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  const std::optional<NetworkRelayRegion> region = fromString<NetworkRelayRegion>(code);
  if (!region) return usageError(command, "which region? fsn1, nbg1 or hel1.");
  const auto result = StreamRelayActions::live().create(*region);
  if (const auto* refusal = std::get_if<StreamRelayRefusal>(&result))
    return refused(*refusal, *region);
  std::printf("%s", encodeJson(std::get<NetworkRelayAddress>(result)).c_str());
  return 0;
}

int releaseUnused(const Arguments& args) {
  static const std::string usage = usageText({&kReleaseLine, 1});
  const CommandWords command{"vorlantic relay release-unused", usage, {}};
  std::vector<std::string> shows;
  CLI::App app;
  app.add_option("shows", shows);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  // The addresses the given shows' inputs use are kept.
  std::set<std::string> keep;
  for (const std::string& path : shows) {
    try {
      const Show show = openedShow(path);
      for (const ShowInput& input : show.inputs)
        if (const auto* network = input.source.as<NetworkInputSettings>();
            network && network->relay && network->relay->address)
          keep.insert(network->relay->address->id);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  const auto result = StreamRelayActions::live().releaseUnused(keep);
  if (const auto* refusal = std::get_if<StreamRelayRefusal>(&result))
    return refused(*refusal, NetworkRelayRegion::falkenstein);
  std::printf("%s\n", std::get<StreamRelayRelease>(result).operatorText().c_str());
  return 0;
}

int endAll(const Arguments& args) {
  static const std::string usage = usageText({&kEndAllLine, 1});
  const CommandWords command{"vorlantic relay end-all", usage, {}};
  CLI::App app;
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  const auto result = StreamRelayActions::live().endAll();
  if (const auto* refusal = std::get_if<StreamRelayRefusal>(&result))
    return refused(*refusal, NetworkRelayRegion::falkenstein);
  std::printf("%s\n", std::get<StreamRelayEndAll>(result).operatorText().c_str());
  return 0;
}

}  // namespace

std::string_view relayCommandsUsage() {
  static const std::string lines = std::string(kKeyLine) + "\n" + std::string(kNewAddressLine) +
                                   "\n" + std::string(kReleaseLine) + "\n" +
                                   std::string(kEndAllLine) + "\n";
  return lines;
}

int relayCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(relayCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"key", key},
                                               {"new-address", newAddress},
                                               {"release-unused", releaseUnused},
                                               {"end-all", endAll}};
  return runSubcommand({"vorlantic relay", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

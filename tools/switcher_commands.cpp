#include "tools/switcher_commands.h"
#include "tools/exit_status.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "model/coding/coding.h"
#include "model/media/media_timing.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "tools/command_line.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

constexpr std::string_view kSimulateHelp = R"(Usage: vorlantic switcher simulate SCRIPT.json

Runs the switcher headless through a script of timed steps and writes one JSON line
per step, so that a running order can be rehearsed before the show.

The script is a JSON object:
  "settings"  optional; the switcher settings as a show file stores them:
              {"previewInputID": ID, "programInputID": ID,
               "defaultFadeDuration": {"milliseconds": N},
               "secondaryFadeDuration": {"milliseconds": N},
               "dipDuration": {"milliseconds": N}}
              The stored Preview and Program are the starting state; Fade 1 serves
              fades and fades to black without a duration, Dip serves dips.
  "steps"     a list of steps, each {"at": NANOSECONDS, ACTION} with one ACTION of:
    "send": COMMAND             apply a command at that time
    "advance": {}               let time pass up to that time
    "letGo": {"inputID": ID, "fromPreview": BOOL, "fromProgram": BOOL}
                                forget an input that goes away

A COMMAND is an object with one key:
  {"selectPreview": {"_0": ID}}     an input on Preview; {} for none
  {"fade": {"duration": {"milliseconds": N}, "button": "fade" | "fade2"}}
                                    both optional
  {"dip": {"duration": {"milliseconds": N}}}
  {"moveTBar": {"_0": POSITION}}    0 to 1
  {"toggleFadeToBlack": {"duration": {"milliseconds": N}}}
  {"cut": {}}
  {"releaseTBar": {}}

IDs are input UUIDs. Times are host-clock nanoseconds, 0 or more. A new transition
gets the id 00000000-0000-0000-0000-000000000001, then ...002 and so on, so the
output is the same on every run.

Each output line holds "step" (its index) and "at", then either "refused" with the
text of a refused command (the state stays as it was before that step) or:
  "state"               Preview, Program, the transition and the blackout
  "tally"               {"isPreview", "isProgram"} of every input the script names
  "audioFollowWeights"  the share of each input's sound that follows Program
)";

struct ScriptCommand {
  SwitcherCommand command = SwitcherCommand::Cut{};
};

struct ScriptStep {
  struct Send {
    SwitcherCommand command;
  };
  struct Advance {};
  struct LetGo {
    Uuid inputID;
    bool fromPreview = false;
    bool fromProgram = false;
  };

  MediaTimestamp at;
  std::variant<Send, Advance, LetGo> action;
};

struct Script {
  SwitcherSettings settings;
  std::vector<ScriptStep> steps;
};

}  // namespace
}  // namespace vorlantic::tools

namespace vorlantic {

template <>
struct Coding<tools::ScriptCommand> {
  static tools::ScriptCommand decode(const Decoder& d) {
    using Command = SwitcherCommand;
    const auto [index, values] = d.oneOf(
        {"selectPreview", "fade", "dip", "moveTBar", "toggleFadeToBlack", "cut", "releaseTBar"});
    switch (index) {
      case 0:
        return {Command::SelectPreview{values.optional<Uuid>("_0")}};
      case 1:
        return {Command::Fade{values.optional<SwitcherFadeDuration>("duration"),
                              values.read("button", SwitcherTransitionButton::fade)}};
      case 2:
        return {Command::Dip{values.optional<SwitcherFadeDuration>("duration")}};
      case 3:
        return {Command::MoveTBar{values.require<double>("_0")}};
      case 4:
        return {Command::ToggleFadeToBlack{values.optional<SwitcherFadeDuration>("duration")}};
      case 5:
        return {Command::Cut{}};
      default:
        return {Command::ReleaseTBar{}};
    }
  }
  static void encode(Encoder&, const tools::ScriptCommand&) {}
};

template <>
struct Coding<tools::ScriptStep> {
  static tools::ScriptStep decode(const Decoder& d) {
    const KeyedDecoder c = d.keyed();
    const std::int64_t at = c.require<std::int64_t>("at");
    if (at < 0) c.corrupted("at", "A time must not be negative.");
    tools::ScriptStep step{MediaTimestamp(at), tools::ScriptStep::Advance{}};
    const auto [index, values] = d.oneOf({"send", "advance", "letGo"});
    if (index == 0) {
      step.action = tools::ScriptStep::Send{c.require<tools::ScriptCommand>("send").command};
    } else if (index == 2) {
      step.action = tools::ScriptStep::LetGo{values.require<Uuid>("inputID"),
                                             values.read("fromPreview", false),
                                             values.read("fromProgram", false)};
    }
    return step;
  }
  static void encode(Encoder&, const tools::ScriptStep&) {}
};

template <>
struct Coding<tools::Script> {
  static tools::Script decode(const Decoder& d) {
    const KeyedDecoder c = d.keyed();
    return {c.read("settings", SwitcherSettings::default_()),
            c.require<std::vector<tools::ScriptStep>>("steps")};
  }
  static void encode(Encoder&, const tools::Script&) {}
};

}  // namespace vorlantic

namespace vorlantic::tools {

namespace {

using Json = nlohmann::json;

// The nth transition of the run: 00000000-0000-0000-0000-00000000000n.
Uuid countedID(std::uint64_t n) {
  Uuid::Bytes bytes{};
  for (int i = 0; i < 8; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return Uuid(bytes);
}

void putID(Json& object, const char* key, const std::optional<Uuid>& id) {
  if (id) object[key] = id->string();
}

Json weightsJson(const std::map<Uuid, double>& weights) {
  Json object = Json::object();
  for (const auto& [id, weight] : weights) object[id.string()] = weight;
  return object;
}

Json stateJson(const SwitcherRuntimeState& state) {
  Json object = Json::object();
  putID(object, "previewInputID", state.previewInputID);
  putID(object, "programInputID", state.programInputID);
  if (const auto& t = state.transition) {
    Json transition = Json::object();
    transition["id"] = t->id.string();
    putID(transition, "targetInputID", t->targetInputID);
    putID(transition, "returnPreviewInputID", t->returnPreviewInputID);
    transition["usesOutgoingSnapshot"] = t->usesOutgoingSnapshot;
    transition["outgoingAudioWeights"] = weightsJson(t->outgoingAudioWeights);
    if (const auto* automatic = std::get_if<SwitcherTransition::Automatic>(&t->pacing))
      transition["pacing"] = {{"automatic",
                               {{"startedAt", automatic->startedAt.nanoseconds()},
                                {"duration", automatic->duration.nanoseconds()}}}};
    else
      transition["pacing"] = {
          {"manual", {{"progress", std::get<SwitcherTransition::Manual>(t->pacing).progress}}}};
    transition["style"] = std::string(toString(t->style));
    transition["button"] = std::string(toString(t->button));
    object["transition"] = std::move(transition);
  }
  if (const auto& b = state.blackout)
    object["blackout"] = {{"startedAt", b->startedAt.nanoseconds()},
                          {"duration", b->duration.nanoseconds()},
                          {"startLevel", b->startLevel},
                          {"targetLevel", b->targetLevel}};
  object["isFadedToBlack"] = state.isFadedToBlack();
  return object;
}

std::set<Uuid> namedInputs(const Script& script) {
  std::set<Uuid> inputs;
  for (const auto& id : {script.settings.previewInputID, script.settings.programInputID})
    if (id) inputs.insert(*id);
  for (const ScriptStep& step : script.steps) {
    if (const auto* send = std::get_if<ScriptStep::Send>(&step.action)) {
      if (const auto* select = send->command.as<SwitcherCommand::SelectPreview>())
        if (select->inputID) inputs.insert(*select->inputID);
    } else if (const auto* letGo = std::get_if<ScriptStep::LetGo>(&step.action)) {
      inputs.insert(letGo->inputID);
    }
  }
  return inputs;
}

std::string simulate(const Script& script) {
  const std::set<Uuid> inputs = namedInputs(script);
  SwitcherRuntimeState state;
  state.previewInputID = script.settings.previewInputID;
  state.programInputID = script.settings.programInputID;
  std::uint64_t transitions = 0;
  std::string output;

  for (std::size_t index = 0; index < script.steps.size(); ++index) {
    const ScriptStep& step = script.steps[index];
    Json line = Json::object();
    line["step"] = index;
    line["at"] = step.at.nanoseconds();
    if (const auto* send = std::get_if<ScriptStep::Send>(&step.action)) {
      // As the switcher controller does: the command runs on a copy, kept only if taken.
      SwitcherRuntimeState next = state;
      try {
        next.send(send->command, script.settings.defaultFadeDuration, script.settings.dipDuration,
                  step.at, countedID(transitions + 1));
        if (next.transition && (!state.transition || state.transition->id != next.transition->id))
          ++transitions;
        state = std::move(next);
      } catch (const SwitcherCommandError& refusal) {
        line["refused"] = refusal.description();
      }
    } else if (const auto* letGo = std::get_if<ScriptStep::LetGo>(&step.action)) {
      state.letGo(letGo->inputID, letGo->fromPreview, letGo->fromProgram);
    } else {
      state.advance(step.at);
    }
    if (!line.contains("refused")) {
      line["state"] = stateJson(state);
      Json tally = Json::object();
      for (const Uuid& input : inputs) {
        const SwitcherTally t = state.tally(input);
        tally[input.string()] = {{"isPreview", t.isPreview}, {"isProgram", t.isProgram}};
      }
      line["tally"] = std::move(tally);
      line["audioFollowWeights"] = weightsJson(state.audioFollowWeights(step.at));
    }
    output += writeJson(line, JsonLayout::compact) + "\n";
  }
  return output;
}

int simulateCommand(const Arguments& args) {
  const CommandWords command{"vorlantic switcher simulate",
                             "Usage: vorlantic switcher simulate SCRIPT.json\n"
                             "Run \"vorlantic switcher simulate --help\" for the script format.\n",
                             kSimulateHelp};
  std::string path;
  CLI::App app;
  CLI::Option* given = app.add_option("SCRIPT.json", path);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which script?");
  if (const std::optional<std::string> refusal = irregularFileRefusal(path)) {
    print(stderr, *refusal + "\n");
    return 1;
  }
  std::optional<std::string> bytes;
  try {
    bytes = readWholeFile(path, "SwitcherScript", "switcher script");
  } catch (const Error&) {
  }
  if (!bytes) {
    print(stderr, "The file " + path + " could not be read.\n");
    return 1;
  }
  std::string output;
  try {
    output = simulate(decodeJson<Script>(std::string_view(*bytes)));
  } catch (const DecodingError& error) {
    print(stderr, "The script " + path + " could not be read: " + error.description() + "\n");
    return 1;
  }
  print(stdout, output);
  return 0;
}

}  // namespace

SwitcherRuntimeState switcherScriptState(std::string_view scriptJson,
                                         const SwitcherSettings& settings, MediaTimestamp at) {
  Script script = decodeJson<Script>(scriptJson);
  if (!parseJson(scriptJson).contains("settings")) script.settings = settings;
  SwitcherRuntimeState state;
  state.previewInputID = script.settings.previewInputID;
  state.programInputID = script.settings.programInputID;
  std::uint64_t transitions = 0;
  for (const ScriptStep& step : script.steps) {
    if (step.at > at) break;
    if (const auto* send = std::get_if<ScriptStep::Send>(&step.action)) {
      SwitcherRuntimeState next = state;
      try {
        next.send(send->command, script.settings.defaultFadeDuration, script.settings.dipDuration,
                  step.at, countedID(transitions + 1));
        if (next.transition && (!state.transition || state.transition->id != next.transition->id))
          ++transitions;
        state = std::move(next);
      } catch (const SwitcherCommandError&) {
      }
    } else if (const auto* letGo = std::get_if<ScriptStep::LetGo>(&step.action)) {
      state.letGo(letGo->inputID, letGo->fromPreview, letGo->fromProgram);
    } else {
      state.advance(step.at);
    }
  }
  return state;
}

std::string_view switcherCommandsUsage() { return "vorlantic switcher simulate SCRIPT.json\n"; }

int switcherCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(switcherCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"simulate", simulateCommand}};
  return runSubcommand({"vorlantic switcher", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

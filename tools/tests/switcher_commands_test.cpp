// `vorlantic switcher simulate` run as a separate program, as an operator runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* A = "0000000A-0000-4000-8000-00000000000A";
constexpr const char* B = "0000000B-0000-4000-8000-00000000000B";
constexpr const char* C = "0000000C-0000-4000-8000-00000000000C";

using tool_testing::Outcome;
using tool_testing::runProgram;

class SwitcherSimulate : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-switcher"};
  const fs::path root = folder.path();

  Outcome run(const std::vector<std::string>& arguments) {
    return runProgram(testsupport::builtProgram(), arguments);
  }

  Outcome simulate(const std::string& script) {
    const fs::path path = root / "script.json";
    std::ofstream(path, std::ios::binary) << script;
    return run({"switcher", "simulate", path.string()});
  }

  static std::vector<Json> lines(const std::string& out) {
    std::vector<Json> parsed;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) parsed.push_back(Json::parse(line));
    return parsed;
  }
};

TEST_F(SwitcherSimulate, ARunningOrderOfTimedCommands) {
  const std::string script = std::string(R"({
    "settings": {"previewInputID": ")") +
                             B + R"(", "programInputID": ")" + A + R"(",
                 "defaultFadeDuration": {"milliseconds": 1000}},
    "steps": [
      {"at": 0, "send": {"fade": {}}},
      {"at": 250000000, "advance": {}},
      {"at": 300000000, "send": {"selectPreview": {"_0": ")" +
                             C + R"("}}},
      {"at": 300000000, "send": {"dip": {"duration": {"milliseconds": 0}}}},
      {"at": 500000000, "send": {"cut": {}}},
      {"at": 600000000, "send": {"moveTBar": {"_0": 0.5}}},
      {"at": 700000000, "letGo": {"inputID": ")" +
                             C + R"(", "fromProgram": true}},
      {"at": 800000000, "send": {"toggleFadeToBlack": {}}}
    ]})";
  const Outcome result = simulate(script);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Json> out = lines(result.out);
  ASSERT_EQ(out.size(), 8u) << result.out;

  const std::string first = "00000000-0000-0000-0000-000000000001";
  EXPECT_EQ(out[0], Json::parse(std::string(R"({"step": 0, "at": 0,
    "state": {"previewInputID": ")") +
                                B + R"(", "programInputID": ")" + A + R"(",
      "transition": {"id": ")" + first +
                                R"(", "targetInputID": ")" + B + R"(",
        "returnPreviewInputID": ")" +
                                A + R"(", "usesOutgoingSnapshot": false,
        "outgoingAudioWeights": {")" +
                                A + R"(": 1.0},
        "pacing": {"automatic": {"startedAt": 0, "duration": 1000000000}},
        "style": "crossfade", "button": "fade"},
      "isFadedToBlack": false},
    "tally": {")" + A + R"(": {"isPreview": false, "isProgram": true},
              ")" + B + R"(": {"isPreview": true, "isProgram": true},
              ")" + C + R"(": {"isPreview": false, "isProgram": false}},
    "audioFollowWeights": {")" + A +
                                R"(": 1.0}})"));

  EXPECT_EQ(out[1]["audioFollowWeights"],
            Json::parse(std::string("{\"") + A + "\": 0.75, \"" + B + "\": 0.25}"));
  EXPECT_EQ(out[2]["state"]["previewInputID"], C);
  EXPECT_EQ(out[3], Json::parse(R"({"step": 3, "at": 300000000,
    "refused": "Fade duration must be positive; received 0 ms."})"));
  // The cut takes the new Preview; the old Program returns to Preview.
  EXPECT_EQ(out[4]["state"]["programInputID"], C);
  EXPECT_EQ(out[4]["state"]["previewInputID"], A);
  EXPECT_FALSE(out[4]["state"].contains("transition"));
  // A held T-bar is the second transition of the run.
  EXPECT_EQ(out[5]["state"]["transition"]["id"], "00000000-0000-0000-0000-000000000002");
  EXPECT_EQ(out[5]["state"]["transition"]["pacing"],
            Json::parse(R"({"manual": {"progress": 0.5}})"));
  // Letting go of the outgoing Program input abandons the held mix.
  EXPECT_FALSE(out[6]["state"].contains("programInputID"));
  EXPECT_FALSE(out[6]["state"].contains("transition"));
  EXPECT_EQ(out[6]["audioFollowWeights"], Json::object());
  EXPECT_EQ(out[7]["state"]["blackout"], Json::parse(R"({"startedAt": 800000000,
    "duration": 1000000000, "startLevel": 1.0, "targetLevel": 0.0})"));
  EXPECT_EQ(out[7]["state"]["isFadedToBlack"], true);

  // The same script gives the same output.
  EXPECT_EQ(simulate(script).out, result.out);
}

TEST_F(SwitcherSimulate, RefusesScriptsItCannotRead) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"{", "it is not readable JSON."},
      {R"({"steps": [{"at": -1, "advance": {}}]})", "steps.[0].at could not be read."},
      {R"({"steps": [{"at": 0}]})", "steps.[0] holds the wrong kind of value."},
      {R"({"steps": [{"at": 0, "send": {"jump": {}}}]})",
       "steps.[0].send holds the wrong kind of value."},
      {R"({"steps": [{"at": 0, "send": {"moveTBar": {}}}]})",
       "_0 is missing at steps.[0].send.moveTBar."},
      {R"({})", "steps is missing"},
  };
  for (const Case& c : cases) {
    const Outcome result = simulate(c.script);
    EXPECT_EQ(result.status, 1) << c.script;
    EXPECT_THAT(result.err, HasSubstr("could not be read: ")) << c.script;
    EXPECT_THAT(result.err, HasSubstr(c.error)) << c.script;
    EXPECT_EQ(result.out, "") << c.script;
  }
  const Outcome missing = run({"switcher", "simulate", (root / "none.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("none.json could not be read."));
}

TEST_F(SwitcherSimulate, HelpDocumentsTheScriptAndWrongArgumentsPrintTheUsage) {
  const Outcome help = run({"switcher", "simulate", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("\"letGo\": {\"inputID\": ID"));
  EXPECT_THAT(help.out, HasSubstr("{\"moveTBar\": {\"_0\": POSITION}}"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"switcher"}, {"switcher", "simulate"}, {"switcher", "rehearse"}}) {
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 64);
    EXPECT_THAT(result.err, HasSubstr("Usage: vorlantic switcher simulate SCRIPT.json"));
  }
  EXPECT_THAT(run({"--help"}).out, HasSubstr("vorlantic switcher simulate SCRIPT.json\n"));
}

}  // namespace
}  // namespace vorlantic

// `vorlantic audio …` run as a separate program.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/audio/audio_output_settings.h"
#include "model/coding/coding.h"

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using tool_testing::Outcome;
using tool_testing::runProgram;

class AudioCommand : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-audio-tool"};
  const fs::path root = folder.path();

  Outcome run(const std::vector<std::string>& arguments) {
    // The profile lives in this test's own configuration folder.
    return runProgram(
        testsupport::builtProgram(), arguments,
        {.workingFolder = {}, .environment = {"XDG_CONFIG_HOME=" + (root / "config").string()}});
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = root / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(AudioCommand, ProfileStartsAtFirstLaunchAndStoresWhatIsSet) {
  Outcome first = run({"audio", "profile"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(decodeJson<AudioOutputSettings>(std::string_view(first.out)),
            AudioOutputSettings::firstLaunch());

  AudioOutputSettings chosen = AudioOutputSettings::default_();
  chosen.device = {AudioOutputDeviceMode::specificDevice, std::string("vorlantic-test-quad")};
  chosen.routes[1].channelPair = StereoChannelPair{3};
  const fs::path file = write("profile.json", encodeJson(chosen));
  Outcome set = run({"audio", "profile", "--set", file.string()});
  ASSERT_EQ(set.status, 0) << set.err;
  Outcome again = run({"audio", "profile"});
  EXPECT_EQ(decodeJson<AudioOutputSettings>(std::string_view(again.out)), chosen);

  // A file that is not a profile changes nothing.
  for (const std::string& bytes :
       {std::string("{\"device\": {\"mode\": \"systemDefault\"}}"), std::string("not json")}) {
    Outcome refused = run({"audio", "profile", "--set", write("bad.json", bytes).string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(refused.err.empty());
    EXPECT_EQ(decodeJson<AudioOutputSettings>(std::string_view(run({"audio", "profile"}).out)),
              chosen);
  }
  EXPECT_EQ(run({"audio", "profile", "--set", (root / "absent.json").string()}).status, 1);
}

TEST_F(AudioCommand, WrongArgumentsPrintTheUsage) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"audio"},
                                               {"audio", "speakers"},
                                               {"audio", "devices", "--all"},
                                               {"audio", "profile", "--set"},
                                               {"audio", "outputs"},
                                               {"audio", "outputs", "a.json", "b.json"},
                                               {"audio", "outputs", "--all"},
                                               {"audio", "test-tone", "--mix"},
                                               {"audio", "test-tone", "--mix", "busZ"},
                                               {"audio", "test-tone", "--seconds", "0"},
                                               {"audio", "test-tone", "--seconds", "1.5"},
                                               {"audio", "test-tone", "--loud"}}) {
    Outcome result = run(args);
    EXPECT_EQ(result.status, 64);
    EXPECT_NE(result.err.find("Usage: vorlantic audio "), std::string::npos) << result.err;
  }
}

TEST_F(AudioCommand, PipeWireDevicesAreListedAsTheSetupWindowDoes) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  Outcome outputs = run({"audio", "devices"});
  ASSERT_EQ(outputs.status, 0) << outputs.err;
  const Json list = Json::parse(outputs.out);
  EXPECT_EQ(list, Json::parse(R"([
    {"uid": "vorlantic-test-quad", "name": "Test Quad Sink", "channels": 4,
     "sampleRate": 48000, "bufferFrames": 512, "isDefault": false},
    {"uid": "vorlantic-test-stereo", "name": "Test Stereo Sink", "channels": 2,
     "sampleRate": 48000, "bufferFrames": 512, "isDefault": true}])"));

  Outcome inputs = run({"audio", "devices", "--input"});
  ASSERT_EQ(inputs.status, 0) << inputs.err;
  const Json sources = Json::parse(inputs.out);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]["uid"], "vorlantic-test-source");
  EXPECT_EQ(sources[0]["channels"], 2);
}

TEST_F(AudioCommand, PipeWireTestTonePlaysOnTheProfilesRouting) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.routes[1].channelPair = StereoChannelPair{3};
  settings.routes[1].device =
      AudioOutputDeviceSelection{AudioOutputDeviceMode::specificDevice, "vorlantic-test-quad"};
  ASSERT_EQ(run({"audio", "profile", "--set", write("profile.json", encodeJson(settings)).string()})
                .status,
            0);
  Outcome tone = run({"audio", "test-tone", "--mix", "busA", "--seconds", "1"});
  EXPECT_EQ(tone.status, 0) << tone.err;
  EXPECT_NE(tone.err.find("Audio: Running · Test Stereo Sink: Master 1–2 · Test Quad Sink: Bus A "
                          "3–4 · 2400 frame playout\n"),
            std::string::npos)
      << tone.err;
  EXPECT_NE(tone.err.find("INFO Audio output: Test Quad Sink, Bus A 3–4\n"), std::string::npos)
      << tone.err;
  EXPECT_NE(tone.err.find("Audio: Stopped\n"), std::string::npos) << tone.err;
}

TEST_F(AudioCommand, OutputsWithoutRoutingListNothingAtTheShowsRate) {
  Outcome made = run({"show", "new"});
  ASSERT_EQ(made.status, 0) << made.err;
  Json show = Json::parse(made.out);
  show["show"]["audio"]["sampleRate"]["hertz"] = 44100;
  const fs::path file = write("show.json", show.dump());
  Outcome outputs = run({"audio", "outputs", file.string()});
  ASSERT_EQ(outputs.status, 0) << outputs.err;
  // A computer without a stored profile plays no mix on a device.
  EXPECT_EQ(Json::parse(outputs.out),
            Json::parse(R"({"sampleRate": 44100, "devices": [], "lineUp": null})"));

  Outcome missing = run({"audio", "outputs", (root / "absent.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("absent.json"), std::string::npos) << missing.err;
  EXPECT_TRUE(missing.out.empty());

  Outcome help = run({"audio", "outputs", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vorlantic audio outputs SHOW\n", 0), 0u) << help.out;
  EXPECT_NE(run({"--help"}).out.find("vorlantic audio outputs SHOW"), std::string::npos);
}

TEST_F(AudioCommand, PipeWireOutputsShowThePlannedDevicesAndTheirLineUp) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  AudioOutputSettings routing = AudioOutputSettings::default_();
  routing.device = {AudioOutputDeviceMode::specificDevice, std::string("vorlantic-test-stereo")};
  routing.routes[1].channelPair = StereoChannelPair{3};
  routing.routes[1].device =
      AudioOutputDeviceSelection{AudioOutputDeviceMode::specificDevice, "vorlantic-test-quad"};
  routing.routes[2].channelPair = StereoChannelPair{1};
  routing.routes[2].device =
      AudioOutputDeviceSelection{AudioOutputDeviceMode::specificDevice, "vorlantic-test-gone"};
  ASSERT_EQ(run({"audio", "profile", "--set", write("profile.json", encodeJson(routing)).string()})
                .status,
            0);
  Outcome made = run({"show", "new"});
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path file = write("show.json", made.out);

  Outcome outputs = run({"audio", "outputs", file.string()});
  ASSERT_EQ(outputs.status, 0) << outputs.err;
  Json result = Json::parse(outputs.out);
  EXPECT_EQ(result["sampleRate"], 48000);
  EXPECT_EQ(result["devices"], Json::parse(R"([
    {"name": "Test Stereo Sink", "isPresent": true, "routing": "Master 1–2", "isOpen": true,
     "error": null},
    {"name": "Test Quad Sink", "isPresent": true, "routing": "Bus A 3–4", "isOpen": true,
     "error": null},
    {"name": "the selected output device", "isPresent": false, "routing": "Bus B 1–2",
     "isOpen": false, "error": null}])"));
  const std::string lineUp = result["lineUp"];
  EXPECT_EQ(lineUp.rfind("Test Stereo Sink +", 0), 0u) << lineUp;
  EXPECT_NE(lineUp.find(" ms, Test Quad Sink +"), std::string::npos) << lineUp;
}

}  // namespace
}  // namespace vorlantic

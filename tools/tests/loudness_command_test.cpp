// `vorlantic loudness …` run as a separate program, on files FFmpeg makes for the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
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

using tool_testing::Outcome;
using tool_testing::runProgram;

class LoudnessCommand : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-loudness"};
  const fs::path root = folder.path();

  fs::path make(const std::string& name, const std::string& arguments) {
    const fs::path file = root / name;
    const std::string command =
        "ffmpeg -nostdin -v error -y " + arguments + " '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
  }

  Outcome run(const std::vector<std::string>& arguments) {
    return runProgram(testsupport::builtProgram(), arguments);
  }

  static std::string tone(double amplitude, double seconds) {
    const std::string wave = std::to_string(amplitude) + "*sin(2*PI*997*t)";
    return "-f lavfi -i 'aevalsrc=" + wave + "|" + wave + ":s=48000:d=" + std::to_string(seconds) +
           "' -c:a pcm_f32le";
  }
};

TEST_F(LoudnessCommand, PrintsTheMeasurementAndTheGain) {
  // About -20 LUFS with a true peak of about -20 dBTP.
  const fs::path file = make("tone.wav", tone(0.1, 3));
  const Outcome plain = run({"loudness", file.string()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Json json = Json::parse(plain.out);
  EXPECT_NEAR(json.at("integratedLUFS").get<double>(), -20, 0.05);
  EXPECT_NEAR(json.at("truePeakDBTP").get<double>(), -20, 0.05);
  EXPECT_NEAR(json.at("gainDecibels").get<double>(), 4, 0.05);
  EXPECT_EQ(json.at("isPeakLimited"), false);
  // Rounded to hundredths.
  const double lufs = json.at("integratedLUFS").get<double>();
  EXPECT_DOUBLE_EQ(lufs, std::round(lufs * 100) / 100);

  // A quiet tone with short clicks near full scale: the ceiling holds the gain below
  // what the target asks for.
  const std::string clicked = "0.05*sin(2*PI*997*t)+0.9*lt(mod(t\\,0.5)\\,0.00004)";
  const fs::path peaky = make("clicks.wav", "-f lavfi -i 'aevalsrc=" + clicked + "|" + clicked +
                                                ":s=48000:d=3' -c:a pcm_f32le");
  const Outcome loud = run({"loudness", peaky.string(), "--target", "-9"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  const Json limited = Json::parse(loud.out);
  EXPECT_EQ(limited.at("isPeakLimited"), true);
  EXPECT_NEAR(limited.at("gainDecibels").get<double>(),
              -1 - limited.at("truePeakDBTP").get<double>(), 0.02);
  EXPECT_LT(limited.at("gainDecibels").get<double>(),
            -9 - limited.at("integratedLUFS").get<double>() - 1);
}

TEST_F(LoudnessCommand, SilenceHasNoValues) {
  const Outcome result =
      run({"loudness", make("silence.wav", tone(0, 2)).string(), "--target", "-23"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Json::parse(result.out), (Json{{"integratedLUFS", nullptr},
                                           {"truePeakDBTP", nullptr},
                                           {"gainDecibels", 0.0},
                                           {"isPeakLimited", false}}));
}

TEST_F(LoudnessCommand, FilesWithoutSoundAreErrors) {
  const fs::path video =
      make("video.mkv", "-f lavfi -i testsrc=duration=1:size=64x64:rate=10 -c:v mpeg4");
  const Outcome silent = run({"loudness", video.string()});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "The file " + video.string() + " has no sound to measure.\n");
  EXPECT_EQ(silent.out, "");

  const fs::path missing = root / "missing.wav";
  const Outcome unreadable = run({"loudness", missing.string()});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "The file " + missing.string() + " could not be read.\n");
}

TEST_F(LoudnessCommand, WrongArgumentsPrintTheUsage) {
  const fs::path file = make("tone.wav", tone(0.1, 1));
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {file.string(), "--target"}, {file.string(), "extra"}, {file.string(), "--loud"}}) {
    const Outcome result = run([&] {
      std::vector<std::string> all{"loudness"};
      all.insert(all.end(), arguments.begin(), arguments.end());
      return all;
    }());
    EXPECT_EQ(result.status, 64);
    EXPECT_THAT(result.err, HasSubstr("Usage: vorlantic loudness FILE [--target LUFS]"));
  }
  const Outcome notANumber = run({"loudness", file.string(), "--target", "loud"});
  EXPECT_EQ(notANumber.status, 64);
  EXPECT_THAT(notANumber.err, HasSubstr("\"loud\" is not a loudness in LUFS"));
  // The targets a media input may have, and no others.
  for (const char* target : {"1000", "0", "-8.9", "-30.1", "-1e9"}) {
    SCOPED_TRACE(target);
    const Outcome outside = run({"loudness", file.string(), "--target", target});
    EXPECT_EQ(outside.status, 64);
    EXPECT_EQ(outside.out, "");
    EXPECT_EQ(outside.err, "vorlantic loudness: the target " + std::string(target) +
                               " LUFS is outside -30 to -9 LUFS.\n");
  }
  for (const char* target : {"-30", "-9"})
    EXPECT_EQ(run({"loudness", file.string(), "--target", target}).status, 0) << target;
  EXPECT_THAT(run({"--help"}).out, HasSubstr("vorlantic loudness FILE [--target LUFS]\n"));
}

}  // namespace
}  // namespace vorlantic

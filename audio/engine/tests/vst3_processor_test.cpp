#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/engine/live/live_vst3_effects_control.h"
#include "audio/engine/vst3/host/vst3_parameter_changes.h"
#include "audio/engine/vst3/vorlantic_vst3_processor.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace vst3_processor_test {

using Code = VorlanticVST3ProcessorErrorCode;

std::string bundle(const char* name) {
  return (testsupport::testVST3Plugins() / (std::string(name) + ".vst3")).string();
}
std::string classID(int number) {
  char text[33];
  std::snprintf(text, sizeof text, "565453540000000000000000000000%02X", number);
  return text;
}
const std::string gainBundle = bundle("VorlanticTestGain");
const std::string latencyBundle = bundle("VorlanticTestLatency");
const std::string throwBundle = bundle("VorlanticTestThrow");
const std::string stateBundle = bundle("VorlanticTestState");

Data text(const std::string& value) { return Data(value.begin(), value.end()); }
Data doubleBytes(double value) {
  Data bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}
Data uint32Bytes(std::uint32_t value) {
  Data bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::shared_ptr<VorlanticVST3Processor> make(const std::string& module, int number,
                                             std::optional<Data> component = std::nullopt,
                                             std::optional<Data> controller = std::nullopt,
                                             std::uint64_t maximumFrames = 512) {
  return VorlanticVST3Processor::create(module, classID(number), 48000, maximumFrames, component,
                                        controller);
}

Code failureOf(const std::function<void()>& call, std::string* description = nullptr) {
  try {
    call();
  } catch (const VorlanticVST3ProcessorError& error) {
    if (description) *description = error.description();
    return error.code();
  }
  ADD_FAILURE() << "no error";
  return Code::invalidConfiguration;
}

TEST(VorlanticVST3Processor, TestGainAppliesItsSavedLevelAndTheEditorsEdits) {
  auto gain = make(gainBundle, 1, doubleBytes(6.0));
  EXPECT_EQ(gain->latencySampleCount(), 0u);
  EXPECT_FALSE(gain->isMonoMainBus());
  std::vector<float> left(256, 0.5f), right(256, -0.25f);
  ASSERT_EQ(gain->processLeft(left.data(), right.data(), 256, 0), VorlanticVST3Outcome::succeeded);
  const float six = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
  EXPECT_FLOAT_EQ(left[255], 0.5f * six);
  EXPECT_FLOAT_EQ(right[0], -0.25f * six);

  // v = 0.25 is −12 dB, reaching the plug-in with the next block.
  ASSERT_NE(gain->componentHandler(), nullptr);
  EXPECT_EQ(gain->componentHandler()->performEdit(0, 0.25), vst3::kResultOk);
  std::fill(left.begin(), left.end(), 1.0f);
  ASSERT_EQ(gain->processLeft(left.data(), right.data(), 256, 256),
            VorlanticVST3Outcome::succeeded);
  EXPECT_NEAR(left[0], std::pow(10.0, -12.0 / 20.0), 1e-6);

  const VorlanticVST3State state = gain->captureStateWithError();
  EXPECT_EQ(state.componentState(), doubleBytes(-12.0));
  // The controller learnt the saved level, not the edit, which went to the component.
  EXPECT_EQ(state.controllerState(), doubleBytes((6.0 + 24.0) / 48.0));
}

TEST(VorlanticVST3Processor, AMonoEffectGetsTheDownmixAndFeedsBothChannels) {
  auto mono = make(gainBundle, 2);
  EXPECT_TRUE(mono->isMonoMainBus());
  EXPECT_EQ(mono->editController(), nullptr);
  std::vector<float> left(64, 1.0f), right(64, 3.0f);
  ASSERT_EQ(mono->processLeft(left.data(), right.data(), 64, 0), VorlanticVST3Outcome::succeeded);
  EXPECT_EQ(left, std::vector<float>(64, 2.0f));
  EXPECT_EQ(right, std::vector<float>(64, 2.0f));
  const VorlanticVST3State state = mono->captureStateWithError();
  EXPECT_EQ(state.controllerState(), std::nullopt);
  EXPECT_EQ(failureOf([&] { mono->makeEditorSession("Test Mono", std::nullopt); }),
            Code::editorUnavailable);
}

TEST(VorlanticVST3Processor, BlocksItCannotTakeLeaveTheAudioAsItWas) {
  auto gain = make(gainBundle, 1, doubleBytes(-24.0), std::nullopt, 128);
  std::vector<float> left(256, 1.0f), right(256, 1.0f);
  const struct {
    const char* name;
    float* left;
    float* right;
    std::uint64_t frames;
  } cases[] = {
      {"no frames", left.data(), right.data(), 0},
      {"no left", nullptr, right.data(), 64},
      {"no right", left.data(), nullptr, 64},
      {"more than the maximum", left.data(), right.data(), 129},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(gain->processLeft(entry.left, entry.right, entry.frames, 0),
              VorlanticVST3Outcome::failed)
        << entry.name;
    EXPECT_EQ(left, std::vector<float>(256, 1.0f)) << entry.name;
    EXPECT_EQ(right, std::vector<float>(256, 1.0f)) << entry.name;
  }
}

TEST(VorlanticVST3Processor, CreationFailuresGiveTheirCodeAndSentence) {
  const struct {
    const char* name;
    std::string module;
    std::string classIdentifier;
    double rate;
    std::uint64_t frames;
    std::optional<Data> state;
    Code code;
    const char* sentence;
  } cases[] = {
      {"empty path",
       "",
       classID(1),
       48000,
       512,
       {},
       Code::invalidConfiguration,
       "The VST3 processing configuration is invalid."},
      {"31 characters",
       gainBundle,
       classID(1).substr(1),
       48000,
       512,
       {},
       Code::invalidConfiguration,
       "The VST3 processing configuration is invalid."},
      {"no frames",
       gainBundle,
       classID(1),
       48000,
       0,
       {},
       Code::invalidConfiguration,
       "The VST3 processing configuration is invalid."},
      {"too many frames",
       gainBundle,
       classID(1),
       48000,
       2147483648u,
       {},
       Code::invalidConfiguration,
       "The VST3 processing configuration is invalid."},
      {"rate 0",
       gainBundle,
       classID(1),
       0,
       512,
       {},
       Code::invalidConfiguration,
       "The VST3 processing configuration is invalid."},
      {"no module",
       "/nonexistent/None.vst3",
       classID(1),
       48000,
       512,
       {},
       Code::moduleUnavailable,
       "The VST3 module could not be loaded for processing."},
      {"unknown class",
       gainBundle,
       classID(0x42),
       48000,
       512,
       {},
       Code::classUnavailable,
       "The requested VST3 audio-effect class was not found."},
      {"controller class",
       gainBundle,
       classID(3),
       48000,
       512,
       {},
       Code::classUnavailable,
       "The requested VST3 audio-effect class was not found."},
      // "0G" is not hexadecimal and reads as 0, so the bytes name no class.
      {"not hexadecimal",
       gainBundle,
       "5654535400000000000000000000000G",
       48000,
       512,
       {},
       Code::classUnavailable,
       "The requested VST3 audio-effect class was not found."},
      {"refused state", stateBundle, classID(9), 48000, 512, text("REFUSE-ME"), Code::stateRefused,
       "The VST3 effect rejected its saved parameters."},
      {"gain state of the wrong length", gainBundle, classID(1), 48000, 512, Data{1, 2, 3},
       Code::stateRefused, "The VST3 effect rejected its saved parameters."},
  };
  for (const auto& entry : cases) {
    std::string sentence;
    EXPECT_EQ(failureOf(
                  [&] {
                    VorlanticVST3Processor::create(entry.module, entry.classIdentifier, entry.rate,
                                                   entry.frames, entry.state, std::nullopt);
                  },
                  &sentence),
              entry.code)
        << entry.name;
    EXPECT_EQ(sentence, entry.sentence) << entry.name;
  }
}

TEST(VorlanticVST3Processor, AModuleThatDoesNotLoadGivesTheLoadersReason) {
  testsupport::TemporaryFolder folder("vst3-broken");
  const auto executable = folder.path() / "Broken.vst3" / "Contents" / "x86_64-linux";
  std::filesystem::create_directories(executable);
  std::ofstream(executable / "Broken.so") << "not an ELF object";
  try {
    make((folder.path() / "Broken.vst3").string(), 1);
    FAIL() << "created";
  } catch (const VorlanticVST3ProcessorError& error) {
    EXPECT_EQ(error.code(), Code::moduleUnavailable);
    EXPECT_NE(error.failureReason().find("Broken.so"), std::string::npos) << error.failureReason();
  }
}

TEST(VorlanticVST3Processor, CreationOffTheMainThreadIsRefused) {
  auto code =
      std::async(std::launch::async, [] { return failureOf([] { make(gainBundle, 1); }); }).get();
  EXPECT_EQ(code, Code::notOnMainThread);
}

TEST(VorlanticVST3Processor, LatencyIsReportedAndTheDelayIsExact) {
  auto latency = make(latencyBundle, 4, uint32Bytes(64));
  auto hidden = make(latencyBundle, 5, uint32Bytes(64));
  EXPECT_EQ(make(latencyBundle, 4)->latencySampleCount(), 4800u);
  EXPECT_EQ(latency->latencySampleCount(), 64u);
  EXPECT_EQ(hidden->latencySampleCount(), 0u);
  for (auto* effect : {latency.get(), hidden.get()}) {
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    left[0] = 1.0f;
    right[10] = -1.0f;
    ASSERT_EQ(effect->processLeft(left.data(), right.data(), 128, 0),
              VorlanticVST3Outcome::succeeded);
    for (std::size_t i = 0; i < 128; ++i) {
      EXPECT_EQ(left[i], i == 64 ? 1.0f : 0.0f) << i;
      EXPECT_EQ(right[i], i == 74 ? -1.0f : 0.0f) << i;
    }
  }
}

TEST(VorlanticVST3Processor, AThrowingProcessIsContainedAndLeavesTheAudio) {
  auto thrower = make(throwBundle, 6);
  std::vector<float> left(64, 0.5f), right(64, 0.25f);
  EXPECT_EQ(thrower->processLeft(left.data(), right.data(), 64, 0), VorlanticVST3Outcome::threw);
  EXPECT_EQ(left, std::vector<float>(64, 0.5f));
  EXPECT_EQ(right, std::vector<float>(64, 0.25f));
  EXPECT_EQ(thrower->resetProcessing(), VorlanticVST3Outcome::succeeded);
}

TEST(VorlanticVST3Processor, APluginThatThrowsWhileShuttingDownIsAbandoned) {
  const std::uint64_t before = VorlanticVST3Processor::abandonedPluginCount();
  auto teardown = make(throwBundle, 7);
  std::vector<float> left(32, 0.5f), right(32, 0.5f);
  EXPECT_EQ(teardown->processLeft(left.data(), right.data(), 32, 0),
            VorlanticVST3Outcome::succeeded);
  teardown.reset();
  EXPECT_EQ(VorlanticVST3Processor::abandonedPluginCount(), before + 1);
}

TEST(VorlanticVST3Processor, StatesAreEchoedCapturedAndRefused) {
  auto fresh = make(stateBundle, 9);
  VorlanticVST3State defaults = fresh->captureStateWithError();
  EXPECT_EQ(defaults.componentState(), text("TEST-STATE-1"));
  EXPECT_EQ(defaults.controllerState(), text("TEST-CONTROLLER-1"));

  // Empty data is still given to the plug-in; none is not.
  auto empty = make(stateBundle, 9, Data{}, text("C"));
  EXPECT_EQ(empty->captureStateWithError().componentState(), Data{});
  EXPECT_EQ(empty->captureStateWithError().controllerState(), text("C"));

  std::string sentence;
  EXPECT_EQ(failureOf([&] { fresh->loadComponentState(text("REFUSE"), std::nullopt); }, &sentence),
            Code::stateRefused);
  EXPECT_EQ(sentence, "The VST3 effect refused the preset's settings.");
  fresh->loadComponentState(text("PRESET"), text("PRESET-CONTROLLER"));
  EXPECT_EQ(fresh->captureStateSnapshot(),
            (VST3EffectStateSnapshot{text("PRESET"), text("PRESET-CONTROLLER")}));

  fresh->loadComponentState(text("NOCAPTURE"), std::nullopt);
  EXPECT_EQ(failureOf([&] { fresh->captureStateWithError(); }, &sentence),
            Code::stateCaptureFailed);
  EXPECT_EQ(sentence, "The VST3 component state could not be captured.");

  auto off =
      std::async(std::launch::async, [&] {
        return failureOf([&] { fresh->loadComponentState(text("X"), std::nullopt); }, &sentence);
      }).get();
  EXPECT_EQ(off, Code::stateRefused);
  EXPECT_EQ(sentence, "The VST3 effect cannot take new settings now.");
}

// A capture writes into the room readied before it, whatever the state came to since: the
// same bytes as without, never the room's zeros, and the room is used once.
TEST(VorlanticVST3Processor, ACaptureIntoReadiedRoomGivesTheStateAsWritten) {
  const auto bytes = [](std::size_t size, char fill) {
    Data data(size, static_cast<std::uint8_t>(fill));
    data.front() = 'S';  // not "REFUSE" or "NOCAPTURE"
    data.back() = 'E';
    return data;
  };
  const Data megabyte = bytes(1 << 20, 'm');
  const Data controller = bytes(300 * 1024, 'c');
  struct Case {
    const char* name;
    std::optional<Data> loadedAfterReserve;  // a state the plug-in took after the room was made
    bool reserveAgain;
  };
  const Case cases[] = {
      {"as big as before", std::nullopt, false},
      {"grown past its room", bytes(3 << 20, 'g'), false},
      {"shrunk far below it", text("SMALL"), false},
      {"room readied twice", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto processor = make(stateBundle, 9, megabyte, controller);
    processor->reserveStateCapture();
    if (c.reserveAgain) processor->reserveStateCapture();
    if (c.loadedAfterReserve) processor->loadComponentState(c.loadedAfterReserve, controller);
    const Data expected = c.loadedAfterReserve.value_or(megabyte);
    EXPECT_EQ(processor->captureStateSnapshot(), (VST3EffectStateSnapshot{expected, controller}));
    // The room went with the first capture; the next grows its own.
    EXPECT_EQ(processor->captureStateSnapshot(), (VST3EffectStateSnapshot{expected, controller}));
  }
  // An effect without controller, and a state too small to be worth a room.
  auto mono = make(gainBundle, 2);
  mono->reserveStateCapture();
  EXPECT_EQ(mono->captureStateSnapshot().controllerState, std::nullopt);
}

TEST(VorlanticVST3Processor, ProcessingAndEditsAllocateNothing) {
  auto gain = make(gainBundle, 1);
  auto mono = make(gainBundle, 2);
  std::vector<float> left(512, 0.1f), right(512, 0.2f);
  gain->processLeft(left.data(), right.data(), 512, 0);
  AllocationCounter counter;
  for (int block = 0; block < 100; ++block) {
    gain->componentHandler()->performEdit(0, 0.01 * block);
    gain->componentHandler()->performEdit(0, 0.02 * block);
    gain->processLeft(left.data(), right.data(), 512, block * 512);
    mono->processLeft(left.data(), right.data(), 512, block * 512);
  }
  EXPECT_EQ(counter.allocations(), 0u);
}

TEST(VorlanticComponentHandler, TheRingHoldsOneEditFewerThanItsSlots) {
  const struct {
    int parameters;
    std::uint64_t capacity;
  } cases[] = {{0, 64}, {8, 64}, {9, 72}, {100, 800}};
  for (const auto& entry : cases) {
    auto* handler = new VorlanticComponentHandler(entry.parameters);
    EXPECT_EQ(handler->capacity(), entry.capacity) << entry.parameters;
    for (std::uint64_t i = 0; i + 1 < entry.capacity; ++i)
      ASSERT_EQ(handler->performEdit(0, 0.5), vst3::kResultOk) << entry.parameters << " " << i;
    EXPECT_EQ(handler->performEdit(0, 0.5), vst3::kResultFalse) << entry.parameters;
    EXPECT_EQ(handler->refusedEditCount(), 1u) << entry.parameters;
    handler->release();
  }
}

TEST(VorlanticComponentHandler, EditsReachTheBlockAsPointsAtOffsetZeroInOrder) {
  auto* handler = new VorlanticComponentHandler(2);
  vst3::VST3ParameterChanges changes(2, static_cast<vst3::int32>(handler->capacity()));
  handler->performEdit(1, 0.1);
  handler->performEdit(0, 0.9);
  handler->performEdit(1, 0.2);
  handler->performEdit(1, 0.3);
  EXPECT_NO_ALLOCATION(handler->transferChangesTo(changes));
  ASSERT_EQ(changes.getParameterCount(), 2);
  vst3::IParamValueQueue* first = changes.getParameterData(0);
  EXPECT_EQ(first->getParameterId(), 1u);
  ASSERT_EQ(first->getPointCount(), 3);
  for (int i = 0; i < 3; ++i) {
    vst3::int32 offset = -1;
    vst3::ParamValue value = 0;
    ASSERT_EQ(first->getPoint(i, offset, value), vst3::kResultOk);
    EXPECT_EQ(offset, 0);
    EXPECT_DOUBLE_EQ(value, 0.1 * (i + 1));
  }
  EXPECT_EQ(changes.getParameterData(1)->getPointCount(), 1);
  // The next block starts empty.
  handler->transferChangesTo(changes);
  EXPECT_EQ(changes.getParameterCount(), 0);
  handler->release();
}

// After a module has loaded, the process still ends with its own status, and the
// module's global teardown is skipped.
TEST(VorlanticVST3Processor, AProcessThatLoadedAModuleExitsWithItsOwnStatus) {
  testsupport::TemporaryFolder folder("vst3-exit");
  const auto record = folder.path() / "teardown.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VORLANTIC_TEST_TEARDOWN_FILE", record.c_str(), 1);
    try {
      auto gain = make(stateBundle, 9);
      gain.reset();
    } catch (...) {
      _exit(99);
    }
    std::exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_FALSE(std::filesystem::exists(record) && std::filesystem::file_size(record) > 0);
}

}  // namespace vst3_processor_test
}  // namespace vorlantic

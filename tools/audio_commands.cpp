#include "tools/audio_commands.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/devices/audio_device_input_catalog.h"
#include "audio/engine/devices/audio_output_device_catalog.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/output_device_plan.h"
#include "model/coding/coding.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/file_io.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/user_defaults.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

using audio::AudioDevice;

nlohmann::json rate(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return static_cast<std::int64_t>(value);
  return value;
}

// The catalog as the setup window lists it.
int listDevices(const Arguments& args) {
  bool input = false;
  CLI::App app;
  app.add_flag("--input", input);
  if (const std::optional<int> status = parseWords(
          app, args, {"vorlantic audio devices", "Usage: vorlantic audio devices [--input]\n", {}}))
    return *status;
  audio::AudioSystem& system = audio::AudioSystem::standard();
  std::vector<AudioDevice> devices;
  std::optional<std::uint64_t> defaultID;
  try {
    if (input) {
      AudioDeviceInputCatalog catalog(system);
      catalog.refresh();
      devices = catalog.devices().get();
      if (devices.empty()) {
        print(stderr, catalog.statusText().get() + "\n");
        if (catalog.statusText().get() != "No PipeWire input devices found") return 1;
      }
      try {
        defaultID = system.defaultInputSerial();
      } catch (const audio::AudioSystemFailure&) {
      }
    } else {
      AudioOutputDeviceCatalog catalog(system);
      catalog.refresh();
      devices = catalog.devices().get();
      if (devices.empty() && catalog.statusText().get() != "No PipeWire output devices found") {
        print(stderr, catalog.statusText().get() + "\n");
        return 1;
      }
      if (const auto device = catalog.systemDefaultDevice().get()) defaultID = device->deviceID;
    }
  } catch (const audio::AudioDeviceError& error) {
    print(stderr, error.description() + "\n");
    return 1;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& device : devices) {
    list.push_back({{"uid", device.deviceUID},
                    {"name", device.name},
                    {"channels", input ? device.inputChannelCount : device.outputChannelCount},
                    {"sampleRate", rate(device.nominalSampleRate)},
                    {"bufferFrames", device.hardwareBufferFrameCount},
                    {"isDefault", defaultID == device.deviceID}});
  }
  print(stdout, writeJson(list));
  return 0;
}

int profile(const Arguments& args) {
  const CommandWords command{
      "vorlantic audio profile", "Usage: vorlantic audio profile [--set FILE]\n", {}};
  std::string setFile;
  CLI::App app;
  CLI::Option* setting = app.add_option("--set", setFile);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  std::optional<std::string> file;
  if (*setting) file = setFile;
  AudioOutputProfileStore store(UserDefaults::standard());
  if (!file) {
    print(stdout, encodeJson(store.settings().get()));
    return 0;
  }
  AudioOutputSettings settings;
  try {
    if (const std::optional<std::string> refusal = irregularFileRefusal(*file)) {
      print(stderr, *refusal + "\n");
      return 1;
    }
    const auto bytes = readWholeFile(*file, "AudioProfile", "audio output profile");
    if (!bytes) {
      print(stderr, "The file “" + *file + "” does not exist.\n");
      return 1;
    }
    settings = decodeJson<AudioOutputSettings>(std::string_view(*bytes));
  } catch (const Error& error) {
    print(stderr, error.description() + "\n");
    return 1;
  }
  if (settings != store.settings().get() || !store.hasPersistedProfile()) store.update(settings);
  return 0;
}

// A 1 kHz tone at −12 dBFS in 10 ms blocks, each handed to the worker shortly before
// the controller's scheduling lead asks for it, as a capture source would.
class TestTone {
 public:
  TestTone(LiveAudioOutputController& controller, const Uuid& source, std::int64_t rate)
      : thread_([this, &controller, source, rate] {
          const std::int64_t frames = rate / 100;
          const std::int64_t start = MediaHostClock::currentTimestamp().nanoseconds() +
                                     controller.mediaSchedulingLeadNanoseconds();
          for (std::int64_t i = 0; !stop_; ++i) {
            const std::int64_t at = start + i * 10'000'000;
            const std::int64_t wait = at - controller.mediaSchedulingLeadNanoseconds() -
                                      MediaHostClock::currentTimestamp().nanoseconds();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            const auto worker = controller.worker();
            if (!worker) continue;
            auto samples =
                std::make_shared<std::vector<float>>(static_cast<std::size_t>(frames * 2));
            for (std::int64_t k = 0; k < frames; ++k) {
              const auto v = static_cast<float>(
                  0.25 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i * frames + k) /
                                  static_cast<double>(rate)));
              (*samples)[static_cast<std::size_t>(k)] = v;
              (*samples)[static_cast<std::size_t>(frames + k)] = v;
            }
            PlanarFloat32AudioBlock block;
            block.descriptor.sourceID = source;
            block.descriptor.streamKind = MediaStreamKind::audio;
            block.sampleRate = rate;
            block.channelCount = 2;
            block.sampleCount = frames;
            block.channelStrideBytes = static_cast<std::size_t>(frames) * sizeof(float);
            block.data = samples->data();
            block.storage = samples;
            worker->submit(block, MediaTimestamp(at), std::nullopt);
          }
        }) {}
  ~TestTone() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void printJournal() {
  static constexpr const char* levels[] = {"INFO", "NOTICE", "ERROR"};
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    print(stderr, std::string(levels[static_cast<int>(line.level)]) + " " + line.text + "\n");
}

// Plays a tone on one mix through this computer's output profile, as a show would.
int testTone(const Arguments& args) {
  static constexpr const char* usage =
      "Usage: vorlantic audio test-tone [--mix MIX] [--seconds N]\n";
  AudioMix mix = AudioMix::master;
  std::int64_t seconds = 5;
  std::string mixWord;
  std::string secondsWord;
  CLI::App app;
  CLI::Option* mixGiven = app.add_option("--mix", mixWord);
  CLI::Option* secondsGiven = app.add_option("--seconds", secondsWord);
  if (const std::optional<int> status =
          parseWords(app, args, {"vorlantic audio test-tone", usage, {}}))
    return *status;
  if (*mixGiven) {
    const auto parsed = fromString<AudioMix>(mixWord);
    if (!parsed) {
      print(stderr, "Unknown mix “" + mixWord + "”: use master or busA to busH.\n" + usage);
      return kUsageStatus;
    }
    mix = *parsed;
  }
  if (*secondsGiven) {
    const std::string_view value = secondsWord;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || seconds < 1 ||
        seconds > 3600) {
      print(stderr, "The tone plays for 1 to 3600 whole seconds.\n" + std::string(usage));
      return kUsageStatus;
    }
  }

  AudioOutputProfileStore profile(UserDefaults::standard());
  Show show = Show::new_(Uuid::random());
  ShowInput tone;
  tone.id = Uuid::random();
  tone.name = "Test tone";
  tone.source = AudioDeviceInputSettings{};
  tone.audio.followsProgram = false;
  tone.audio.mixAssignments = InputAudioMixAssignments{};
  tone.audio.mixAssignments[mix] = true;
  show.inputs.push_back(tone);
  // Only the chosen mix carries it: no bus returns into Master here.
  show.audio.auxBusReturnsToMaster = AudioBusMasterReturnSettings{};

  ShowJournal::shared().buffer().drain();
  const auto controller = LiveAudioOutputController::create();
  auto statusLines = controller->statusText().subscribe(
      MainQueue::shared(), [](const std::string& text) { print(stderr, "Audio: " + text + "\n"); });
  controller->start(show, profile.settings().get(), SwitcherRuntimeState{}, nullptr);
  MainQueue::shared().runUntilIdle();
  printJournal();
  if (!controller->isRunning().get()) return 1;
  {
    TestTone playing(*controller, tone.id, show.audio.sampleRate.hertz);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      MainQueue::shared().runFor(std::chrono::milliseconds(100));
      printJournal();
    }
  }
  bool stopped = false;
  controller->stop([&](std::optional<LiveAudioVST3StateCapture>) { stopped = true; });
  MainQueue::shared().runUntil([&] { return stopped; }, std::chrono::seconds(2));
  MainQueue::shared().runUntilIdle();
  printJournal();
  return 0;
}

constexpr const char* outputsUsage = "Usage: vorlantic audio outputs SHOW\n";

constexpr const char* outputsHelp =
    "Usage: vorlantic audio outputs SHOW\n"
    "\n"
    "Checks this computer's audio output routing (as `vorlantic audio profile` stores it) at\n"
    "the show's sample rate, without a window. Prints as JSON each device the mixes play on,\n"
    "in the order the mixes name them: its name, whether it is connected, which mixes it\n"
    "carries on which channels, whether its output opened and why not. The outputs are then\n"
    "opened for a moment, silent, and lined up as a running show does; \"lineUp\" says how far\n"
    "each device is held back to play in time with the slowest one (null with fewer than two\n"
    "devices). The outputs are closed again before the command ends.\n";

// The stored routing at the show's rate: each planned device, then the line-up of the
// devices that opened, after they have played for a moment.
int outputs(const Arguments& args) {
  const CommandWords command{"vorlantic audio outputs", outputsUsage, outputsHelp};
  std::string file;
  CLI::App app;
  CLI::Option* given = app.add_option("SHOW", file);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given || file.empty()) return usageError(command, "which show file?");
  Show show;
  try {
    show = openedShow(file);
  } catch (const std::exception& error) {
    print(stderr, error.what());
    return 1;
  }
  UserDefaults& defaults = UserDefaults::standard();
  const AudioOutputSettings settings = AudioOutputProfileStore(defaults).settings().get();
  const std::int64_t rate = show.audio.sampleRate.hertz;
  const std::optional<std::int64_t> frames = LiveAudioOutputController::playoutFrameCount(
      rate, show.audio.playoutBufferDuration.milliseconds);
  if (!frames) {
    print(stderr, LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration)
                          .description() +
                      "\n");
    return 1;
  }
  PhysicalSinkConfiguration engine;
  engine.showSampleRate = rate;
  engine.playoutFrameCount = *frames;
  engine.requestedHardwareFrameCount = show.audio.hardwareBuffer.requestedFrameCount;

  audio::AudioSystem& system = audio::AudioSystem::standard();
  const std::vector<LiveAudioOutputController::OpenedSlot> opened =
      LiveAudioOutputController::openSlots(system, OutputDevicePlan(settings), engine);
  std::vector<std::shared_ptr<OutputDeviceSlot>> slots;
  nlohmann::json devices = nlohmann::json::array();
  bool anyOpen = false;
  for (const LiveAudioOutputController::OpenedSlot& entry : opened) {
    slots.push_back(entry.slot);
    anyOpen = anyOpen || entry.slot->unit != nullptr;
    devices.push_back(
        {{"name", LiveAudioOutputController::displayName(system, entry.slot->selection, defaults)},
         {"isPresent", entry.deviceIsPresent},
         {"routing", entry.slot->routingDescription()},
         {"isOpen", entry.slot->unit != nullptr},
         {"error", entry.error ? nlohmann::json(*entry.error) : nlohmann::json(nullptr)}});
  }
  // A device tells its latency once its output runs.
  if (anyOpen) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::optional<std::string> lineUp =
      LiveAudioOutputController::lineUp(system, slots, rate, defaults);
  for (const auto& slot : slots)
    if (slot->unit) slot->unit->stop();
  print(stdout,
        writeJson({{"sampleRate", rate},
                   {"devices", devices},
                   {"lineUp", lineUp ? nlohmann::json(*lineUp) : nlohmann::json(nullptr)}}));
  return 0;
}

}  // namespace

std::string_view audioCommandsUsage() {
  return "vorlantic audio devices [--input]\n"
         "vorlantic audio profile [--set FILE]\n"
         "vorlantic audio test-tone [--mix MIX] [--seconds N]\n"
         "vorlantic audio outputs SHOW\n";
}

int audioCommand(const Arguments& arguments) {
  static const std::string usage = indentedUsage(audioCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"devices", listDevices},
                                               {"profile", profile},
                                               {"test-tone", testTone},
                                               {"outputs", outputs}};
  return runSubcommand({"vorlantic audio", usage, {}}, arguments, subcommands);
}

}  // namespace vorlantic::tools

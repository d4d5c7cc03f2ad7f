#include "tools/audio_commands.h"
#include "tools/exit_status.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/devices/audio_system.h"
#include "audio/devices/core_audio_error.h"
#include "audio/devices/vorlantic_core_audio_device.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/devices/core_audio_output_device_catalog.h"
#include "model/coding/coding.h"
#include "platform/file_io.h"
#include "platform/user_defaults.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

using audio::VorlanticCoreAudioDevice;

nlohmann::json rate(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return static_cast<std::int64_t>(value);
  return value;
}

// The catalog as the setup window lists it.
int listDevices(const Arguments& args) {
  bool input = false;
  for (const auto& arg : args) {
    if (arg == "--input") {
      input = true;
    } else {
      print(stderr, "Usage: vorlantic audio devices [--input]\n");
      return kUsageStatus;
    }
  }
  audio::AudioSystem& system = audio::AudioSystem::standard();
  std::vector<VorlanticCoreAudioDevice> devices;
  std::optional<std::uint64_t> defaultID;
  try {
    if (input) {
      devices = VorlanticCoreAudioDevice::inputDevices(system);
      sortDevicesByName(devices);
      try {
        defaultID = system.defaultInputSerial();
      } catch (const audio::AudioSystemFailure&) {
      }
    } else {
      CoreAudioOutputDeviceCatalog catalog(system);
      catalog.refresh();
      devices = catalog.devices().get();
      if (devices.empty() && catalog.statusText().get() != "No PipeWire output devices found") {
        print(stderr, catalog.statusText().get() + "\n");
        return 1;
      }
      if (const auto device = catalog.systemDefaultDevice().get()) defaultID = device->deviceID;
    }
  } catch (const audio::CoreAudioError& error) {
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
  std::optional<std::string> file;
  if (args.size() == 2 && args[0] == "--set") {
    file = std::string(args[1]);
  } else if (!args.empty()) {
    print(stderr, "Usage: vorlantic audio profile [--set FILE]\n");
    return kUsageStatus;
  }
  AudioOutputProfileStore store(UserDefaults::standard());
  if (!file) {
    print(stdout, encodeJson(store.settings().get()));
    return 0;
  }
  AudioOutputSettings settings;
  try {
    const auto bytes = readWholeFile(*file, "AudioProfile", "the audio output profile");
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

}  // namespace

std::string_view audioCommandsUsage() {
  return "       vorlantic audio devices [--input]\n"
         "       vorlantic audio profile [--set FILE]\n";
}

int audioCommand(const Arguments& arguments) {
  if (!arguments.empty()) {
    const Arguments rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == "devices") return listDevices(rest);
    if (arguments[0] == "profile") return profile(rest);
  }
  print(stderr, "Usage: " + std::string(audioCommandsUsage().substr(7)));
  return kUsageStatus;
}

}  // namespace vorlantic::tools

#include "audio/engine/live/output_device_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "model/input/show_input.h"
#include "platform/user_defaults.h"

namespace vorlantic::output_device_plan {
namespace {

std::string pair(std::int64_t first) { return fmt::format("{}–{}", first, first + 1); }

char busLetter(std::size_t index) { return static_cast<char>('A' + static_cast<int>(index)); }

std::int64_t roundedFrames(double value) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

}  // namespace
}  // namespace vorlantic::output_device_plan

namespace vorlantic {

using audio::AudioDevice;
using audio::AudioDeviceOutput;

OutputDevicePlan::OutputDevicePlan(const AudioOutputSettings& settings) {
  for (AudioMix mix : allAudioMixes) {
    const auto route = std::find_if(settings.routes.begin(), settings.routes.end(),
                                    [&](const MixOutputRoute& r) { return r.mix == mix; });
    // A stored pair below channel 1 names no channel of any device.
    if (route == settings.routes.end() || !route->channelPair ||
        route->channelPair->firstChannel < 1)
      continue;
    const AudioOutputDeviceSelection selection = settings.deviceFor(mix);
    auto device = std::find_if(devices.begin(), devices.end(),
                               [&](const Device& d) { return d.selection == selection; });
    if (device == devices.end()) {
      devices.push_back(Device{selection, 0, std::vector<std::int64_t>(8, 0)});
      device = devices.end() - 1;
    }
    if (mix == AudioMix::master) {
      device->masterFirstChannel = route->channelPair->firstChannel;
    } else {
      device->busFirstChannels[index(mix) - 1] = route->channelPair->firstChannel;
    }
  }
}

std::string OutputDeviceSlot::routingDescription() const {
  std::vector<std::string> parts;
  if (configuration.masterFirstChannel >= 1)
    parts.push_back("Master " + output_device_plan::pair(configuration.masterFirstChannel));
  for (std::size_t bus = 0; bus < configuration.busFirstChannels.size(); ++bus) {
    const std::int64_t first = configuration.busFirstChannels[bus];
    if (first >= 1)
      parts.push_back(fmt::format("Bus {} {}", output_device_plan::busLetter(bus),
                                  output_device_plan::pair(first)));
  }
  return fmt::format("{}", fmt::join(parts, " · "));
}

std::vector<std::int64_t> OutputAlignment::delayFrames(const std::vector<double>& latencySeconds,
                                                       std::int64_t sampleRate,
                                                       std::int64_t maximumFrames) {
  std::vector<std::int64_t> delays;
  if (latencySeconds.empty()) return delays;
  // A latency the device could not tell counts as none; otherwise one NaN would make every
  // comparison false and line up nothing.
  const auto known = [](double latency) { return std::isnan(latency) ? 0.0 : latency; };
  double slowest = known(latencySeconds.front());
  for (double latency : latencySeconds) slowest = std::max(slowest, known(latency));
  const double maximum = static_cast<double>(std::max<std::int64_t>(0, maximumFrames));
  for (double latency : latencySeconds) {
    double frames = (slowest - known(latency)) * static_cast<double>(sampleRate);
    if (std::isnan(frames)) frames = 0;  // an infinite latency against itself
    // Held within range as a double, so that converting it is always defined.
    frames = std::clamp(frames, 0.0, maximum);
    delays.push_back(output_device_plan::roundedFrames(frames));
  }
  return delays;
}

std::string OutputAlignment::description(const std::vector<std::string>& names,
                                         const std::vector<std::int64_t>& delayFrames,
                                         std::int64_t sampleRate) {
  std::vector<std::string> entries;
  const std::size_t count = std::min(names.size(), delayFrames.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double milliseconds = sampleRate > 0 ? static_cast<double>(delayFrames[i]) /
                                                     static_cast<double>(sampleRate) * 1000
                                               : 0.0;
    entries.push_back(fmt::format("{} +{:.1f} ms", names[i], milliseconds));
  }
  return fmt::format("{}", fmt::join(entries, ", "));
}

// ---------------------------------------------------------------------------------------
// The controller's helpers without state.

std::optional<AudioDevice> LiveAudioOutputController::resolveDevice(
    audio::AudioSystem& system, const AudioOutputDeviceSelection& selection) {
  try {
    if (selection.mode == AudioOutputDeviceMode::specificDevice) {
      if (!selection.deviceUID) return std::nullopt;
      return AudioDevice::outputDeviceWithUID(system, *selection.deviceUID);
    }
    return AudioDevice::systemDefaultOutputDevice(system);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

LiveAudioOutputController::Output LiveAudioOutputController::makeSink(
    audio::AudioSystem& system, AudioDevice device, const PhysicalSinkConfiguration& configuration,
    bool followsSystemDefault) {
  const bool negative =
      configuration.showSampleRate < 1 || configuration.playoutFrameCount < 0 ||
      configuration.masterFirstChannel < 0 ||
      std::any_of(configuration.busFirstChannels.begin(), configuration.busFirstChannels.end(),
                  [](std::int64_t first) { return first < 0; }) ||
      (configuration.requestedHardwareFrameCount && *configuration.requestedHardwareFrameCount < 1);
  if (negative) throw Error("The audio output configuration has a negative value.");
  if (configuration.requestedHardwareFrameCount)
    device.requestHardwareBufferFrameCount(
        system, static_cast<std::uint32_t>(
                    std::min<std::int64_t>(*configuration.requestedHardwareFrameCount,
                                           std::numeric_limits<std::uint32_t>::max())));
  auto output = std::make_shared<AudioDeviceOutput>(
      system, device, static_cast<std::uint64_t>(configuration.showSampleRate),
      static_cast<std::uint64_t>(configuration.playoutFrameCount), configuration.masterFirstChannel,
      configuration.busFirstChannels, followsSystemDefault);
  output->start();
  return output;
}

std::vector<LiveAudioOutputController::OpenedSlot> LiveAudioOutputController::openSlots(
    audio::AudioSystem& system, const OutputDevicePlan& plan,
    const PhysicalSinkConfiguration& engineConfiguration) {
  std::vector<OpenedSlot> entries;
  for (const OutputDevicePlan::Device& planned : plan.devices) {
    auto slot = std::make_shared<OutputDeviceSlot>();
    slot->selection = planned.selection;
    slot->configuration = engineConfiguration;
    slot->configuration.masterFirstChannel = planned.masterFirstChannel;
    slot->configuration.busFirstChannels = planned.busFirstChannels;
    OpenedSlot entry{slot, std::nullopt, false, std::nullopt};
    const std::optional<AudioDevice> device = resolveDevice(system, planned.selection);
    if (device) {
      entry.deviceIsPresent = true;
      try {
        slot->unit = makeSink(system, *device, slot->configuration,
                              planned.selection.mode == AudioOutputDeviceMode::systemDefault);
        slot->deviceID = device->deviceID;
        entry.device = device;
      } catch (const Error& error) {
        entry.error = error.description();
      } catch (const std::exception& error) {
        entry.error = error.what();
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string LiveAudioOutputController::displayName(
    audio::AudioSystem& system, const std::optional<AudioOutputDeviceSelection>& selection,
    const UserDefaults& defaults) {
  if (selection) {
    if (const auto device = resolveDevice(system, *selection)) return device->name;
  }
  return deviceName(selection, defaults);
}

std::string LiveAudioOutputController::deviceName(
    const std::optional<AudioOutputDeviceSelection>& selection, const UserDefaults& defaults) {
  if (selection && selection->mode == AudioOutputDeviceMode::specificDevice &&
      selection->deviceUID) {
    return AudioOutputDeviceNames::name(*selection->deviceUID, defaults)
        .value_or("the selected output device");
  }
  return "the system's default output";
}

void LiveAudioOutputController::rememberName(const AudioDevice& device,
                                             const AudioOutputDeviceSelection& selection,
                                             UserDefaults& defaults) {
  if (selection.mode != AudioOutputDeviceMode::specificDevice) return;
  AudioOutputDeviceNames::remember(device.deviceUID, device.name, defaults);
}

std::string LiveAudioOutputController::hardwareBufferDescription(
    std::optional<std::int64_t> requested, std::int64_t actual) {
  if (!requested) return fmt::format("System managed · actual {} frames", actual);
  return fmt::format("Requested {} frames · actual {} frames", *requested, actual);
}

std::optional<std::string> LiveAudioOutputController::soloPairConflict(
    const StereoChannelPair& pair, const std::optional<PhysicalSinkConfiguration>& configuration) {
  if (!configuration) return std::nullopt;
  const std::int64_t f = pair.firstChannel;
  std::vector<std::pair<std::string, std::int64_t>> entries{
      {"Master", configuration->masterFirstChannel}};
  for (std::size_t bus = 0; bus < configuration->busFirstChannels.size(); ++bus)
    entries.emplace_back(fmt::format("Bus {}", output_device_plan::busLetter(bus)),
                         configuration->busFirstChannels[bus]);
  for (const auto& [name, c] : entries) {
    if (c <= 0) continue;
    if (c == f || c == f + 1 || c + 1 == f || c + 1 == f + 1)
      return fmt::format("Channels {} are {}'s", output_device_plan::pair(f), name);
  }
  return std::nullopt;
}

std::string LiveAudioOutputController::driftText(const AudioDeviceOutput& output) {
  return driftText(output.driftCorrectionPartsPerMillion(), output.isDriftCorrectionSaturated());
}

std::string LiveAudioOutputController::driftText(double ppm, bool isSaturated) {
  if (isSaturated) return "more than 1000 ppm off";
  const std::int64_t p = std::isfinite(ppm) ? static_cast<std::int64_t>(std::round(ppm)) : 0;
  if (p == 0) return "in time";
  return fmt::format("{} ppm {}", p < 0 ? -p : p, p < 0 ? "faster" : "slower");
}

}  // namespace vorlantic

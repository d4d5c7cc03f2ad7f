#include "audio/engine/live/live_audio_output_controller.h"

#include "audio/engine/live/live_audio_output_controller_internal.h"

namespace vorlantic {

// ---------------------------------------------------------------------------------------
// Routing, the device plan and alignment.

std::string LiveAudioOutputController::slotName(const OutputDeviceSlot& slot) const {
  return displayName(audioSystem_, slot.selection, defaults_);
}

void LiveAudioOutputController::publishWaitingName() {
  std::optional<std::string> first;
  for (const auto& slot : slots_) {
    if (slot->waitingName) {
      first = slot->waitingName;
      break;
    }
  }
  laoc::change(waitingForDeviceName_, first);
}

void LiveAudioOutputController::applyRouting(const AudioOutputSettings& settings) {
  requireMainThread("applyRouting");
  if (!isRunning_.get() || !sinkConfiguration_) return;
  const std::optional<AudioOutputDeviceSelection> oldSoloSelection =
      soloRoute_ ? std::optional(soloSelection()) : std::nullopt;
  const bool soloRouteChanged = soloRoute_ != settings.solo;
  const bool soloLevelUnchanged = soloLevel_ == settings.soloLevel;
  setupDevice_ = settings.device;
  soloRoute_ = settings.solo;
  soloLevel_ = settings.soloLevel;

  std::vector<std::shared_ptr<OutputDeviceSlot>> old = slots_;
  std::vector<std::shared_ptr<OutputDeviceSlot>> kept;
  std::vector<std::shared_ptr<OutputDeviceSlot>> opened;
  std::vector<OpenedSlot> openedEntries;
  const OutputDevicePlan plan(settings);
  for (const OutputDevicePlan::Device& planned : plan.devices) {
    const auto match = std::find_if(old.begin(), old.end(), [&](const auto& slot) {
      return slot->selection == planned.selection &&
             slot->configuration.masterFirstChannel == planned.masterFirstChannel &&
             slot->configuration.busFirstChannels == planned.busFirstChannels;
    });
    if (match != old.end()) {
      kept.push_back(*match);
      old.erase(match);
      continue;
    }
    OutputDevicePlan single;
    single.devices.push_back(planned);
    OpenedSlot entry = std::move(openSlots(audioSystem_, single, *sinkConfiguration_).front());
    kept.push_back(entry.slot);
    openedEntries.push_back(std::move(entry));
  }
  // Slots leave use; their units stop once the worker has the new list.
  for (const auto& slot : old) {
    if (slot->unit) retiringOutputs_.push_back(slot->unit);
    if (slot->waitingName)
      laoc::journal(JournalLevel::notice, "Audio output: no longer waiting for " + slotName(*slot));
  }
  slots_ = kept;
  for (OpenedSlot& entry : openedEntries)
    if (!entry.slot->unit) waitForOutputDevice(*entry.slot, entry.deviceIsPresent, entry.error);
  publishWaitingName();

  const std::shared_ptr<OutputDeviceSlot> candidate = soloHostCandidate();
  bool hostChanged = candidate != soloHostSlot_;
  if (!hostChanged && candidate &&
      std::find(slots_.begin(), slots_.end(), candidate) == slots_.end())
    hostChanged = true;
  const std::optional<AudioOutputDeviceSelection> newSoloSelection =
      soloRoute_ ? std::optional(soloSelection()) : std::nullopt;
  if (oldSoloSelection == newSoloSelection && !hostChanged && !soloRouteChanged) {
    if (!soloLevelUnchanged) {
      if (const auto running = worker())
        running->setSoloLevel(LiveAudioSoloOutput::level(
            soloLevel_ ? std::optional(soloLevel_->decibels) : std::nullopt));
    }
  } else {
    applySolo(false);
  }
  pushOutputs();

  for (const OpenedSlot& entry : openedEntries) {
    if (!entry.device || !entry.slot->unit) continue;
    rememberName(*entry.device, entry.slot->selection, defaults_);
    laoc::journal(JournalLevel::info,
                  "Audio output: " + entry.device->name + ", " + entry.slot->routingDescription());
  }
  for (const auto& slot : old)
    if (slot->unit)
      laoc::journal(JournalLevel::info,
                    "Audio output: " + slotName(*slot) + " plays no mix any more");
  describeDevices(sinkConfiguration_->playoutFrameCount);
  alignDevices();
  refreshPlaysHere();
}

void LiveAudioOutputController::pushOutputs() {
  const auto running = worker();
  if (!running) return;
  std::vector<Output> outputs;
  for (const auto& slot : slots_)
    if (slot->unit) outputs.push_back(slot->unit);
  auto retired = std::make_shared<std::vector<Output>>(std::move(retiringOutputs_));
  retiringOutputs_.clear();
  Output soloHost = soloHostSlot_ ? soloHostSlot_->unit : nullptr;
  running->setOutputs(std::move(outputs), std::move(soloHost), [retired]() mutable {
    // The worker writes into them no more: they stop on the main thread.
    MainQueue::shared().async([retired = std::move(retired)] {
      for (const Output& output : *retired) output->stop();
    });
  });
}

void LiveAudioOutputController::waitForOutputDevice(OutputDeviceSlot& slot, bool isConnected,
                                                    const std::optional<std::string>& error) {
  const std::string name = slotName(slot);
  laoc::change(statusText_, std::string(isConnected ? name + " could not be opened · trying again"
                                                    : "Waiting for " + name));
  if (slot.waitingName) return;
  slot.waitingName = name;
  publishWaitingName();
  if (error) VorlanticLog::audio().error("The audio output device could not be opened: {}", *error);
  laoc::journal(JournalLevel::notice,
                isConnected
                    ? "Audio output: " + name +
                          " could not be opened; the mix carries on without it and keeps trying"
                    : "Audio output: waiting for " + name +
                          ", which is not connected; the mix carries on without it");
}

void LiveAudioOutputController::describeDevices(std::int64_t playoutFrameCount) {
  std::vector<std::optional<AudioDevice>> resolved;
  for (const auto& slot : slots_)
    resolved.push_back(slot->unit ? resolveDevice(audioSystem_, slot->selection) : std::nullopt);
  std::string deviceText;
  if (slots_.empty()) {
    deviceText = "No device: Master and the buses play nowhere here";
  } else {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (resolved[i]) {
        entries.push_back(fmt::format("{} · {} ch · {} Hz", resolved[i]->name,
                                      resolved[i]->outputChannelCount,
                                      static_cast<std::int64_t>(resolved[i]->nominalSampleRate)));
      } else {
        entries.push_back("Waiting for " + slotName(*slots_[i]));
      }
    }
    deviceText = fmt::format("{}", fmt::join(entries, "; "));
  }
  laoc::change(diagnostics_.deviceText, deviceText);
  std::string bufferText = "—";
  for (const auto& device : resolved) {
    if (!device) continue;
    const std::optional<std::int64_t> requested =
        sinkConfiguration_ ? sinkConfiguration_->requestedHardwareFrameCount : std::nullopt;
    bufferText = hardwareBufferDescription(requested, device->hardwareBufferFrameCount);
    break;
  }
  laoc::change(diagnostics_.hardwareBufferText, bufferText);
  {
    laoc::Registry& r = laoc::registry();
    std::lock_guard guard(r.lock);
    r.runningDeviceDescription = deviceText;
  }
  ownDeviceDescription_ = deviceText;

  std::string summary = "Master: no output";
  if (!slots_.empty()) {
    std::vector<std::string> parts;
    for (const auto& slot : slots_)
      parts.push_back(slotName(*slot) + ": " + slot->routingDescription());
    summary = fmt::format("{}", fmt::join(parts, " · "));
  }
  for (const auto& slot : slots_)
    if (!slot->unit) return;
  laoc::change(statusText_, std::string(fmt::format("Running · {} · {} frame playout", summary,
                                                    playoutFrameCount)));
}

std::vector<std::string> LiveAudioOutputController::deviceLines(std::int64_t sampleRate) const {
  std::vector<std::string> lines;
  for (const auto& slot : slots_) {
    if (slot->unit) {
      std::string name;
      if (slot->selection.mode == AudioOutputDeviceMode::specificDevice &&
          slot->selection.deviceUID) {
        name = slotName(*slot);
      } else if (slot->selection.mode == AudioOutputDeviceMode::specificDevice) {
        name = "the system's default output";
      } else {
        name = slotName(*slot);
      }
      lines.push_back(OutputAlignment::description({name}, {slot->alignmentFrames}, sampleRate) +
                      " · " + driftText(*slot->unit));
    } else {
      lines.push_back(slotName(*slot) + " · waiting");
    }
  }
  if (soloDeviceOutput_)
    lines.push_back(displayName(audioSystem_, soloSelection(), defaults_) + " (Solo / Monitor) · " +
                    driftText(*soloDeviceOutput_));
  return lines;
}

std::optional<std::string> LiveAudioOutputController::lineUp(
    audio::AudioSystem& system, const std::vector<std::shared_ptr<OutputDeviceSlot>>& slots,
    std::int64_t sampleRate, const UserDefaults& defaults) {
  std::vector<std::shared_ptr<OutputDeviceSlot>> playing;
  std::vector<double> latencies;
  std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
  for (const auto& slot : slots) {
    if (!slot->unit) continue;
    playing.push_back(slot);
    double latency = 0;
    try {
      latency = slot->unit->outputLatencySeconds();
    } catch (const std::exception&) {
    }
    latencies.push_back(latency);
    maximum = std::min<std::int64_t>(
        maximum, static_cast<std::int64_t>(std::min<std::uint64_t>(
                     slot->unit->maximumAlignmentDelayFrames(),
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
  }
  if (playing.empty()) maximum = 0;
  const std::vector<std::int64_t> delays =
      OutputAlignment::delayFrames(latencies, sampleRate, maximum);
  for (std::size_t i = 0; i < playing.size(); ++i) {
    playing[i]->unit->setAlignmentDelayFrames(static_cast<std::uint64_t>(delays[i]));
    playing[i]->alignmentFrames = delays[i];
  }
  if (playing.size() < 2) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& slot : playing) names.push_back(displayName(system, slot->selection, defaults));
  return OutputAlignment::description(names, delays, sampleRate);
}

void LiveAudioOutputController::alignDevices() {
  if (!sinkConfiguration_) return;
  const std::optional<std::string> description =
      lineUp(audioSystem_, slots_, sinkConfiguration_->showSampleRate, defaults_);
  if (!description) {
    alignmentDescription_.reset();
    return;
  }
  if (description == alignmentDescription_) return;
  alignmentDescription_ = description;
  laoc::journal(JournalLevel::info, "Audio output: devices lined up: " + *description);
}

void LiveAudioOutputController::refreshPlaysHere() {
  if (!isRunning_.get()) return;
  std::shared_ptr<OutputDeviceSlot> masterSlot;
  for (const auto& slot : slots_) {
    if (slot->configuration.masterFirstChannel >= 1) {
      masterSlot = slot;
      break;
    }
  }
  const auto plays = [](const OutputDeviceSlot& slot) {
    return slot.unit && !slot.unit->isSuspendedForDeviceChange() && !slot.waitingName;
  };
  const bool masterPlays = masterSlot && plays(*masterSlot);
  bool soloPlays = false;
  if (soloRoute_) {
    if (soloHostSlot_) {
      soloPlays = plays(*soloHostSlot_);
    } else if (soloDeviceOutput_) {
      soloPlays = !soloDeviceOutput_->isSuspendedForDeviceChange();
    }
  }
  const std::optional<std::string> waiting =
      masterSlot && masterSlot->waitingName ? masterSlot->waitingName : waitingForDeviceName_.get();
  std::optional<std::string> reason;
  if (masterPlays || soloPlays) {
  } else if (!masterSlot && !soloRoute_) {
    reason = "Master and Solo have no output";
  } else if (waiting) {
    reason = "Waiting for " + *waiting;
  } else if (masterSlot) {
    reason = "Solo is off and Master is not playing";
  } else {
    reason = "Master has no output; Solo: " + soloStatusText_.get();
  }
  laoc::change(notPlayingHereReason_, reason);
  laoc::change(isSoloPlaying_, soloPlays);
}

// ---------------------------------------------------------------------------------------
// The solo monitor.

AudioOutputDeviceSelection LiveAudioOutputController::soloSelection() const {
  return soloRoute_ && soloRoute_->device ? *soloRoute_->device : setupDevice_;
}

std::shared_ptr<OutputDeviceSlot> LiveAudioOutputController::soloHostCandidate() const {
  if (!soloRoute_) return nullptr;
  const AudioOutputDeviceSelection selection = soloSelection();
  for (const auto& slot : slots_)
    if (slot->selection == selection) return slot;
  const auto device = resolveDevice(audioSystem_, selection);
  if (!device) return nullptr;
  for (const auto& slot : slots_)
    if (slot->unit && slot->deviceID == device->deviceID) return slot;
  return nullptr;
}

void LiveAudioOutputController::setSolo(const std::optional<SoloOutputRoute>& route,
                                        const std::optional<InputAudioGain>& level) {
  requireMainThread("setSolo");
  const bool routeChanged = route != soloRoute_;
  soloRoute_ = route;
  soloLevel_ = level;
  if (!isRunning_.get()) return;
  if (routeChanged) {
    applySolo(true);
  } else if (const auto running = worker()) {
    running->setSoloLevel(
        LiveAudioSoloOutput::level(level ? std::optional(level->decibels) : std::nullopt));
  }
}

void LiveAudioOutputController::replaceWorkerSolo(const std::shared_ptr<LiveAudioWorker>& running,
                                                  std::shared_ptr<LiveAudioSoloSink> sink,
                                                  bool isOn) {
  const float level =
      LiveAudioSoloOutput::level(soloLevel_ ? std::optional(soloLevel_->decibels) : std::nullopt);
  running->setSolo(isOn, std::move(sink), level, soloActivityMeters_,
                   onMain([](LiveAudioOutputController& self) { self.stopRetiringSoloOutputs(); }));
}

void LiveAudioOutputController::stopRetiringSoloOutputs() {
  std::vector<Output> retired = std::move(retiringSoloOutputs_);
  retiringSoloOutputs_.clear();
  for (const Output& output : retired) output->stop();
}

void LiveAudioOutputController::applySolo(bool pushingOutputs) {
  const auto running = worker();
  if (!running) {
    refreshPlaysHere();
    return;
  }
  const std::shared_ptr<OutputDeviceSlot> previousHost = soloHostSlot_;
  soloHostSlot_.reset();
  for (const auto& slot : slots_)
    if (slot->unit) slot->unit->setSoloFirstChannel(0);
  if (soloDeviceOutput_) {
    retiringSoloOutputs_.push_back(std::move(soloDeviceOutput_));
    soloDeviceOutput_.reset();
  }
  if (!soloRoute_) {
    replaceWorkerSolo(running, nullptr, false);
    soloActivityMeters_->reset();
    laoc::change(soloStatusText_, std::string("Off"));
  } else {
    const std::int64_t c = soloRoute_->channelPair.firstChannel;
    const std::string pair = laoc::pairText(c);
    const std::shared_ptr<OutputDeviceSlot> host = soloHostCandidate();
    if (c < 1) {
      // No device has a channel below 1: such a stored pair plays nowhere.
      replaceWorkerSolo(running, nullptr, false);
      laoc::change(soloStatusText_, "This device has no channels " + pair);
    } else if (host) {
      if (const auto conflict = soloPairConflict(soloRoute_->channelPair, host->configuration)) {
        replaceWorkerSolo(running, nullptr, false);
        laoc::change(soloStatusText_, *conflict);
      } else if (host->unit && !host->unit->setSoloFirstChannel(c)) {
        replaceWorkerSolo(running, nullptr, false);
        laoc::change(soloStatusText_, "This device has no channels " + pair);
      } else {
        soloHostSlot_ = host;
        replaceWorkerSolo(running, nullptr, true);
        laoc::change(soloStatusText_, "Channels " + pair);
        laoc::journal(JournalLevel::info, "Solo output: " + slotName(*host) + ", channels " + pair);
      }
    } else {
      const AudioOutputDeviceSelection selection = soloSelection();
      const auto device =
          sinkConfiguration_ ? resolveDevice(audioSystem_, selection) : std::nullopt;
      if (!device) {
        replaceWorkerSolo(running, nullptr, false);
        laoc::change(soloStatusText_, std::string("Waiting for the solo device…"));
      } else {
        try {
          std::shared_ptr<AudioDeviceOutput> output = AudioDeviceOutput::withBusesAB(
              audioSystem_, *device, static_cast<std::uint64_t>(sinkConfiguration_->showSampleRate),
              static_cast<std::uint64_t>(sinkConfiguration_->playoutFrameCount), c, 0, 0,
              selection.mode == AudioOutputDeviceMode::systemDefault);
          output->start();
          soloDeviceOutput_ = output;
          hasReportedSoloFailure_ = false;
          rememberName(*device, selection, defaults_);
          replaceWorkerSolo(running, std::make_shared<SoloDeviceOutputSink>(output), true);
          laoc::change(soloStatusText_, device->name + " · " + pair);
          laoc::journal(JournalLevel::info, "Solo output: " + device->name + ", channels " + pair);
        } catch (const std::exception& error) {
          replaceWorkerSolo(running, nullptr, false);
          laoc::change(soloStatusText_, std::string("The solo device could not be opened"));
          if (!hasReportedSoloFailure_) {
            hasReportedSoloFailure_ = true;
            VorlanticLog::audio().error(
                "The solo output device could not be opened: {}. Program is not affected, and "
                "this will keep trying.",
                laoc::errorText(error));
          }
        }
      }
    }
  }
  if (pushingOutputs && soloHostSlot_ != previousHost) pushOutputs();
  refreshPlaysHere();
}

// ---------------------------------------------------------------------------------------
// The device watch.

void LiveAudioOutputController::startDeviceWatch() {
  deviceWatchTimer_.reset();
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  deviceWatchTimer_.emplace(
      MainQueue::shared().every(deviceWatchInterval, std::chrono::milliseconds(50), [weak] {
        if (auto self = weak.lock()) self->watchTick();
      }));
}

void LiveAudioOutputController::watchDevicesNow() {
  requireMainThread("watchDevicesNow");
  watchTick();
}

void LiveAudioOutputController::watchTick() {
  revalidateOutputDevice();
  revalidateSoloDevice();
  refreshPlaysHere();
  journalDropouts();
}

void LiveAudioOutputController::revalidateOutputDevice() {
  if (!sinkConfiguration_) return;
  // A rebind may laoc::change the list's solo host but never the list itself.
  const std::vector<std::shared_ptr<OutputDeviceSlot>> slots = slots_;
  for (const auto& slot : slots) {
    if (slot->unit && !slot->unit->isSuspendedForDeviceChange()) continue;
    const auto device = resolveDevice(audioSystem_, slot->selection);
    if (!device) {
      waitForOutputDevice(*slot, false, std::nullopt);
      continue;
    }
    if (slot->unit && slot->unit->isBoundToDevice(*device)) {
      slot->unit->resumeAfterDeviceRevalidation();
      if (slot->waitingName) outputDeviceConnected(*slot, *device);
      continue;
    }
    laoc::change(statusText_, std::string("Reconnecting " + device->name + "…"));
    rebindPhysicalOutput(slot, *device);
  }
}

void LiveAudioOutputController::rebindPhysicalOutput(const std::shared_ptr<OutputDeviceSlot>& slot,
                                                     const AudioDevice& device) {
  if (!worker()) return;
  Output output;
  std::string failure;
  try {
    output = makeSink(audioSystem_, device, slot->configuration,
                      slot->selection.mode == AudioOutputDeviceMode::systemDefault);
  } catch (const std::exception& error) {
    failure = laoc::errorText(error);
  }
  if (!output) {
    slot->deviceID.reset();
    if (slot->unit) retiringOutputs_.push_back(std::move(slot->unit));
    slot->unit.reset();
    pushOutputs();
    waitForOutputDevice(*slot, true, std::nullopt);
    if (!slot->hasReportedRebindFailure) {
      slot->hasReportedRebindFailure = true;
      VorlanticLog::audio().error(
          "The audio output device could not be reconnected: {}. The mix is still running and "
          "still reaching the stream, the recording and NDI, and this will keep trying.",
          failure);
    }
    return;
  }
  if (slot->unit) retiringOutputs_.push_back(std::move(slot->unit));
  slot->unit = output;
  slot->deviceID = device.deviceID;
  slot->hasReportedRebindFailure = false;
  if (soloRoute_) {
    if (soloHostSlot_ == slot || soloHostCandidate() != soloHostSlot_) applySolo(false);
  }
  pushOutputs();
  if (sinkConfiguration_) describeDevices(sinkConfiguration_->playoutFrameCount);
  alignDevices();
  laoc::change(statusText_, std::string("Running · reconnected to " + device.name));
  VorlanticLog::audio().default_(
      "An audio output moved to a different device. The mix was not interrupted.");
  outputDeviceConnected(*slot, device);
}

void LiveAudioOutputController::outputDeviceConnected(OutputDeviceSlot& slot,
                                                      const AudioDevice& device) {
  rememberName(device, slot.selection, defaults_);
  if (!slot.waitingName) return;
  slot.waitingName.reset();
  publishWaitingName();
  laoc::change(statusText_, std::string("Running · connected to " + device.name));
  laoc::journal(JournalLevel::notice, "Audio output: connected to " + device.name);
}

void LiveAudioOutputController::revalidateSoloDevice() {
  if (!isRunning_.get() || soloHostSlot_ || !soloRoute_) return;
  if (soloDeviceOutput_ && !soloDeviceOutput_->isSuspendedForDeviceChange()) return;
  if (soloHostCandidate()) {
    applySolo(true);
    return;
  }
  const auto device = resolveDevice(audioSystem_, soloSelection());
  if (soloDeviceOutput_) {
    if (!device) {
      laoc::change(soloStatusText_, std::string("Waiting for the solo device…"));
    } else if (soloDeviceOutput_->isBoundToDevice(*device)) {
      soloDeviceOutput_->resumeAfterDeviceRevalidation();
    } else {
      applySolo(true);
    }
    return;
  }
  if (device) applySolo(true);
}

}  // namespace vorlantic

// The worker's real-time work: ingress, reconciling the control state and rendering.

#include "audio/engine/live/live_audio_worker.h"

#include "audio/engine/live/live_audio_worker_impl.h"

namespace vorlantic {

// The work of one block on its source's lane: both strips, in order.
struct LaneWork {
  LiveAudioWorker::Impl* impl = nullptr;
  std::shared_ptr<const LiveAudioControlState::Strips> strips;
  ProcessorPointer first;
  ProcessorPointer second;
  std::shared_ptr<const void> storage;
  audio::AudioBlock avBlock;
  const void* data = nullptr;
  const float* right = nullptr;
  std::size_t stride = 0;
  std::int32_t channelCount = 0;
  std::int32_t frameCount = 0;
  std::atomic<bool>* busyUntilRead = nullptr;
  std::int64_t presentationNanoseconds = 0;
  std::int64_t disciplinedFrameCount = -1;
  float followWeight = 1;
  LiveAudioIngressRecord::Kind kind = LiveAudioIngressRecord::Kind::planar;
  bool firstSoloed = false;
  bool secondSoloed = false;
  Uuid sourceID;
  bool released = false;

  LaneWork() = default;
  LaneWork(LaneWork&& other) noexcept
      : impl(std::exchange(other.impl, nullptr)),
        strips(std::move(other.strips)),
        first(std::move(other.first)),
        second(std::move(other.second)),
        storage(std::move(other.storage)),
        avBlock(std::move(other.avBlock)),
        data(other.data),
        right(other.right),
        stride(other.stride),
        channelCount(other.channelCount),
        frameCount(other.frameCount),
        busyUntilRead(std::exchange(other.busyUntilRead, nullptr)),
        presentationNanoseconds(other.presentationNanoseconds),
        disciplinedFrameCount(other.disciplinedFrameCount),
        followWeight(other.followWeight),
        kind(other.kind),
        firstSoloed(other.firstSoloed),
        secondSoloed(other.secondSoloed),
        sourceID(other.sourceID),
        released(other.released) {}
  LaneWork& operator=(LaneWork&&) = delete;
  ~LaneWork() { release(); }

  void release() noexcept {
    if (impl != nullptr && !released) {
      released = true;
      LiveAudioWorker::Impl::releaseAdmission(impl, sourceID);
    }
  }

  // Runs in real time (a source lane).
  void operator()() noexcept {
    const std::uint64_t start = uptime();
    std::uint64_t effect = 0;
    runStrip(*first, strips->first, sourceID, firstSoloed, effect);
    if (second && strips->second && strips->secondStripID)
      runStrip(*second, *strips->second, *strips->secondStripID, secondSoloed, effect);
    if (busyUntilRead != nullptr) busyUntilRead->store(false, std::memory_order_release);
    impl->workload.recordSource(sourceID, uptime() - start, effect);
    release();
  }

  void runStrip(Processor& processor, const InputAudioSettings& settings, const Uuid& stripKey,
                bool soloed, std::uint64_t& effect) noexcept {
    std::int64_t frames = frameCount;
    bool loaded = false;
    switch (kind) {
      case LiveAudioIngressRecord::Kind::planar:
        loaded = processor.loadPlanarFloat32(
            data,
            stride * static_cast<std::size_t>(channelCount - 1) +
                static_cast<std::size_t>(frameCount) * sizeof(float),
            channelCount, frameCount, stride, settings.channelSelection);
        break;
      case LiveAudioIngressRecord::Kind::media:
        loaded = processor.loadMedia(avBlock, settings.channelSelection);
        break;
      case LiveAudioIngressRecord::Kind::device:
        loaded = processor.loadStereo(static_cast<const float*>(data), right, frameCount);
        break;
    }
    if (!loaded) return;
    if (kind != LiveAudioIngressRecord::Kind::device)
      frames = processor.retime(frames, disciplinedFrameCount < 0
                                            ? std::nullopt
                                            : std::optional<std::int64_t>(disciplinedFrameCount));
    MediaTimestamp at;
    try {
      at = MediaTimestamp(processor.placedPresentationNanoseconds(presentationNanoseconds));
    } catch (...) {
      return;
    }
    auto activity = [&](std::span<const float> l, std::span<const float> r,
                        const audio::SourceMeterPoint& point) {
      if (!impl->inputActivityMeters) return;
      audio::InputAudioActivityMeterStore::Scheduled reading;
      reading.inputID = stripKey;
      reading.isOutput = point.isOutput();
      reading.presentationNanoseconds = presentationNanoseconds;
      reading.level = audio::InputAudioActivityLevel::measure(l, r, point.gainDecibels());
      impl->inputActivityMeters->schedule(reading);
    };
    auto solo = [&](std::span<const float> l, std::span<const float> r) {
      try {
        impl->timeline.submitSolo(l, r, at);
      } catch (...) {
      }
    };
    const bool counts = !settings.isMuted && (settings.mixAssignments[AudioMix::master] ||
                                              settings.mixAssignments[AudioMix::busA] ||
                                              settings.mixAssignments[AudioMix::busB]);
    auto output = [&](const LiveAudioMixPlanes& planes, std::uint32_t routeMask) {
      try {
        const LiveAudioTimelinePlacement placement = impl->timeline.submit(planes, at, routeMask);
        if (counts) processor.countPlacement(placement, planes.frameCount);
      } catch (...) {
      }
    };
    std::optional<Processor::SoloHandler> soloHandler;
    if (soloed) soloHandler.emplace(solo);
    // The strip's sound at the show rate for input recording and the sync check; the
    // taps answer without a lock while nothing is attached.
    std::optional<InputRecordingAudioTaps::Handler> recording;
    std::optional<InputRecordingAudioTaps::Handler> syncCheck;
    if (impl->inputRecordingTaps)
      recording = impl->inputRecordingTaps->handler(stripKey, at, impl->showSampleRate);
    if (impl->syncCheckAudioTaps)
      syncCheck = impl->syncCheckAudioTaps->handler(stripKey, at, impl->showSampleRate);
    auto record = [&](std::span<const float> l, std::span<const float> r) {
      if (recording) (*recording)(l, r);
      if (syncCheck) (*syncCheck)(l, r);
    };
    std::optional<Processor::RecordingHandler> recordingHandler;
    if (recording || syncCheck) recordingHandler.emplace(record);
    processor.processNormalized(frames, settings, followWeight, recordingHandler, activity,
                                soloHandler, output);
    effect += processor.lastEffectNanoseconds();
  }
};

ProcessorPointer LiveAudioWorker::Impl::processorFor(const Uuid& key, std::int64_t rate,
                                                     std::int64_t channels, bool readsMedia) {
  const auto found = processors.find(key);
  if (found != processors.end()) {
    const Processor& existing = *found->second;
    if (existing.inputSampleRate() == rate && existing.inputChannelCount() == channels &&
        existing.showSampleRate() == showSampleRate && existing.readsMediaSamples() == readsMedia)
      return found->second;
    resetOnLane(found->second, laneKey(key));
    letGo(found->second);
  }
  std::shared_ptr<LiveAudioVST3Processing> path;
  if (vst3Configuration) path = vst3Configuration->path(VST3EffectChainTarget::source(key));
  auto made =
      std::make_shared<Processor>(rate, channels, showSampleRate, resamplingQuality,
                                  std::move(path), controlState->muteFadeMilliseconds, readsMedia);
  workload.prepareSource(laneKey(key));
  processors[key] = made;
  return made;
}

void LiveAudioWorker::Impl::drainIngress() {
  if (isShutDown) return;
  LiveAudioIngressRecord record;
  while (ingress.pop(record)) {
    LiveAudioIngressAdmission admission(&Impl::releaseAdmission, this, record.sourceID());
    decide(record, admission);
    // The record's samples now live in the lane work, if any; what is left (a dropped
    // block) is freed off the worker.
    retire(std::move(record.planar.storage));
    retire(std::move(record.device.storage));
  }
}

void LiveAudioWorker::Impl::decide(LiveAudioIngressRecord& record,
                                   LiveAudioIngressAdmission& admission) {
  const Uuid sourceID = record.sourceID();
  const auto stripsFound = controlState->strips.find(sourceID);
  LaneWork work;
  work.sourceID = sourceID;
  std::int64_t rate = 0;
  std::int64_t channels = 0;
  MediaTimestamp presentationTime = record.presentationTime;
  switch (record.kind) {
    case LiveAudioIngressRecord::Kind::planar: {
      const PlanarFloat32AudioBlock& block = record.planar;
      if (block.sampleCount > maximumBlockFrameCount || block.sampleCount < 0 ||
          block.channelCount < 1 || block.channelCount > 1024)
        return;
      if (stripsFound == controlState->strips.end()) return;
      rate = block.sampleRate;
      channels = block.channelCount;
      work.kind = LiveAudioIngressRecord::Kind::planar;
      work.data = block.data;
      work.stride = block.channelStrideBytes;
      work.channelCount = static_cast<std::int32_t>(block.channelCount);
      work.frameCount = static_cast<std::int32_t>(block.sampleCount);
      work.storage = std::move(record.planar.storage);
      break;
    }
    case LiveAudioIngressRecord::Kind::media: {
      const MediaAudioSample& sample = record.media;
      if (sample.descriptor.streamKind != MediaStreamKind::audio || !sample.audio.hasData() ||
          sample.audio.frameCount() > maximumBlockFrameCount)
        return;
      if (stripsFound == controlState->strips.end()) return;
      try {
        const Processor::Format format = Processor::mediaFormat(sample);
        rate = format.sampleRate;
        channels = format.channelCount;
      } catch (...) {
        return;
      }
      work.kind = LiveAudioIngressRecord::Kind::media;
      work.avBlock = std::move(record.media.audio);
      work.frameCount = static_cast<std::int32_t>(work.avBlock.frameCount());
      break;
    }
    case LiveAudioIngressRecord::Kind::device: {
      const DeviceAudioSample& sample = record.device;
      if (static_cast<std::int64_t>(sample.left.size()) > maximumBlockFrameCount) return;
      if (stripsFound == controlState->strips.end()) return;
      auto& compensator = deviceClockCompensators[sourceID];
      if (!compensator) compensator = std::make_unique<DeviceClockDriftCompensator>(showSampleRate);
      std::optional<DeviceAudioSample> answer;
      std::shared_ptr<const void> previousStorage;
      try {
        answer = compensator->process(sample, presentationTime, previousStorage);
      } catch (...) {
      }
      retire(std::move(previousStorage));
      if (!answer) return;
      presentationTime = answer->descriptor.timing.presentationTime;
      rate = answer->sampleRate;
      channels = 2;
      work.kind = LiveAudioIngressRecord::Kind::device;
      work.data = answer->left.data();
      work.right = answer->right.data();
      work.frameCount = static_cast<std::int32_t>(answer->left.size());
      work.busyUntilRead = answer->busyUntilRead;
      work.storage = std::move(answer->storage);
      break;
    }
  }
  const std::shared_ptr<const LiveAudioControlState::Strips>& strips = stripsFound->second;
  const bool readsMedia = record.kind == LiveAudioIngressRecord::Kind::media;
  try {
    work.first = processorFor(sourceID, rate, channels, readsMedia);
    if (strips->second && strips->secondStripID)
      work.second = processorFor(*strips->secondStripID, rate, channels, readsMedia);
  } catch (...) {
    if (work.busyUntilRead != nullptr) work.busyUntilRead->store(false);
    return;
  }
  work.strips = strips;
  work.firstSoloed = strips->first.isSoloed && soloOutput != nullptr;
  work.secondSoloed = strips->second && strips->second->isSoloed && soloOutput != nullptr;
  work.followWeight =
      strips->first.followsProgram
          ? static_cast<float>(controlState->compositeAudioFollowResolver.audioFollowWeight(
                sourceID, controlState->switcherState, presentationTime))
          : 1.0f;
  work.presentationNanoseconds = presentationTime.nanoseconds();
  work.disciplinedFrameCount = record.disciplinedFrameCount.value_or(-1);
  // The admission now travels with the lane work, which releases it once, also when
  // the lane refuses it.
  work.impl = this;
  admission.transfer();
  std::atomic<bool>* busy = work.busyUntilRead;
  if (!lanes->async(sourceID, std::move(work)) && busy != nullptr) busy->store(false);
}

void LiveAudioWorker::Impl::reconcile(std::shared_ptr<const LiveAudioControlState> state) {
  const std::int64_t fade = muteFadeFrameCount(state->muteFadeMilliseconds, showSampleRate);
  if (state->muteFadeMilliseconds != controlState->muteFadeMilliseconds) {
    const std::int64_t milliseconds = state->muteFadeMilliseconds;
    for (const auto& [key, processor] : processors) {
      lanes->lane(laneKey(key))
          .async(LiveAudioLaneJob::make([processor = processor, milliseconds]() noexcept {
            processor->setMuteFadeMilliseconds(milliseconds);
          }));
    }
  }
  (void)fade;
  letGo(controlState);
  controlState = std::move(state);
  if (!hasReceivedControlState) {
    hasReceivedControlState = true;
    for (AudioMix mix : allAudioMixes)
      mixMuteLevels.levels[mix] = controlState->mixMutes[mix] ? 0.0f : 1.0f;
  }
  std::map<Uuid, Uuid> owners;
  for (const auto& [inputID, settings] : controlState->inputs)
    if (splitIsActive(settings)) owners.emplace(settings.split->stripID, inputID);
  for (auto it = processors.begin(); it != processors.end();) {
    const Uuid& key = it->first;
    const bool live = controlState->inputs.contains(key) || owners.contains(key);
    if (live) {
      ++it;
      continue;
    }
    resetOnLane(it->second, laneKey(key));
    if (!laneOwners.contains(key)) lanes->removePin(key);
    letGo(it->second);
    it = processors.erase(it);
  }
  laneOwners = std::move(owners);
  for (auto it = deviceClockCompensators.begin(); it != deviceClockCompensators.end();) {
    if (controlState->inputs.contains(it->first)) {
      ++it;
    } else {
      it = deviceClockCompensators.erase(it);
    }
  }
  flushReleased();
}

void LiveAudioWorker::Impl::renderQuantum(const LiveAudioMixPlanes& planes, MediaTimestamp start,
                                          std::int64_t startFrame, bool jumped,
                                          const SoloRender& solo, std::int64_t nowNanoseconds,
                                          bool replacementPending, bool& swapReady,
                                          std::uint64_t& nonFinite) {
  const std::int64_t n = planes.frameCount;
  const std::size_t mixes = static_cast<std::size_t>(std::max<std::int64_t>(0, planes.mixCount));
  const LiveAudioControlState& state = *controlState;
  const std::uint64_t effectStart = uptime();
  if (vst3MixProcessor) vst3MixProcessor->processBuses(planes, startFrame, jumped);

  const bool fadesOut = replacementPending;
  const bool fadesIn = !replacementPending && fadesInAfterVST3Replacement;
  if (fadesOut) swapReady = true;
  const std::int64_t rampLength = timeline.quantumFrameCount();
  auto fadeIn = [&](std::size_t mix) {
    fadeInFromFirstSound(planes.left(mix), planes.right(mix), n, rampLength, fadeInProgress[mix]);
  };
  for (std::size_t mix = 1; mix < mixes; ++mix) {
    nonFinite += sanitize(planes.left(mix), n);
    nonFinite += sanitize(planes.right(mix), n);
  }
  LiveAudioMixPlanes buses = planes;
  const std::int64_t fade = muteFadeFrameCount(state.muteFadeMilliseconds, showSampleRate);
  auto gainAndMute = [&](AudioMix mix) {
    const std::size_t i = index(mix);
    const float gain = decibelsToGain(state.mixGains[mix].decibels);
    if (gain != 1.0f) {
      for (std::int64_t k = 0; k < n; ++k) {
        planes.left(i)[k] *= gain;
        planes.right(i)[k] *= gain;
      }
    }
    const float target = state.mixMutes[mix] ? 0.0f : 1.0f;
    const float from = mixMuteLevels.levels[mix];
    const float step = static_cast<float>(static_cast<double>(n) / static_cast<double>(fade));
    const float to = target < from ? std::max(target, from - step) : std::min(target, from + step);
    if (!(from == 1.0f && to == 1.0f)) {
      applyRamp(planes.left(i), n, from, to);
      applyRamp(planes.right(i), n, from, to);
    }
    mixMuteLevels.levels[mix] = to;
  };
  if (fadesOut && mixes > 1) {
    buses.base = planes.plane(2);
    buses.mixCount = planes.mixCount - 1;
    replacementRamp(buses, false);
  }
  if (fadesIn)
    for (std::size_t mix = 1; mix < mixes && mix < audioMixCount; ++mix) fadeIn(mix);
  for (std::size_t mix = 1; mix < mixes && mix < audioMixCount; ++mix) {
    const auto bus = static_cast<AudioMix>(mix);
    gainAndMute(bus);
    if (state.auxBusReturnsToMaster[bus]) {
      for (std::int64_t k = 0; k < n; ++k) {
        planes.left(0)[k] += planes.left(mix)[k];
        planes.right(0)[k] += planes.right(mix)[k];
      }
    }
  }
  if (mixes >= 1) {
    if (vst3MixProcessor) vst3MixProcessor->processMaster(planes, startFrame);
    nonFinite += sanitize(planes.left(0), n);
    nonFinite += sanitize(planes.right(0), n);
    if (fadesOut) {
      LiveAudioMixPlanes master = planes;
      master.mixCount = 1;
      replacementRamp(master, false);
    }
    if (fadesIn) fadeIn(0);
    gainAndMute(AudioMix::master);
  }
  lastMixEffectNanoseconds = uptime() - effectStart;
  if (fadesIn) {
    // Done when every mix has faded in; a mix still silent after a whole timeline of
    // frames is not coming back from the swap, and starts later without a fade.
    fadeInWaitedFrameCount += n;
    bool done = true;
    for (std::size_t mix = 0; mix < mixes && mix < audioMixCount; ++mix)
      done = done && fadeInProgress[mix] >= rampLength;
    if (done || fadeInWaitedFrameCount > timeline.capacityFrameCount())
      fadesInAfterVST3Replacement = false;
  }

  if (mixes >= 1) {
    float level = 1.0f;
    if (const auto& blackout = state.switcherState.blackout) {
      double p = 0;
      if (nowNanoseconds > blackout->startedAt.nanoseconds()) {
        const double duration = static_cast<double>(blackout->duration.nanoseconds());
        p = duration <= 0
                ? 1.0
                : std::min(1.0,
                           static_cast<double>(nowNanoseconds - blackout->startedAt.nanoseconds()) /
                               duration);
      }
      level = static_cast<float>(blackout->startLevel +
                                 (blackout->targetLevel - blackout->startLevel) * p);
    }
    if (!(masterBlackoutLevel == 1.0f && level == 1.0f) && n > 0) {
      applyRamp(planes.left(0), n, masterBlackoutLevel, level);
      applyRamp(planes.right(0), n, masterBlackoutLevel, level);
    }
    masterBlackoutLevel = level;
  }

  if (inputActivityMeters) {
    const std::int64_t end =
        start.nanoseconds() +
        static_cast<std::int64_t>(static_cast<Wide>(n) * 1'000'000'000 / showSampleRate);
    inputActivityMeters->releaseRendered(end);
  }
  for (std::size_t mix = 0; mix < mixes && mix < audioMixCount; ++mix) {
    const std::span<const float> left(planes.left(mix), static_cast<std::size_t>(n));
    const std::span<const float> right(planes.right(mix), static_cast<std::size_t>(n));
    if (mixActivityMeters)
      mixActivityMeters->submit(static_cast<AudioMix>(mix),
                                audio::InputAudioActivityLevel::measure(left, right, 0));
    if (programAudioTap) {
      ProgramAudioQueueList& list = tapQueues[mix];
      programAudioTap->queues(static_cast<AudioMix>(mix), list);
      ProgramAudioTap::write(list, left, right, startFrame, jumped);
      list.clear();
    }
  }
  if (!outputs.empty()) {
    const std::size_t planeCount = 2 * std::min(mixes, audioMixCount);
    for (std::size_t p = 0; p < planeCount; ++p) planeStarts[p] = planes.plane(p);
    for (const Output& output : outputs)
      if (output)
        output->enqueueMixPlanes(planeStarts.data(), planeCount, static_cast<std::uint64_t>(n));
  }
  if (soloOutput && mixes >= 1)
    soloOutput->render(planes.left(0), planes.right(0), n, solo, soloHostSink.get());
}

void LiveAudioWorker::Impl::render() {
  const std::uint64_t passStart = uptime();
  lastMixEffectNanoseconds = 0;
  drainIngress();
  bool swapReady = false;
  std::uint64_t nonFinite = 0;
  if (!isShutDown) {
    try {
      const MediaTimestamp now = MediaHostClock::currentTimestamp();
      const bool pending = pendingVST3Replacement.has_value();
      auto handler = [&](const LiveAudioMixPlanes& planes, MediaTimestamp start,
                         std::int64_t startFrame, bool jumped, const SoloRender& solo) {
        renderQuantum(planes, start, startFrame, jumped, solo, now.nanoseconds(), pending,
                      swapReady, nonFinite);
      };
      timeline.renderReadyPlanes(now, pending ? std::optional<std::int64_t>(1) : std::nullopt,
                                 handler);
    } catch (...) {
    }
  }
  nonFiniteMixEffectSampleCount += nonFinite;
  if (swapReady) performPendingVST3Replacement(true);
  workload.recordRender(uptime() - passStart, lastMixEffectNanoseconds);
}

void LiveAudioWorker::Impl::dropProcessing() {
  for (auto& [key, processor] : processors) letGo(processor);
  processors.clear();
  lanes->clearPins();
}

void LiveAudioWorker::Impl::installConfiguration(std::shared_ptr<Configuration> configuration) {
  if (vst3MixProcessor) {
    // The mix processor shares the old paths; they go with it.
    released.push_back(std::shared_ptr<const void>(std::move(vst3MixProcessor)));
  }
  letGo(vst3Configuration);
  vst3Configuration = std::move(configuration);
  if (!vst3Configuration) return;
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths;
  for (AudioMix mix : allAudioMixes)
    paths.push_back(vst3Configuration->path(VST3EffectChainTarget::mix(mix)));
  vst3MixProcessor = std::make_unique<LiveAudioVST3MixProcessor>(
      std::move(paths), vst3Configuration->busAlignmentFrameCount(),
      vst3Configuration->mixLatencyFrameCount() - vst3Configuration->busAlignmentFrameCount(),
      lanes.get());
  const auto timing = vst3Configuration->timing();
  vst3MixProcessor->retime(timing.busAlignmentFrameCount, timing.masterFrameCount);
}

void LiveAudioWorker::Impl::performPendingVST3Replacement(bool fadeIn) {
  if (!pendingVST3Replacement) return;
  if (!lanes->quiesceAndWait(std::chrono::milliseconds(50))) return;
  PendingVST3Replacement request = std::move(*pendingVST3Replacement);
  pendingVST3Replacement.reset();
  std::optional<LiveAudioVST3StateCapture> capture;
  std::vector<std::shared_ptr<Configuration>> givenUp;
  if (vst3Configuration) {
    capture = vst3Configuration->captureStateSnapshot();
    givenUp.push_back(vst3Configuration);
  }
  // Every processor is dropped next and its converter with it: only the effect paths'
  // history is reset, and the converters, whose reset allocates, are left alone.
  for (auto& [key, processor] : processors) processor->resetEffects();
  dropProcessing();
  timeline.reset();
  installConfiguration(std::move(request.configuration));
  fadesInAfterVST3Replacement = fadeIn;
  fadeInProgress.fill(-1);
  fadeInWaitedFrameCount = 0;
  flushReleased();
  if (request.completion) request.completion(true, std::move(capture), std::move(givenUp));
}

}  // namespace vorlantic

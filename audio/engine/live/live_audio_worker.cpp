#include "audio/engine/live/live_audio_worker.h"

#include "audio/engine/live/live_audio_worker_impl.h"

namespace vorlantic {

// ---------------------------------------------------------------------------------------

LiveAudioControlState LiveAudioControlState::initial() {
  LiveAudioControlState state;
  const SwitcherSettings& settings = SwitcherSettings::default_();
  state.switcherState.previewInputID = settings.previewInputID;
  state.switcherState.programInputID = settings.programInputID;
  return state;
}

LiveAudioControlState LiveAudioControlState::of(const Show& show,
                                                const SwitcherRuntimeState& switcherState) {
  LiveAudioControlState state;
  state.inputs = LiveAudioWorker::mixedInputSettings(show.inputs);
  state.compositeAudioFollowResolver = CompositeAudioFollowResolver(show.inputs);
  state.auxBusReturnsToMaster =
      show.audio.auxBusReturnsToMaster.value_or(AudioBusMasterReturnSettings::default_());
  state.mixGains = show.audio.mixGains;
  state.mixMutes = show.audio.mixMutes;
  state.muteFadeMilliseconds = std::clamp<std::int64_t>(show.audio.muteFadeMilliseconds, 0, 2000);
  state.switcherState = switcherState;
  return state;
}

std::map<Uuid, InputAudioSettings> LiveAudioWorker::mixedInputSettings(
    const std::vector<ShowInput>& inputs) {
  std::map<Uuid, InputAudioSettings> result;
  for (const ShowInput& input : inputs) {
    const InputAudioPairing& pairing = input.audio.pairing;
    const bool paired = pairing.includesOwn || !pairing.otherInputIDs.empty();
    bool heard = false;
    const auto& source = input.source;
    if (source.as<AudioDeviceInputSettings>() || source.as<ReplayInputSettings>()) {
      heard = true;
    } else if (const auto* ndi = source.as<NDIInputSettings>()) {
      heard = ndi->streamQuality == NDIStreamQuality::audioOnly || paired;
    } else if (source.as<BlackmagicInputSettings>() || source.as<MediaFileInputSettings>() ||
               source.as<NetworkInputSettings>()) {
      heard = paired;
    } else if (const auto* window = source.as<WindowCaptureSettings>()) {
      heard = window->capturesAudio && paired;
    }
    if (heard) result.emplace(input.id, input.audio);
  }
  return result;
}

std::int64_t LiveAudioWorker::muteFadeFrameCount(std::int64_t muteFadeMilliseconds,
                                                 std::int64_t showSampleRate) {
  const Wide f = Wide{std::max<std::int64_t>(0, muteFadeMilliseconds)} * Wide{showSampleRate};
  if (f < 1000) return 1;
  const Wide frames = f / 1000;
  return frames > largestFrameCount ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(frames);
}

std::int64_t LiveAudioWorker::timelineCapacityFrameCount(std::int64_t playoutFrameCount,
                                                         std::int64_t sampleRate) {
  if (sampleRate < 1 || playoutFrameCount < 0) invalidPlayout();
  const std::int64_t playoutMilliseconds =
      checked(Wide{playoutFrameCount} * 1000 / Wide{sampleRate});
  if (playoutMilliseconds > std::numeric_limits<std::int64_t>::max() - 100) invalidPlayout();
  const Wide capacity = Wide{framesForMilliseconds(sampleRate, 10)} +
                        Wide{framesForMilliseconds(sampleRate, playoutMilliseconds + 100)} + 49'152;
  return std::max(checked(capacity), checked(Wide{playoutFrameCount} * 4));
}

std::int64_t LiveAudioWorker::timelineCapacityNanoseconds(std::int64_t capacityFrameCount,
                                                          std::int64_t sampleRate) {
  if (sampleRate < 1 || capacityFrameCount < 0) invalidPlayout();
  return checked(Wide{capacityFrameCount} * 1'000'000'000 / Wide{sampleRate});
}

// ---------------------------------------------------------------------------------------

LiveAudioWorker::LiveAudioWorker() = default;

LiveAudioWorker::~LiveAudioWorker() {
  if (!impl_) return;
  impl_->housekeeping.cancel();
  if (impl_->queue) impl_->queue->stop();
  impl_->retiring.drain();
  impl_->flushReleased();
}

std::shared_ptr<LiveAudioWorker> LiveAudioWorker::create(
    Output output, std::int64_t showSampleRate, AudioResamplingQuality resamplingQuality,
    std::int64_t playoutFrameCount,
    std::shared_ptr<audio::InputAudioActivityMeterStore> inputActivityMeters,
    std::shared_ptr<audio::MixAudioActivityMeterStore> mixActivityMeters,
    std::shared_ptr<ProgramAudioTap> programAudioTap,
    std::shared_ptr<InputRecordingAudioTaps> inputRecordingTaps,
    std::shared_ptr<InputRecordingAudioTaps> syncCheckAudioTaps,
    std::shared_ptr<LiveAudioVST3RuntimeConfiguration> vst3Configuration, Options options) {
  if (showSampleRate < 1) invalidPlayout();
  checked(Wide{showSampleRate} * 100 + 999);
  const std::int64_t capacity = timelineCapacityFrameCount(playoutFrameCount, showSampleRate);
  std::shared_ptr<LiveAudioWorker> worker(new LiveAudioWorker());
  worker->impl_ =
      std::make_unique<Impl>(showSampleRate, capacity, options.releaseQueue,
                             options.laneCount.value_or(LiveAudioSourceLanes::defaultLaneCount()));
  Impl& impl = *worker->impl_;
  if (output) impl.outputs.push_back(output);
  impl.soloHost = output;
  if (output) impl.soloHostSink = std::make_unique<SoloPairOutputSink>(*output);
  impl.resamplingQuality = resamplingQuality;
  impl.inputActivityMeters = std::move(inputActivityMeters);
  impl.mixActivityMeters = std::move(mixActivityMeters);
  impl.programAudioTap = std::move(programAudioTap);
  impl.inputRecordingTaps = std::move(inputRecordingTaps);
  impl.syncCheckAudioTaps = std::move(syncCheckAudioTaps);
  impl.timelineCapacityNanoseconds = timelineCapacityNanoseconds(capacity, showSampleRate);
  impl.reportingFlag = &worker->isReportingWorkload;
  impl.installConfiguration(std::move(vst3Configuration));
  std::weak_ptr<LiveAudioWorker> weak = worker;
  Impl* raw = &impl;
  impl.queue = std::make_unique<LiveAudioWorkerQueue>(
      [raw] { raw->render(); }, [raw] { raw->drainIngress(); },
      [raw](std::shared_ptr<const void>&& closure) { raw->retire(std::move(closure)); },
      renderIntervalNanoseconds);
  impl.housekeeping = impl.releaseQueue->every(
      std::chrono::milliseconds(20), std::chrono::milliseconds(10), [raw] { raw->keepHouse(); });
  if (options.startsRenderTimer) impl.queue->setTimer(true);
  return worker;
}

template <class Work>
void LiveAudioWorker::onQueue(Work work) {
  std::weak_ptr<LiveAudioWorker> weak = weak_from_this();
  impl_->queue->async([weak, work = std::move(work)]() mutable {
    auto worker = weak.lock();
    work(worker ? worker->impl_.get() : nullptr);
    // Never destroyed on its own queue: a last reference goes to the release queue.
    if (worker && worker.use_count() == 1) {
      TaskQueue* release = worker->impl_->releaseQueue;
      release->async([worker = std::move(worker)]() mutable { worker.reset(); });
    }
  });
}

void LiveAudioWorker::sync(const std::function<void()>& work) {
  if (impl_->queue->isCurrent()) {
    work();
    return;
  }
  // An atomic wait, so that the worker takes no lock to say it is done.
  std::atomic<bool> finished{false};
  impl_->queue->async([&] {
    struct Done {
      std::atomic<bool>& finished;
      ~Done() {
        finished.store(true);
        finished.notify_all();
      }
    } done{finished};
    work();
  });
  finished.wait(false);
}

// Runs in real time (the worker's tick).
void LiveAudioWorker::renderReadyTimeline() { impl_->render(); }

std::uint64_t LiveAudioWorker::failedControlClosureCount() const noexcept {
  return impl_->queue->failedClosureCount();
}

bool LiveAudioWorker::quiesceLanes(std::chrono::nanoseconds timeout) {
  // The lanes' finished jobs are left to the release queue's timer: each lane's retired
  // ring has that one consumer.
  return impl_->lanes->quiesceAndWait(timeout);
}

void LiveAudioWorker::update(const Show& show, const SwitcherRuntimeState& switcherState) {
  update(LiveAudioControlState::of(show, switcherState));
}

void LiveAudioWorker::update(LiveAudioControlState state) {
  // The strips' settings are derived here, on the calling thread, once per state.
  state.strips.clear();
  for (const auto& [inputID, settings] : state.inputs) {
    LiveAudioControlState::Strips strips;
    strips.first = settings;
    if (splitIsActive(settings)) strips.first.heardChannel = InputAudioSplitChannel::first;
    if (settings.split) {
      strips.second = settings.secondStripSettings();
      if (strips.second) strips.secondStripID = settings.split->stripID;
    }
    state.strips.emplace(inputID,
                         std::make_shared<const LiveAudioControlState::Strips>(std::move(strips)));
  }
  auto shared = std::make_shared<const LiveAudioControlState>(std::move(state));
  onQueue([shared](Impl* impl) mutable {
    if (impl != nullptr) impl->reconcile(std::move(shared));
  });
}

void LiveAudioWorker::setMixGraceMilliseconds(std::int64_t milliseconds) {
  onQueue([milliseconds](Impl* impl) {
    if (impl != nullptr) impl->timeline.setGraceMilliseconds(milliseconds);
  });
}

void LiveAudioWorker::setOutputs(std::vector<Output> outputs, Output soloHost,
                                 std::function<void()> completion) {
  std::unique_ptr<SoloPairOutputSink> sink;
  if (soloHost) sink = std::make_unique<SoloPairOutputSink>(*soloHost);
  auto moved = std::make_shared<
      std::tuple<std::vector<Output>, Output, std::unique_ptr<SoloPairOutputSink>>>(
      std::move(outputs), std::move(soloHost), std::move(sink));
  onQueue([moved, completion = std::move(completion)](Impl* impl) {
    if (impl != nullptr) {
      auto& [newOutputs, newHost, newSink] = *moved;
      std::swap(impl->outputs, newOutputs);
      std::swap(impl->soloHost, newHost);
      std::swap(impl->soloHostSink, newSink);
      // The devices given up are stopped and freed off the worker.
      impl->released.push_back(moved);
      impl->flushReleased();
    }
    if (completion) completion();
  });
}

void LiveAudioWorker::setSolo(bool isOn, std::shared_ptr<LiveAudioSoloSink> sink, float levelLinear,
                              std::shared_ptr<audio::MixAudioActivityMeterStore> meters,
                              std::function<void()> completion) {
  std::shared_ptr<LiveAudioSoloOutput> solo;
  if (isOn)
    solo = std::make_shared<LiveAudioSoloOutput>(std::move(sink), std::move(meters), levelLinear,
                                                 impl_->timeline.quantumFrameCount());
  onQueue([solo, completion = std::move(completion)](Impl* impl) mutable {
    if (impl != nullptr) {
      impl->letGo(impl->soloOutput);
      impl->soloOutput = std::move(solo);
      impl->flushReleased();
    }
    if (completion) completion();
  });
}

void LiveAudioWorker::setSoloLevel(float level) {
  onQueue([level](Impl* impl) {
    if (impl != nullptr && impl->soloOutput)
      impl->soloOutput->setTargetLevel(std::isfinite(level) && level >= 0 ? level : 0.0f);
  });
}

void LiveAudioWorker::timelineStatistics(
    std::function<void(std::optional<LiveAudioTimelineStatistics>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    completion(impl != nullptr ? std::optional(impl->timeline.statistics()) : std::nullopt);
  });
}

void LiveAudioWorker::placementCounts(
    std::function<void(std::optional<std::map<Uuid, SourceAudioPlacementCounts>>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr) return completion(std::nullopt);
    std::map<Uuid, SourceAudioPlacementCounts> counts;
    for (const auto& [key, processor] : impl->processors)
      counts[key] = {processor->keptFrames(), processor->lateFrames(), processor->earlyFrames()};
    completion(std::move(counts));
  });
}

void LiveAudioWorker::sampleHealth(
    std::function<void(std::optional<LiveAudioSampleHealth>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr) return completion(std::nullopt);
    LiveAudioSampleHealth health;
    for (const auto& [key, processor] : impl->processors) {
      const std::uint64_t input = processor->nonFiniteInputSamples();
      const std::uint64_t effect = processor->nonFiniteEffectSamples();
      if (input == 0 && effect == 0) continue;
      health.inputSampleCount += input;
      health.effectSampleCount += effect;
      health.sourceIDs.insert(impl->laneKey(key));
    }
    health.mixEffectSampleCount = impl->nonFiniteMixEffectSampleCount;
    completion(std::move(health));
  });
}

void LiveAudioWorker::shutdown(std::chrono::nanoseconds quiesceTimeout,
                               ShutdownCompletion completion) {
  std::shared_ptr<LiveAudioWorker> strong = shared_from_this();
  impl_->queue->async([strong, quiesceTimeout, completion = std::move(completion)]() mutable {
    Impl& impl = *strong->impl_;
    impl.queue->setTimer(false);
    impl.isShutDown = true;
    if (impl.pendingVST3Replacement) {
      PendingVST3Replacement request = std::move(*impl.pendingVST3Replacement);
      impl.pendingVST3Replacement.reset();
      if (request.completion) request.completion(false, std::nullopt, {request.configuration});
    }
    std::optional<LiveAudioVST3StateCapture> capture;
    if (impl.lanes->quiesceAndWait(quiesceTimeout)) {
      if (impl.vst3Configuration) capture = impl.vst3Configuration->captureStateSnapshot();
    } else {
      VorlanticLog::audio().error(
          "Plug-in state was not captured while stopping: a source is still inside its effect "
          "chain.");
    }
    // Blocks still in the ring are dropped, their admissions released.
    LiveAudioIngressRecord record;
    while (impl.ingress.pop(record)) Impl::releaseAdmission(&impl, record.sourceID());
    impl.dropProcessing();
    impl.deviceClockCompensators.clear();
    std::vector<std::shared_ptr<Configuration>> givenUp;
    if (impl.vst3Configuration) givenUp.push_back(impl.vst3Configuration);
    impl.installConfiguration(nullptr);
    impl.flushReleased();
    if (completion) completion(std::move(capture), std::move(givenUp));
    // The last reference may be this one: the worker is then released off its queue.
    impl.releaseQueue->async([strong = std::move(strong)]() mutable { strong.reset(); });
  });
}

// Runs in real time (a source's thread or the worker's).
void LiveAudioWorker::submit(const DeckLinkAudioSample& sample, MediaTimestamp presentationTime,
                             std::optional<std::int64_t> disciplinedFrameCount) {
  submit(static_cast<const PlanarFloat32AudioBlock&>(sample), presentationTime,
         disciplinedFrameCount);
}

// Runs in real time (a source's thread or the worker's).
bool LiveAudioWorker::submit(const PlanarFloat32AudioBlock& block, MediaTimestamp presentationTime,
                             std::optional<std::int64_t> disciplinedFrameCount) {
  LiveAudioIngressRecord record;
  record.kind = LiveAudioIngressRecord::Kind::planar;
  record.planar = block;
  record.presentationTime = presentationTime;
  record.disciplinedFrameCount = disciplinedFrameCount;
  return impl_->admit(std::move(record));
}

void LiveAudioWorker::submit(const MediaAudioSample& sample, MediaTimestamp presentationTime,
                             std::optional<std::int64_t> disciplinedFrameCount) {
  LiveAudioIngressRecord record;
  record.kind = LiveAudioIngressRecord::Kind::media;
  record.media = sample;
  record.presentationTime = presentationTime;
  record.disciplinedFrameCount = disciplinedFrameCount;
  impl_->admit(std::move(record));
}

// Runs in real time (a source's thread or the worker's).
void LiveAudioWorker::submit(const DeviceAudioSample& sample, MediaTimestamp presentationTime) {
  LiveAudioIngressRecord record;
  record.kind = LiveAudioIngressRecord::Kind::device;
  record.device = sample;
  record.presentationTime = presentationTime;
  impl_->admit(std::move(record));
}

void LiveAudioWorker::reset(const Uuid& inputID) {
  onQueue([inputID](Impl* impl) {
    if (impl == nullptr) return;
    const auto compensator = impl->deviceClockCompensators.find(inputID);
    if (compensator != impl->deviceClockCompensators.end()) compensator->second->dropPending();
    impl->workload.removeSource(inputID);
    const auto own = impl->processors.find(inputID);
    if (own != impl->processors.end()) impl->resetOnLane(own->second, inputID);
    for (const auto& [strip, owner] : impl->laneOwners) {
      if (owner != inputID) continue;
      const auto found = impl->processors.find(strip);
      if (found != impl->processors.end()) impl->resetOnLane(found->second, inputID);
    }
  });
}

void LiveAudioWorker::captureVST3State(
    std::function<void(std::optional<LiveAudioVST3StateCapture>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr) return completion(std::nullopt);
    if (!impl->lanes->quiesceAndWait(std::chrono::milliseconds(50))) {
      VorlanticLog::audio().error(
          "Plug-in state was not captured: a source is still inside its effect chain. The "
          "Show keeps the settings it already had.");
      return completion(std::nullopt);
    }
    completion(impl->vst3Configuration
                   ? std::optional(impl->vst3Configuration->captureStateSnapshot())
                   : std::nullopt);
  });
}

void LiveAudioWorker::replaceVST3Configuration(
    std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration,
    ReplacementCompletion completion) {
  onQueue([configuration, completion = std::move(completion)](Impl* impl) mutable {
    if (impl == nullptr || impl->isShutDown) {
      if (completion) completion(false, std::nullopt, {configuration});
      return;
    }
    if (impl->pendingVST3Replacement) {
      // The request it displaces is answered, not forgotten: its sender waits for it.
      PendingVST3Replacement displaced = std::move(*impl->pendingVST3Replacement);
      impl->pendingVST3Replacement.reset();
      if (displaced.completion)
        displaced.completion(false, std::nullopt, {displaced.configuration});
    }
    impl->pendingVST3Replacement =
        PendingVST3Replacement{std::move(configuration), std::move(completion)};
    if (!impl->timeline.nextRenderFrame()) impl->performPendingVST3Replacement(false);
  });
}

void LiveAudioWorker::setVST3EffectBypassed(bool bypassed, const VST3EffectChainTarget& target,
                                            const Uuid& effectID, ChangeCompletion completion) {
  onQueue([bypassed, target, effectID, completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr || !impl->vst3Configuration) return completion(false, std::nullopt);
    const bool changed = impl->vst3Configuration->setBypassed(bypassed, target, effectID);
    const auto timing = impl->vst3Configuration->timing();
    if (impl->vst3MixProcessor)
      impl->vst3MixProcessor->retime(timing.busAlignmentFrameCount, timing.masterFrameCount);
    completion(changed, timing);
  });
}

void LiveAudioWorker::setBuiltInEffects(const audio::VorlanticBuiltInEffectsParameters& parameters,
                                        const VST3EffectChainTarget& target,
                                        ChangeCompletion completion) {
  onQueue([parameters, target, completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr || !impl->vst3Configuration) return completion(false, std::nullopt);
    const bool changed = impl->vst3Configuration->setBuiltInEffects(parameters, target);
    const auto timing = impl->vst3Configuration->timing();
    if (impl->vst3MixProcessor)
      impl->vst3MixProcessor->retime(timing.busAlignmentFrameCount, timing.masterFrameCount);
    completion(changed, timing);
  });
}

const LiveAudioMixMuteLevels& LiveAudioWorker::mixMuteLevels() const noexcept {
  return impl_->mixMuteLevels;
}
float LiveAudioWorker::masterBlackoutLevel() const noexcept { return impl_->masterBlackoutLevel; }
bool LiveAudioWorker::hasReceivedControlState() const noexcept {
  return impl_->hasReceivedControlState;
}
std::size_t LiveAudioWorker::processorCount() const noexcept { return impl_->processors.size(); }
bool LiveAudioWorker::hasProcessor(const Uuid& stripKey) const noexcept {
  return impl_->processors.contains(stripKey);
}
bool LiveAudioWorker::hasCompensator(const Uuid& inputID) const noexcept {
  return impl_->deviceClockCompensators.contains(inputID);
}
std::optional<std::size_t> LiveAudioWorker::pinnedLane(const Uuid& sourceID) const {
  return impl_->lanes->pinnedLane(sourceID);
}
std::int64_t LiveAudioWorker::graceFrameCount() const { return impl_->timeline.graceFrameCount(); }
std::int64_t LiveAudioWorker::processorMuteFadeFrames(const Uuid& stripKey) const {
  const auto found = impl_->processors.find(stripKey);
  return found == impl_->processors.end() ? -1 : found->second->muteFadeFrames();
}
std::uint64_t LiveAudioWorker::droppedBlockCount() const {
  std::lock_guard guard(impl_->ingressLock);
  return impl_->ingressLimiter.droppedBlockCount;
}
std::uint64_t LiveAudioWorker::workerFreeCount() const noexcept { return impl_->workerFreeCount; }
std::size_t LiveAudioWorker::freeRetired() { return impl_->retiring.drain(); }
std::uint64_t LiveAudioWorker::ingressOverflowReportCount() const {
  std::lock_guard guard(impl_->ingressLock);
  return impl_->ingressOverflowReportCount;
}
bool LiveAudioWorker::hasPendingVST3Replacement() const noexcept {
  return impl_->pendingVST3Replacement.has_value();
}
std::shared_ptr<LiveAudioVST3RuntimeConfiguration> LiveAudioWorker::vst3Configuration()
    const noexcept {
  return impl_->vst3Configuration;
}
LiveAudioTimelineAccumulator& LiveAudioWorker::timeline() noexcept { return impl_->timeline; }
LiveAudioSourceLanes& LiveAudioWorker::lanes() noexcept { return *impl_->lanes; }
LiveAudioWorkloadMonitor& LiveAudioWorker::workloadMonitor() noexcept { return impl_->workload; }

}  // namespace vorlantic

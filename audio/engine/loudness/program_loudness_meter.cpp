#include "audio/engine/loudness/program_loudness_meter.h"

#include <chrono>
#include <cmath>
#include <span>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "audio/loudness/live_loudness_measure.h"
#include "audio/program_audio_queue.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/uuid.h"

namespace vorlantic::audio {

namespace {

using namespace std::chrono_literals;

constexpr int kDrainsPerPublication = 5;
// 1 s without Master blocks.
constexpr int kDrainsUntilSilence = 20;

int framesPerBlockFor(int sampleRate) { return sampleRate > 0 ? (sampleRate + 99) / 100 : 1; }

}  // namespace

const ProgramLoudnessSnapshot& ProgramLoudnessSnapshot::initial() {
  static const ProgramLoudnessSnapshot snapshot{};
  return snapshot;
}

std::optional<double> ProgramLoudnessSnapshot::roundedToTenth(std::optional<double> value) {
  if (!value) return std::nullopt;
  return std::round(*value * 10) / 10;
}

struct ProgramLoudnessMeter::State {
  State(ProgramAudioTap& tap, int sampleRate, Publish publish, PeriodicTiming timing)
      : tap(tap),
        sampleRate(sampleRate),
        publish(std::move(publish)),
        timing(std::move(timing)),
        measure(sampleRate) {}

  struct Registration {
    Uuid id;
    std::shared_ptr<ProgramAudioQueue> queue;
  };

  ProgramAudioTap& tap;
  const int sampleRate;
  const Publish publish;
  const PeriodicTiming timing;

  // Everything below only on the meter's queue.
  LiveLoudnessMeasure measure;
  RepeatingTimer timer;
  std::optional<Registration> registration;
  std::vector<float> scratchLeft;
  std::vector<float> scratchRight;
  int drainsSincePublication = 0;
  int drainsWithoutAudio = 0;
  ProgramLoudnessSnapshot lastPublished = ProgramLoudnessSnapshot::initial();
  std::uint64_t earlierLostBlockCount = 0;

  void start(bool drainedByTimer, TaskQueue& queue) {
    if (registration) return;
    const int framesPerBlock = framesPerBlockFor(sampleRate);
    scratchLeft.assign(static_cast<std::size_t>(framesPerBlock), 0.0f);
    scratchRight.assign(static_cast<std::size_t>(framesPerBlock), 0.0f);
    auto queueOfBlocks = std::make_shared<ProgramAudioQueue>(framesPerBlock, capacityBlocks);
    const Uuid id = Uuid::random();
    try {
      tap.register_(id, AudioMix::master, queueOfBlocks);
    } catch (const Error& error) {
      // Master has as many outputs as it can feed: the readout stays as it is.
      VorlanticLog::audio().error("The Program loudness meter could not listen to Master: {}",
                                  error.description());
      return;
    }
    registration = Registration{id, std::move(queueOfBlocks)};
    if (drainedByTimer) {
      timer = timing.startTimer(queue, 50ms, 50ms, 10ms, [this] { drain(); });
    }
  }

  void stop() {
    timer.cancel();
    timer = RepeatingTimer();
    if (!registration) return;
    tap.unregister(registration->id);
    earlierLostBlockCount += registration->queue->refusedBlocks();
    registration.reset();
  }

  void clearIntegrated() {
    measure.blocks.clear();
    measure.contiguousSubBlocks = 0;
    measure.currentSubBlockSum = 0;
    measure.currentSubBlockFrames = 0;
    publishIfChanged();
  }

  void drain() {
    if (drainBlocks()) {
      drainsWithoutAudio = 0;
    } else if (drainsWithoutAudio < kDrainsUntilSilence) {
      if (++drainsWithoutAudio == kDrainsUntilSilence) {
        measure.contiguousSubBlocks = 0;
        measure.currentSubBlockSum = 0;
        measure.currentSubBlockFrames = 0;
        measure.forgetShortTerm();
        measure.expectedStartFrame.reset();
      }
    }
    if (++drainsSincePublication == kDrainsPerPublication) {
      drainsSincePublication = 0;
      publishIfChanged();
    }
  }

  bool drainBlocks() {
    if (!registration) return false;
    bool measured = false;
    while (const auto header = registration->queue->dequeue(scratchLeft, scratchRight)) {
      const auto frames = static_cast<std::size_t>(header->frameCount);
      measure.add(std::span<const float>(scratchLeft.data(), frames),
                  std::span<const float>(scratchRight.data(), frames), header->startFrame);
      measured = true;
    }
    return measured;
  }

  void publishIfChanged() {
    ProgramLoudnessSnapshot snapshot;
    snapshot.shortTermLUFS = ProgramLoudnessSnapshot::roundedToTenth(measure.shortTermLUFS());
    snapshot.integratedLUFS =
        ProgramLoudnessSnapshot::roundedToTenth(measure.blocks.integratedLUFS());
    snapshot.lostBlockCount =
        earlierLostBlockCount + (registration ? registration->queue->refusedBlocks() : 0);
    if (snapshot == lastPublished) return;
    lastPublished = snapshot;
    if (publish) publish(snapshot);
  }
};

ProgramLoudnessMeter::ProgramLoudnessMeter(ProgramAudioTap& tap, int sampleRate, Publish publish,
                                           PeriodicTiming timing)
    : state_(std::make_unique<State>(tap, sampleRate, std::move(publish), std::move(timing))),
      queue_(queueLabel) {}

ProgramLoudnessMeter::~ProgramLoudnessMeter() {
  queue_.sync([this] { state_->stop(); });
}

void ProgramLoudnessMeter::start(bool drainedByTimer) {
  queue_.async([this, drainedByTimer] { state_->start(drainedByTimer, queue_); });
}

void ProgramLoudnessMeter::stop() {
  queue_.async([this] { state_->stop(); });
}

void ProgramLoudnessMeter::clearIntegrated() {
  queue_.async([this] { state_->clearIntegrated(); });
}

void LatestSnapshotHop::post(const ProgramLoudnessSnapshot& snapshot) {
  bool wasEmpty = false;
  {
    std::lock_guard guard(lock_);
    wasEmpty = !waiting_;
    waiting_ = snapshot;
  }
  if (!wasEmpty) return;
  MainQueue::shared().async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    std::optional<ProgramLoudnessSnapshot> snapshot;
    Deliver deliver;
    {
      std::lock_guard guard(self->lock_);
      snapshot = std::exchange(self->waiting_, std::nullopt);
      deliver = self->deliver_;
    }
    if (snapshot && deliver) deliver(*snapshot);
  });
}

void LatestSnapshotHop::setDeliver(Deliver deliver) {
  std::lock_guard guard(lock_);
  deliver_ = std::move(deliver);
}

ProgramLoudnessDisplay::ProgramLoudnessDisplay(ProgramAudioTap& tap, int sampleRate,
                                               PeriodicTiming timing)
    : snapshot_(std::make_shared<Observable<ProgramLoudnessSnapshot>>(
          ProgramLoudnessSnapshot::initial())),
      hop_(std::make_shared<LatestSnapshotHop>()) {
  meter_ = std::make_unique<ProgramLoudnessMeter>(
      tap, sampleRate, [hop = hop_](const ProgramLoudnessSnapshot& s) { hop->post(s); },
      std::move(timing));
  hop_->setDeliver([weak = std::weak_ptr(snapshot_)](const ProgramLoudnessSnapshot& s) {
    const auto snapshot = weak.lock();
    if (snapshot && snapshot->get() != s) snapshot->set(s);
  });
}

ProgramLoudnessDisplay::~ProgramLoudnessDisplay() {
  streamSubscription_.cancel();
  meter_.reset();
  hop_->setDeliver(nullptr);
}

void ProgramLoudnessDisplay::start(const Observable<bool>& streamIsRunning) {
  auto wasRunning = std::make_shared<bool>(false);
  ProgramLoudnessMeter* meter = meter_.get();
  streamSubscription_ =
      streamIsRunning.subscribe(MainQueue::shared(), [meter, wasRunning](const bool& running) {
        if (running && !*wasRunning) meter->clearIntegrated();
        *wasRunning = running;
      });
  meter_->start(true);
}

}  // namespace vorlantic::audio

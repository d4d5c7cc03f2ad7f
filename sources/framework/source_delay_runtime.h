#pragma once

// The delay line of one running input: its samples wait in a SourceDelayBuffer and leave
// through the output handler once their presentation time plus the input's delay has come
// round on the host clock. A serial queue of its own polls the buffer every tick.
//
// enqueue(), reset() and stop() are synchronous: the calling thread takes the line's
// exclusive turn (as a synchronous call onto a serial queue does) and runs the step
// itself, so a sample with nothing to wait for leaves within the call and a refusal is
// known when it returns. Contention is only with the line's own tick, update and reset.
// Once the buffer's storage has grown, the capture path allocates nothing. The
// handlers are called by whichever thread holds the turn and must not call back
// synchronously into the line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host_clock.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "sources/framework/source_delay_buffer.h"
#include "sources/framework/source_delay_memory_ledger.h"

namespace vorlantic {

template <class Payload>
class SourceDelayRuntime {
 public:
  using Sample = SourceDelayBufferedSample<Payload>;
  using Clock = std::function<MediaTimestamp()>;
  using DurationSource = std::function<MediaDuration()>;
  using OutputHandler = std::function<void(Sample&)>;
  using StatisticsHandler = std::function<void(const SourceDelayBufferStatistics&)>;
  using ErrorHandler = std::function<void(const std::optional<std::string>&)>;

  // Samples held before the buffer's storage grows for the first time.
  static constexpr std::size_t initialCapacity = 1024;

  SourceDelayRuntime(SourceDelayBuffer<Payload> buffer, std::string queueLabel,
                     std::chrono::nanoseconds pollInterval,
                     std::uint64_t statisticsIntervalMilliseconds, Clock clock,
                     DurationSource audioReleaseLead, DurationSource videoPresentationHold,
                     MediaDuration videoReleaseLead, SourceDelayMemoryLedger* memoryLedger,
                     OutputHandler outputHandler, StatisticsHandler statisticsHandler,
                     ErrorHandler errorHandler)
      : core_(std::make_shared<Core>(std::move(buffer), statisticsIntervalMilliseconds,
                                     std::move(clock), std::move(audioReleaseLead),
                                     std::move(videoPresentationHold), videoReleaseLead,
                                     memoryLedger, std::move(outputHandler),
                                     std::move(statisticsHandler), std::move(errorHandler))),
        queue_(std::move(queueLabel)) {
    std::weak_ptr<Core> weak = core_;
    timer_ = queue_.every(std::chrono::nanoseconds::zero(), pollInterval,
                          std::chrono::nanoseconds::zero(), [weak] {
                            if (auto core = weak.lock())
                              core->exclusively([&] { core->releaseReadySamples(); });
                          });
  }

  ~SourceDelayRuntime() {
    timer_.cancel();
    if (core_->memoryLedger) core_->memoryLedger->remove(core_->ledgerKey);
  }

  SourceDelayRuntime(const SourceDelayRuntime&) = delete;
  SourceDelayRuntime& operator=(const SourceDelayRuntime&) = delete;

  const std::string& queueLabel() const { return queue_.label(); }
  const Uuid& ledgerKey() const { return core_->ledgerKey; }

  // From any thread; returns once the sample is held, released or refused. Never throws:
  // a refusal goes to the error handler.
  void enqueue(const TimestampedMediaSampleDescriptor& descriptor, Payload payload,
               std::int64_t retainedByteCount) {
    Core& core = *core_;
    core.exclusively([&] { core.enqueue(descriptor, std::move(payload), retainedByteCount); });
  }

  // From any thread; runs later on the line's queue. Never throws.
  void update(SourceDelayConfiguration configuration) {
    std::weak_ptr<Core> weak = core_;
    queue_.async([weak, configuration = std::move(configuration)] {
      if (auto core = weak.lock()) core->exclusively([&] { core->update(configuration); });
    });
  }

  // Drops every held sample; none reaches the output handler.
  void reset() {
    Core& core = *core_;
    core.exclusively([&] { core.reset(); });
  }

  // Ends the line for good; later calls drop their input.
  void stop() {
    Core& core = *core_;
    const bool nested = core.owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    core.exclusively([&] { core.stop(); });
    // The tick waits for the turn this thread may still hold; a stopped line's tick does
    // nothing, and the destructor cancels it.
    if (!nested) timer_.cancel();
  }

 private:
  struct Core {
    Core(SourceDelayBuffer<Payload> buffer, std::uint64_t statisticsIntervalMilliseconds,
         Clock clock, DurationSource audioReleaseLead, DurationSource videoPresentationHold,
         MediaDuration videoReleaseLead, SourceDelayMemoryLedger* memoryLedger,
         OutputHandler outputHandler, StatisticsHandler statisticsHandler,
         ErrorHandler errorHandler)
        : clock(std::move(clock)),
          outputHandler(std::move(outputHandler)),
          statisticsHandler(std::move(statisticsHandler)),
          errorHandler(std::move(errorHandler)),
          statisticsIntervalMilliseconds(statisticsIntervalMilliseconds),
          buffer(std::move(buffer)),
          audioReleaseLead(std::move(audioReleaseLead)),
          videoPresentationHold(std::move(videoPresentationHold)),
          videoReleaseLead(videoReleaseLead),
          memoryLedger(memoryLedger),
          ledgerKey(Uuid::random()) {
      this->buffer.reserve(initialCapacity);
      released.reserve(initialCapacity);
    }

    template <class Work>
    void exclusively(Work&& work) {
      const std::thread::id self = std::this_thread::get_id();
      if (owner.load(std::memory_order_relaxed) == self) {
        work();
        return;
      }
      std::lock_guard guard(turn);
      owner.store(self, std::memory_order_relaxed);
      struct Leave {
        std::atomic<std::thread::id>& owner;
        ~Leave() { owner.store(std::thread::id(), std::memory_order_relaxed); }
      } leave{owner};
      work();
    }

    void releaseReadySamples() {
      if (isStopped) return;
      MediaTimestamp now;
      try {
        now = clock();
      } catch (const std::exception& error) {
        report(error);
        return;
      }
      const MediaDuration audioLead = audioReleaseLead ? audioReleaseLead() : MediaDuration();
      const MediaDuration videoHold =
          videoPresentationHold ? videoPresentationHold() : MediaDuration();
      buffer.dequeueReady(now, audioLead, videoHold, videoReleaseLead, released);
      for (Sample& sample : released) outputHandler(sample);
      released.clear();
      reportStatisticsIfNeeded(false);
    }

    void enqueue(const TimestampedMediaSampleDescriptor& descriptor, Payload&& payload,
                 std::int64_t retainedByteCount) {
      if (isStopped) return;
      releaseReadySamples();
      try {
        buffer.enqueue(descriptor, std::move(payload), retainedByteCount);
      } catch (const std::exception& error) {
        report(error);
        reportStatisticsIfNeeded(true);
        return;
      }
      enqueuedBytes += static_cast<std::uint64_t>(retainedByteCount);
      if (lastErrorDescription) {
        lastErrorDescription.reset();
        errorHandler(std::nullopt);
      }
      releaseReadySamples();
      reportStatisticsIfNeeded(false);
    }

    void update(const SourceDelayConfiguration& configuration) {
      if (isStopped) return;
      try {
        buffer.update(configuration);
      } catch (const std::exception& error) {
        report(error);
        return;
      }
      lastErrorDescription.reset();
      errorHandler(std::nullopt);
      releaseReadySamples();
      reportStatisticsIfNeeded(true);
    }

    void reset() {
      if (isStopped) return;
      buffer.reset();
      lastErrorDescription.reset();
      errorHandler(std::nullopt);
      reportStatisticsIfNeeded(true);
    }

    void stop() {
      if (isStopped) return;
      isStopped = true;
      buffer.reset();
      statisticsHandler(buffer.statistics());
      if (memoryLedger) memoryLedger->remove(ledgerKey);
    }

    void reportStatisticsIfNeeded(bool force) {
      const std::uint64_t now = hostClockNanoseconds();
      if (!force && lastStatisticsReportTime != 0 &&
          (now - lastStatisticsReportTime) / 1'000'000 < statisticsIntervalMilliseconds)
        return;
      lastStatisticsReportTime = now;
      statisticsHandler(buffer.statistics());
      if (memoryLedger)
        memoryLedger->record(ledgerKey, buffer.configuration().inputID, buffer.bufferedBytes(),
                             enqueuedBytes, now);
    }

    void report(const std::exception& error) {
      const char* description = error.what();
      if (lastErrorDescription && *lastErrorDescription == description) return;
      lastErrorDescription = description;
      errorHandler(lastErrorDescription);
    }

    Clock clock;
    OutputHandler outputHandler;
    StatisticsHandler statisticsHandler;
    ErrorHandler errorHandler;
    std::uint64_t statisticsIntervalMilliseconds;
    SourceDelayBuffer<Payload> buffer;
    bool isStopped = false;
    DurationSource audioReleaseLead;
    DurationSource videoPresentationHold;
    MediaDuration videoReleaseLead;
    std::uint64_t lastStatisticsReportTime = 0;
    std::optional<std::string> lastErrorDescription;
    SourceDelayMemoryLedger* memoryLedger;
    Uuid ledgerKey;
    std::uint64_t enqueuedBytes = 0;

    std::vector<Sample> released;  // reused by every release
    std::mutex turn;
    std::atomic<std::thread::id> owner{};
  };

  std::shared_ptr<Core> core_;
  SerialQueue queue_;
  RepeatingTimer timer_;
};

}  // namespace vorlantic

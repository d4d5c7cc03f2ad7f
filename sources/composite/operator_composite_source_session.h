#pragma once

// The running form of a composite input: once per frame of the show it draws the latest
// pictures of its layer inputs (with their framing glides) into a pooled buffer and
// publishes it as the composite's own picture, unless nothing that decides the picture
// changed since the one it published last.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/task_queue.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_session.h"
#include "video/program/composite_pass.h"

namespace vorlantic {

class CompositeRenderConfigurationStore;
class LiveVideoFrameStore;
class ProgramCompositor;
class ProgramPixelBufferPool;
class SerialQueue;

class OperatorCompositeSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorCompositeSourceSession> {
 public:
  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.composite-render";
  static constexpr const char* noLongerCompositeText =
      "The configured source is no longer a Composite input.";
  static constexpr std::int64_t poolCapacity = 8;
  static constexpr std::chrono::nanoseconds timerLeeway = std::chrono::microseconds(100);
  static constexpr std::uint64_t shortageReportIntervalNanoseconds = 60'000'000'000;

  struct Parameters {
    Uuid inputID;
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::shared_ptr<CompositeRenderConfigurationStore> configurationStore;
    OperatorSourceStatusHandler statusHandler;
    std::shared_ptr<SerialQueue> queue;  // its own "composite-render" queue when null
  };

  static std::shared_ptr<OperatorCompositeSourceSession> make(Parameters parameters);
  ~OperatorCompositeSourceSession() override;

  void start() override;
  void stop() override;

  // Over the session's life: ticks that found every buffer still being read.
  std::uint64_t droppedSurfaceCount() const;
  // The tick period now; 0 before the first start.
  std::int64_t tickIntervalNanoseconds() const;

  // One tick, as the timer runs it: on the session's queue, or where the timer cannot run
  // meanwhile (benchmarks drive it by hand).
  void tick();

  // Frame duration of a rate in nanoseconds, truncated, at least 1.
  static std::int64_t tickPeriod(std::int64_t numerator, std::int64_t denominator);

 private:
  explicit OperatorCompositeSourceSession(Parameters parameters);

  void startSteps();
  void stopSteps(bool report);
  void reportShortage();
  void armTimer(std::chrono::nanoseconds firstDelay);
  void report(const OperatorSourceLifecycleState& state) const;
  bool isStopped() const;

  const Uuid inputID_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::shared_ptr<CompositeRenderConfigurationStore> configurationStore_;
  const OperatorSourceStatusHandler statusHandler_;
  const std::shared_ptr<SerialQueue> queue_;

  mutable std::mutex stateLock_;
  bool stopped_ = false;

  // The queue's alone (the counters are read under stateLock_ too).
  std::optional<RepeatingTimer> timer_;
  std::int64_t tickIntervalNanoseconds_ = 0;
  std::unique_ptr<ProgramCompositor> compositor_;
  std::unique_ptr<ProgramPixelBufferPool> surfacePool_;
  std::uint64_t droppedSurfaceCount_ = 0;
  std::uint64_t lastSurfaceShortageReport_ = 0;
  std::uint64_t nextSequenceNumber_ = 0;
  std::optional<CompositePassSignature> publishedSignature_;
};

}  // namespace vorlantic

#pragma once

// Streaming for one open show, on the main queue: checks the enabled destinations,
// groups them into encoder groups, attaches to the Program taps, runs the stream output
// worker and publishes its state, changes a running stream in place, registers with
// the live-output registry, and tears the stream down off the main queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/outputs/stream_output_settings.h"
#include "model/show/video_settings.h"
#include "outputs/program/show_output_protocols.h"
#include "outputs/streaming/stream_encoder_group.h"
#include "outputs/streaming/stream_key_store.h"
#include "outputs/streaming/stream_output_worker.h"
#include "platform/observation.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

class LiveOutputRegistry;
class ProgramAudioTap;
class ProgramOutputTap;
class SecretStore;

struct StreamRuntimeSummary {
  double elapsed = 0;                 // seconds since the stream went on air
  int measuredKilobitsPerSecond = 0;  // a multiple of 100

  bool operator==(const StreamRuntimeSummary&) const = default;
};

class StreamOutputHealth {
 public:
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Live {
    bool operator==(const Live&) const = default;
  };
  struct Warning {
    std::string text;
    bool operator==(const Warning&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  using Case = std::variant<Idle, Live, Warning, Failed>;

  StreamOutputHealth() = default;
  template <class T>
  requires std::is_constructible_v<Case, T> StreamOutputHealth(T value)
      : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  const Case& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // The warning's or failure's text; empty for idle and live.
  std::string text() const;
  bool operator==(const StreamOutputHealth&) const = default;

 private:
  Case value_ = Idle{};
};

// The measured bitrate: byte counts sampled at least 0.4 s apart on the host clock,
// smoothed and rounded to 100 kbit/s.
struct StreamByteRateMeter {
  struct Sample {
    std::int64_t bytes = 0;
    std::uint64_t at = 0;
    bool operator==(const Sample&) const = default;
  };
  std::optional<Sample> lastSample;

  // The rate to publish, given the one published now.
  int update(int publishedKilobits, std::int64_t bytes, std::uint64_t now);
};

// Silence the encoders inserted, reported at most every 30 s on the host clock.
struct StreamSilenceReporter {
  struct Report {
    std::int64_t silenceFrames = 0;
    std::uint64_t refusedBlocks = 0;
    bool operator==(const Report&) const = default;
  };
  std::int64_t reportedInsertedSilenceFrameCount = 0;
  std::uint64_t reportedDroppedAudioBlockCount = 0;
  std::optional<std::uint64_t> lastAudioHealthReport;  // none: the distant past

  // The growth to log now, if any.
  std::optional<Report> observe(std::int64_t silence, std::uint64_t refused, std::uint64_t now);
};

// Make it with std::make_shared: its tasks hold it weakly.
class StreamOutputController final : public ShowStreamOutput,
                                     public std::enable_shared_from_this<StreamOutputController> {
 public:
  // secrets: where the key store reads (the system's unless given); transports:
  // FFmpeg's unless given (tests give their own).
  StreamOutputController(StreamKeyStore keyStore, std::shared_ptr<LiveOutputRegistry> liveOutputs,
                         SecretStore* secrets = nullptr, StreamTransportFactory transports = {});
  ~StreamOutputController() override;
  StreamOutputController(const StreamOutputController&) = delete;
  StreamOutputController& operator=(const StreamOutputController&) = delete;

  bool isRunning() const override { return isRunning_.get(); }
  bool isStarting() const override { return isStarting_.get(); }
  void toggle(const StreamOutputSettings& settings, const VideoSettings& video, int audioSampleRate,
              const std::shared_ptr<ProgramOutputTap>& videoTap,
              const std::shared_ptr<ProgramAudioTap>& audioTap) override;
  void beginTeardown() override;
  // The same as beginTeardown().
  void stop();
  void start(const StreamOutputSettings& settings, const VideoSettings& video, int audioSampleRate,
             const std::shared_ptr<ProgramOutputTap>& videoTap,
             const std::shared_ptr<ProgramAudioTap>& audioTap);

  // Changes a running stream in place; nothing unless one runs.
  void applyWhileRunning(const StreamOutputSettings& settings);
  void updateDestinations(const StreamOutputSettings& settings);

  StreamOutputHealth health() const;
  std::string statusText() const { return statusText_.get(); }
  StreamOutputStatistics statistics() const { return statistics_.get(); }
  StreamRuntimeSummary runtime() const { return runtime_.get(); }
  const StreamKeyStore& keyStore() const { return keyStore_; }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }

  // Published on the main queue's behalf; observers name their queue.
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  const Observable<bool>& isStartingValue() const { return isStarting_; }
  const Observable<std::string>& statusTextValue() const { return statusText_; }
  const Observable<StreamOutputStatistics>& statisticsValue() const { return statistics_; }
  const Observable<StreamRuntimeSummary>& runtimeValue() const { return runtime_; }

  // Calls `done` on the main queue once the stream in teardown (if any) has closed.
  void whenTornDown(std::function<void()> done);
  // The running worker, for tests.
  std::shared_ptr<StreamOutputWorker> runningWorker() const { return worker_; }
  // The groups the worker runs, by key with the shape each was built with.
  const std::map<StreamEncoderGroupKey, StreamEncoderGroupShape>& runningGroups() const {
    return runningGroups_;
  }

  // The pure steps.
  using CheckResult = std::variant<StreamDestinationCredentials, std::string>;
  CheckResult check(const StreamDestination& destination,
                    StreamVideoCodecSetting sharedCodec) const;
  static std::vector<StreamEncoderGroupSpec> groupSpecs(
      const StreamOutputSettings& settings,
      const std::vector<StreamDestinationCredentials>& credentials, const VideoSettings& video,
      int audioSampleRate);
  static std::string startedLine(const std::vector<StreamDestination>& destinations,
                                 StreamVideoCodecSetting sharedCodec);
  static std::string liveOutputDescription(const std::vector<StreamDestination>& destinations);
  static std::string summary(const std::vector<StreamDestinationStatus>& statuses);
  static std::string addressMismatchText(const StreamDestination& destination);
  static StreamOutputHealth health(bool isRunning, const std::string& statusText,
                                   const StreamOutputStatistics& statistics, std::uint64_t now);
  static int audioFramesPerBlock(int sampleRate);

  // One status refresh, as the 0.5 s timer runs it.
  void refreshStatus();

 private:
  struct Teardown;
  struct EncoderContext {
    VideoSettings video;
    int audioSampleRate = 0;
  };

  std::shared_ptr<StreamOutputWorker> beginStop();
  std::shared_ptr<Teardown> tearDown();
  void releaseTaps();
  void startStatusUpdates();
  void reportAudioHealth(const StreamOutputStatistics& statistics);
  void refreshRuntime(const StreamOutputStatistics& statistics);
  void workerArrived(std::shared_ptr<StreamOutputWorker> worker, std::exception_ptr error,
                     std::vector<StreamEncoderGroupSpec> specs,
                     std::vector<StreamDestination> enabled, StreamVideoCodecSetting sharedCodec);
  void applyGroups(const StreamOutputSettings& settings,
                   const std::vector<StreamDestinationCredentials>& credentials,
                   const std::shared_ptr<StreamOutputWorker>& worker);
  template <class T>
  static void publish(Observable<T>& value, T next) {
    if (!(value.get() == next)) value.set(std::move(next));
  }

  Observable<bool> isRunning_{false};
  Observable<bool> isStarting_{false};
  bool hasCancelledStart_ = false;
  Observable<std::string> statusText_{"Not streaming"};
  Observable<StreamOutputStatistics> statistics_;
  Observable<StreamRuntimeSummary> runtime_;
  StreamKeyStore keyStore_;
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  SecretStore* secrets_;
  StreamTransportFactory transports_;
  std::optional<Uuid> liveOutputToken_;
  std::shared_ptr<StreamOutputWorker> worker_;
  std::optional<EncoderContext> encoderContext_;
  std::map<StreamEncoderGroupKey, StreamEncoderGroupShape> runningGroups_;
  std::uint64_t groupGeneration_ = 0;
  std::shared_ptr<Teardown> teardown_;
  std::optional<Uuid> videoRegistration_;
  std::optional<Uuid> audioRegistration_;
  std::weak_ptr<ProgramOutputTap> videoTap_;
  std::weak_ptr<ProgramAudioTap> audioTap_;
  RepeatingTimer statusTimer_;
  std::optional<std::chrono::system_clock::time_point> startedAt_;
  // The same moment on the host clock: run time and samples are measured there.
  std::optional<std::uint64_t> startedUptime_;
  StreamSilenceReporter silence_;
  StreamByteRateMeter byteRate_;
};

}  // namespace vorlantic

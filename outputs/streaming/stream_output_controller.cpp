#include "outputs/streaming/stream_output_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/secret_store_item.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace stream_output_controller {

// Work that may block (building encoders, closing connections) runs off the main queue.
void inBackground(std::function<void()> work) { std::thread(std::move(work)).detach(); }

std::string describe(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Error*>(&error)) return known->description();
  return error.what();
}

std::string trimmedLowercase(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

StreamVideoCodecSetting codecOf(const StreamDestination& destination,
                                StreamVideoCodecSetting sharedCodec) {
  return destination.encoding ? destination.encoding->videoCodec : sharedCodec;
}

std::string reconnectingText(const StreamDestinationStatus& status,
                             const StreamDestinationState::Reconnecting& state, bool alone) {
  if (alone) return "Reconnecting (attempt " + std::to_string(state.attempt) + "): " + state.reason;
  return status.name + " reconnecting (attempt " + std::to_string(state.attempt) +
         "): " + state.reason;
}

constexpr std::uint64_t threeSeconds = 2'999'999'999ull;
constexpr std::uint64_t fiveSeconds = 5'000'000'000ull;
constexpr std::uint64_t thirtySeconds = 30'000'000'000ull;
constexpr std::uint64_t byteSampleSpacing = 400'000'000ull;

}  // namespace stream_output_controller

namespace soc = stream_output_controller;

std::string StreamOutputHealth::text() const {
  if (const auto* warning = std::get_if<Warning>(&value_)) return warning->text;
  if (const auto* failed = std::get_if<Failed>(&value_)) return failed->text;
  return {};
}

// The teardown in progress: who waits for its end.
struct StreamOutputController::Teardown {
  bool finished = false;
  std::vector<std::function<void()>> waiting;

  void whenDone(std::function<void()> done) {
    if (finished) {
      done();
      return;
    }
    waiting.push_back(std::move(done));
  }
  void finish() {
    finished = true;
    auto ready = std::move(waiting);
    for (auto& done : ready) done();
  }
};

StreamOutputController::StreamOutputController(StreamKeyStore keyStore,
                                               std::shared_ptr<LiveOutputRegistry> liveOutputs,
                                               SecretStore* secrets,
                                               StreamTransportFactory transports)
    : keyStore_(std::move(keyStore)),
      liveOutputs_(std::move(liveOutputs)),
      secrets_(secrets),
      transports_(std::move(transports)) {}

StreamOutputController::~StreamOutputController() {
  statusTimer_.cancel();
  releaseTaps();
  // A stream still running when its show goes is closed off the main queue.
  if (worker_) soc::inBackground([worker = std::move(worker_)] { worker->stop(); });
  if (liveOutputToken_ && liveOutputs_) liveOutputs_->unregister(*liveOutputToken_);
}

// ---- pure steps

int StreamOutputController::audioFramesPerBlock(int sampleRate) {
  return sampleRate <= 99 ? 1 : sampleRate / 100;
}

std::string StreamOutputController::addressMismatchText(const StreamDestination& destination) {
  return destination.name + (destination.transport == StreamDestinationProtocol::srt
                                 ? " needs an srt:// address"
                                 : " needs an rtmp:// or rtmps:// address");
}

StreamOutputController::CheckResult StreamOutputController::check(
    const StreamDestination& destination, StreamVideoCodecSetting sharedCodec) const {
  const std::string address = soc::trimmedLowercase(destination.serverURL);
  std::optional<StreamDestinationProtocol> named;
  if (address.rfind("rtmp://", 0) == 0 || address.rfind("rtmps://", 0) == 0)
    named = StreamDestinationProtocol::rtmp;
  else if (address.rfind("srt://", 0) == 0)
    named = StreamDestinationProtocol::srt;
  if (!named || *named != destination.transport) return addressMismatchText(destination);
  // FFmpeg's FLV muxer refuses HEVC: such a destination would retry for ever.
  if (destination.transport == StreamDestinationProtocol::rtmp &&
      soc::codecOf(destination, sharedCodec) == StreamVideoCodecSetting::hevc)
    return destination.name +
           " cannot receive HEVC over RTMP; use H.264 for it, or send HEVC over SRT";
  if (destination.transport == StreamDestinationProtocol::srt)
    return StreamDestinationCredentials{destination, destination.srtStreamID};
  std::string key = destination.streamKey;
  if (key.empty()) {
    try {
      key = (secrets_ ? keyStore_.key(destination.id, *secrets_) : keyStore_.key(destination.id))
                .value_or("");
    } catch (const std::exception&) {
      key.clear();
    }
  }
  if (key.empty()) return destination.name + " has no stream key";
  return StreamDestinationCredentials{destination, key};
}

// Each of libx264's frame threads holds one more picture back before the first leaves
// (its automatic count, 1.5 a core, put 27 frames between Program and a receiver on 8
// cores, against 18 on 2). Four keep that delay the same on any machine and 1080p50
// veryfast in real time.
constexpr int streamEncoderFrameThreads = 4;

std::vector<StreamEncoderGroupSpec> StreamOutputController::groupSpecs(
    const StreamOutputSettings& settings,
    const std::vector<StreamDestinationCredentials>& credentials, const VideoSettings& video,
    int audioSampleRate) {
  const auto videoSettings = [&](const OutputVideoEncodingSettings& encoding,
                                 StreamVideoCodecSetting codec, StreamPicture picture) {
    ProgramVideoEncoderSettings made;
    made.width = encoding.width.value_or(video.width);
    made.height = encoding.height.value_or(video.height);
    made.frameRate = video.frameRate;
    made.bitrateKilobitsPerSecond = static_cast<int>(encoding.bitrateKilobitsPerSecond);
    made.keyframeIntervalSeconds = encoding.keyframeIntervalSeconds;
    made.prioritisesLatency = false;
    made.maximumFrameThreads = streamEncoderFrameThreads;
    made.codecType = fourCharacterCode(codec == StreamVideoCodecSetting::hevc ? "hvc1" : "avc1");
    made.picture = picture;
    return made;
  };
  std::vector<StreamEncoderGroupSpec> specs;
  std::vector<StreamDestinationCredentials> shared;
  for (const auto& each : credentials)
    if (!each.destination.encoding) shared.push_back(each);
  if (!shared.empty())
    specs.push_back(StreamEncoderGroupSpec{
        StreamEncoderGroupKey::shared(),
        videoSettings(settings.video, settings.videoCodec, StreamPicture::landscape),
        ProgramAudioEncoderSettings{audioSampleRate,
                                    static_cast<int>(settings.audio.bitrateKilobitsPerSecond)},
        shared});
  for (const auto& each : credentials) {
    if (!each.destination.encoding) continue;
    const auto& own = *each.destination.encoding;
    specs.push_back(StreamEncoderGroupSpec{
        StreamEncoderGroupKey::destination(each.destination.id),
        videoSettings(own.video, own.videoCodec, own.picture),
        ProgramAudioEncoderSettings{audioSampleRate,
                                    static_cast<int>(own.audio.bitrateKilobitsPerSecond)},
        {each}});
  }
  return specs;
}

std::string StreamOutputController::startedLine(const std::vector<StreamDestination>& destinations,
                                                StreamVideoCodecSetting sharedCodec) {
  std::string line = "Streaming started: ";
  for (std::size_t index = 0; index < destinations.size(); ++index) {
    const auto& destination = destinations[index];
    std::vector<std::string> tags;
    if (soc::codecOf(destination, sharedCodec) == StreamVideoCodecSetting::hevc)
      tags.emplace_back("HEVC");
    if (destination.encoding) switch (destination.encoding->picture) {
        case StreamPicture::portraitRotated:
          tags.emplace_back("portrait, rotated");
          break;
        case StreamPicture::portraitFitted:
          tags.emplace_back("portrait, fitted");
          break;
        case StreamPicture::portraitCropped:
          tags.emplace_back("portrait, cropped");
          break;
        case StreamPicture::landscape:
          break;
      }
    if (index > 0) line += ", ";
    line += destination.name;
    if (!tags.empty()) {
      line += " (";
      for (std::size_t tag = 0; tag < tags.size(); ++tag) {
        if (tag > 0) line += ", ";
        line += tags[tag];
      }
      line += ")";
    }
  }
  return line;
}

std::string StreamOutputController::liveOutputDescription(
    const std::vector<StreamDestination>& destinations) {
  if (destinations.size() == 1) return "Streaming to " + destinations.front().name;
  return "Streaming to " + std::to_string(destinations.size()) + " destinations";
}

std::string StreamOutputController::summary(const std::vector<StreamDestinationStatus>& statuses) {
  if (statuses.empty()) return "Not streaming";
  for (const auto& status : statuses)
    if (const auto* reconnecting =
            std::get_if<StreamDestinationState::Reconnecting>(&status.state.value()))
      return soc::reconnectingText(status, *reconnecting, statuses.size() == 1);
  const auto publishing = static_cast<std::size_t>(
      std::count_if(statuses.begin(), statuses.end(), [](const StreamDestinationStatus& status) {
        return status.state.is<StreamDestinationState::Publishing>();
      }));
  if (publishing == 0) return "Connecting…";
  if (publishing == statuses.size())
    return statuses.size() == 1 ? "Streaming" : "Streaming to " + std::to_string(publishing);
  return "Streaming to " + std::to_string(publishing) + " of " + std::to_string(statuses.size());
}

StreamOutputHealth StreamOutputController::health(bool isRunning, const std::string& statusText,
                                                  const StreamOutputStatistics& statistics,
                                                  std::uint64_t now) {
  using Warning = StreamOutputHealth::Warning;
  if (!isRunning) {
    if (statusText == "Not streaming") return StreamOutputHealth::Idle{};
    return StreamOutputHealth::Failed{statusText};
  }
  const bool pastFirstSeconds = statistics.startedUptime != 0 && statistics.startedUptime <= now &&
                                now - statistics.startedUptime >= soc::fiveSeconds;
  const auto stale = [&](std::uint64_t uptime) {
    return uptime == 0 || (now > uptime && now - uptime > soc::threeSeconds);
  };
  if (statistics.consecutiveVideoFailureCount >= 12)
    return Warning{"Video has stopped encoding: " +
                   statistics.videoFailureReason.value_or("unknown reason")};
  if (pastFirstSeconds && stale(statistics.lastVideoPacketUptime))
    return Warning{"No video has been encoded for several seconds"};
  if (statistics.consecutiveAudioFailureCount >= 12)
    return Warning{"Audio has stopped encoding: " +
                   statistics.audioFailureReason.value_or("unknown reason")};
  if (pastFirstSeconds && stale(statistics.lastAudioPacketUptime))
    return Warning{"No audio has been encoded for several seconds"};
  for (const auto& status : statistics.destinations) {
    if (status.state.is<StreamDestinationState::Connecting>()) return Warning{"Connecting…"};
    if (const auto* reconnecting =
            std::get_if<StreamDestinationState::Reconnecting>(&status.state.value()))
      return Warning{
          soc::reconnectingText(status, *reconnecting, statistics.destinations.size() == 1)};
  }
  if (statistics.configuredVideoBitrateKilobits >= 1 &&
      statistics.videoBitrateKilobits < statistics.configuredVideoBitrateKilobits)
    return Warning{"The connection cannot carry " +
                   std::to_string(statistics.configuredVideoBitrateKilobits) + " kbit/s; sending " +
                   std::to_string(statistics.videoBitrateKilobits)};
  for (const auto& status : statistics.destinations)
    if (status.encoderBitrateKilobits > 0 &&
        status.encoderBitrateKilobits < status.configuredEncoderBitrateKilobits)
      return Warning{status.name + "'s connection cannot carry " +
                     std::to_string(status.configuredEncoderBitrateKilobits) + " kbit/s; sending " +
                     std::to_string(status.encoderBitrateKilobits)};
  for (const auto& status : statistics.destinations)
    if (status.encoderFailureReason)
      return Warning{status.name + ": " + *status.encoderFailureReason};
  return StreamOutputHealth::Live{};
}

StreamOutputHealth StreamOutputController::health() const {
  if (isStarting_.get()) return StreamOutputHealth::Idle{};
  return health(isRunning_.get(), statusText_.get(), statistics_.get(), hostClockNanoseconds());
}

// ---- start and stop

void StreamOutputController::toggle(const StreamOutputSettings& settings,
                                    const VideoSettings& video, int audioSampleRate,
                                    const std::shared_ptr<ProgramOutputTap>& videoTap,
                                    const std::shared_ptr<ProgramAudioTap>& audioTap) {
  if (isRunning_.get()) {
    tearDown();
    return;
  }
  start(settings, video, audioSampleRate, videoTap, audioTap);
}

void StreamOutputController::stop() { tearDown(); }

void StreamOutputController::beginTeardown() { tearDown(); }

void StreamOutputController::start(const StreamOutputSettings& settings, const VideoSettings& video,
                                   int audioSampleRate,
                                   const std::shared_ptr<ProgramOutputTap>& videoTap,
                                   const std::shared_ptr<ProgramAudioTap>& audioTap) {
  if (isRunning_.get() || isStarting_.get()) return;
  const std::vector<StreamDestination> enabled = settings.enabledDestinations();
  if (enabled.empty()) {
    publish(statusText_, std::string("No stream destination is enabled"));
    return;
  }
  std::vector<StreamDestinationCredentials> credentials;
  for (const auto& destination : enabled) {
    auto checked = check(destination, settings.videoCodec);
    if (auto* failure = std::get_if<std::string>(&checked)) {
      publish(statusText_, *failure);
      return;
    }
    credentials.push_back(std::get<StreamDestinationCredentials>(std::move(checked)));
  }
  if (!videoTap || !audioTap) {
    publish(statusText_, std::string("The Program picture and sound are not available"));
    return;
  }
  const ProgramOutputTap::Attachment attachment = videoTap->attach(3);
  auto audioQueue = std::make_shared<ProgramAudioQueue>(audioFramesPerBlock(audioSampleRate), 64);
  const Uuid audioSink = Uuid::random();
  try {
    audioTap->register_(audioSink, AudioMix::master, audioQueue);
  } catch (const std::exception& error) {
    videoTap->detach(attachment.id);
    publish(statusText_, soc::describe(error));
    return;
  }
  publish(isStarting_, true);
  publish(statusText_, std::string("Starting…"));
  videoTap_ = videoTap;
  audioTap_ = audioTap;
  videoRegistration_ = attachment.id;
  audioRegistration_ = audioSink;
  auto specs = groupSpecs(settings, credentials, video, audioSampleRate);
  encoderContext_ = EncoderContext{video, audioSampleRate};
  soc::inBackground([weak = weak_from_this(), videoQueue = attachment.queue, audioQueue, specs,
                     enabled, codec = settings.videoCodec, transports = transports_]() mutable {
    std::shared_ptr<StreamOutputWorker> worker;
    std::exception_ptr error;
    try {
      worker = std::make_shared<StreamOutputWorker>(videoQueue, audioQueue, specs, transports);
      worker->start();
    } catch (...) {
      worker.reset();
      error = std::current_exception();
    }
    MainQueue::shared().async([weak, worker, error, specs = std::move(specs),
                               enabled = std::move(enabled), codec]() mutable {
      if (auto controller = weak.lock()) {
        controller->workerArrived(std::move(worker), error, std::move(specs), std::move(enabled),
                                  codec);
      } else if (worker) {
        soc::inBackground([worker = std::move(worker)] { worker->stop(); });
      }
    });
  });
}

void StreamOutputController::workerArrived(std::shared_ptr<StreamOutputWorker> worker,
                                           std::exception_ptr error,
                                           std::vector<StreamEncoderGroupSpec> specs,
                                           std::vector<StreamDestination> enabled,
                                           StreamVideoCodecSetting sharedCodec) {
  publish(isStarting_, false);
  if (hasCancelledStart_) {
    hasCancelledStart_ = false;
    if (worker) worker->stop();
    releaseTaps();
    encoderContext_.reset();
    publish(statusText_, std::string("Not streaming"));
    return;
  }
  if (!worker) {
    releaseTaps();
    encoderContext_.reset();
    std::string description = "The stream could not start.";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      description = soc::describe(failure);
    } catch (...) {
    }
    publish(statusText_, description);
    VorlanticLog::outputs().error("Streaming could not start: {}", description);
    ShowJournal::record(JournalLevel::notice, "Streaming could not start");
    return;
  }
  worker_ = worker;
  runningGroups_.clear();
  const auto built = worker->groups();
  for (const auto& spec : specs)
    if (std::any_of(built.begin(), built.end(),
                    [&](const auto& group) { return group->key() == spec.key; }))
      runningGroups_[spec.key] = StreamEncoderGroupShape::of(spec.video);
  publish(isRunning_, true);
  startedAt_ = std::chrono::system_clock::now();
  startedUptime_ = hostClockNanoseconds();
  byteRate_.lastSample.reset();
  publish(runtime_, StreamRuntimeSummary{});
  if (liveOutputs_) {
    liveOutputToken_ =
        liveOutputs_->register_(LiveOutputRegistry::Kind::stream, liveOutputDescription(enabled),
                                [weak = weak_from_this()](std::function<void()> finished) {
                                  auto controller = weak.lock();
                                  if (!controller) {
                                    finished();
                                    return;
                                  }
                                  // Begun first, so that it is the teardown waited for.
                                  controller->tearDown();
                                  controller->whenTornDown(std::move(finished));
                                });
  }
  publish(statusText_, enabled.size() == 1
                           ? std::string("Connecting…")
                           : "Connecting to " + std::to_string(enabled.size()) + "…");
  ShowJournal::record(JournalLevel::notice, startedLine(enabled, sharedCodec));
  startStatusUpdates();
}

std::shared_ptr<StreamOutputWorker> StreamOutputController::beginStop() {
  if (isStarting_.get()) {
    hasCancelledStart_ = true;
    return nullptr;
  }
  if (!isRunning_.get()) return nullptr;
  statusTimer_.cancel();
  auto worker = std::move(worker_);
  worker_.reset();
  runningGroups_.clear();
  encoderContext_.reset();
  ++groupGeneration_;
  releaseTaps();
  publish(isRunning_, false);
  startedAt_.reset();
  startedUptime_.reset();
  byteRate_.lastSample.reset();
  publish(runtime_, StreamRuntimeSummary{});
  publish(statistics_, StreamOutputStatistics{});
  publish(statusText_, std::string("Not streaming"));
  ShowJournal::record(JournalLevel::notice, "Streaming stopped");
  return worker;
}

std::shared_ptr<StreamOutputController::Teardown> StreamOutputController::tearDown() {
  auto worker = beginStop();
  if (!worker) return teardown_;
  const std::optional<Uuid> token = std::exchange(liveOutputToken_, std::nullopt);
  auto teardown = std::make_shared<Teardown>();
  // A teardown still closing the previous stream is waited for by its own waiters.
  teardown_ = teardown;
  soc::inBackground([weak = weak_from_this(), worker = std::move(worker), teardown, token,
                     registry = liveOutputs_]() mutable {
    worker->stop();
    worker.reset();
    MainQueue::shared().async([weak, teardown, token, registry] {
      if (auto controller = weak.lock()) {
        if (token && registry) registry->unregister(*token);
        if (controller->teardown_ == teardown) controller->teardown_.reset();
      } else if (token && registry) {
        registry->unregister(*token);
      }
      teardown->finish();
    });
  });
  return teardown;
}

void StreamOutputController::whenTornDown(std::function<void()> done) {
  auto finished = [done = std::move(done)] { MainQueue::shared().async(done); };
  if (teardown_) {
    teardown_->whenDone(std::move(finished));
    return;
  }
  finished();
}

void StreamOutputController::releaseTaps() {
  if (videoRegistration_)
    if (auto tap = videoTap_.lock()) tap->detach(*videoRegistration_);
  if (audioRegistration_)
    if (auto tap = audioTap_.lock()) tap->unregister(*audioRegistration_);
  videoRegistration_.reset();
  audioRegistration_.reset();
}

// ---- status

void StreamOutputController::startStatusUpdates() {
  statusTimer_ = MainQueue::shared().every(
      std::chrono::milliseconds(500), std::chrono::milliseconds(50), [weak = weak_from_this()] {
        if (auto controller = weak.lock()) controller->refreshStatus();
      });
}

void StreamOutputController::refreshStatus() {
  if (!worker_) return;
  const StreamOutputStatistics statistics = worker_->statistics();
  publish(statistics_, statistics);
  publish(statusText_, summary(statistics.destinations));
  reportAudioHealth(statistics);
  refreshRuntime(statistics);
}

std::optional<StreamSilenceReporter::Report> StreamSilenceReporter::observe(std::int64_t silence,
                                                                            std::uint64_t refused,
                                                                            std::uint64_t now) {
  if (silence < reportedInsertedSilenceFrameCount || refused < reportedDroppedAudioBlockCount) {
    reportedInsertedSilenceFrameCount = silence;
    reportedDroppedAudioBlockCount = refused;
    return std::nullopt;
  }
  if (silence - reportedInsertedSilenceFrameCount < 1) {
    reportedDroppedAudioBlockCount = refused;
    return std::nullopt;
  }
  if (lastAudioHealthReport && now - *lastAudioHealthReport < soc::thirtySeconds)
    return std::nullopt;
  const Report report{silence - reportedInsertedSilenceFrameCount,
                      refused - reportedDroppedAudioBlockCount};
  reportedInsertedSilenceFrameCount = silence;
  reportedDroppedAudioBlockCount = refused;
  lastAudioHealthReport = now;
  return report;
}

int StreamByteRateMeter::update(int publishedKilobits, std::int64_t bytes, std::uint64_t now) {
  if (!lastSample) {
    lastSample = Sample{bytes, now};
    return publishedKilobits;
  }
  if (now < lastSample->at || now - lastSample->at < soc::byteSampleSpacing ||
      bytes < lastSample->bytes)
    return publishedKilobits;
  const double seconds = static_cast<double>(now - lastSample->at) / 1e9;
  const double instantaneous =
      static_cast<double>(bytes - lastSample->bytes) * 8.0 / seconds / 1000.0;
  const double smoothed =
      publishedKilobits == 0 ? instantaneous : 0.7 * publishedKilobits + 0.3 * instantaneous;
  lastSample = Sample{bytes, now};
  return static_cast<int>(std::lround(smoothed / 100.0)) * 100;
}

void StreamOutputController::reportAudioHealth(const StreamOutputStatistics& statistics) {
  const auto report = silence_.observe(statistics.insertedSilenceFrameCount,
                                       statistics.droppedAudioBlockCount, hostClockNanoseconds());
  if (!report) return;
  VorlanticLog::outputs().error(
      "Stream is sending silence: the encoder inserted {} frames of it in the last half minute, "
      "with {} blocks refused by its queue in the same window",
      report->silenceFrames, report->refusedBlocks);
}

void StreamOutputController::refreshRuntime(const StreamOutputStatistics& statistics) {
  if (!startedAt_ || !startedUptime_) return;
  std::int64_t bytes = 0;
  for (const auto& status : statistics.destinations) bytes = std::max(bytes, status.sentByteCount);
  const StreamRuntimeSummary published = runtime_.get();
  const std::uint64_t now = hostClockNanoseconds();
  const int rate = byteRate_.update(published.measuredKilobitsPerSecond, bytes, now);
  const double elapsed = static_cast<double>(now - *startedUptime_) / 1e9;
  if (std::floor(elapsed) != std::floor(published.elapsed) ||
      rate != published.measuredKilobitsPerSecond)
    runtime_.set(StreamRuntimeSummary{elapsed, rate});
}

// ---- changes while live

void StreamOutputController::applyWhileRunning(const StreamOutputSettings& settings) {
  if (!isRunning_.get() || !worker_) return;
  for (const auto& [key, shape] : runningGroups_) {
    if (key.isShared()) {
      worker_->updateEncoding(static_cast<int>(settings.video.bitrateKilobitsPerSecond),
                              static_cast<int>(settings.audio.bitrateKilobitsPerSecond), key);
      continue;
    }
    const auto id = key.destinationID();
    const auto destination =
        std::find_if(settings.destinations.begin(), settings.destinations.end(),
                     [&](const StreamDestination& each) { return each.id == *id; });
    if (destination == settings.destinations.end() || !destination->encoding) continue;
    worker_->updateEncoding(static_cast<int>(destination->encoding->video.bitrateKilobitsPerSecond),
                            static_cast<int>(destination->encoding->audio.bitrateKilobitsPerSecond),
                            key);
  }
}

void StreamOutputController::updateDestinations(const StreamOutputSettings& settings) {
  if (!isRunning_.get() || !worker_) return;
  const auto enabled = settings.enabledDestinations();
  if (enabled.empty()) {
    tearDown();
    publish(statusText_, std::string("No destination is enabled"));
    return;
  }
  std::optional<std::string> failure;
  std::vector<StreamDestinationCredentials> credentials;
  std::vector<StreamDestination> joined;
  for (const auto& destination : enabled) {
    auto checked = check(destination, settings.videoCodec);
    if (auto* text = std::get_if<std::string>(&checked)) {
      failure = *text;
      continue;
    }
    credentials.push_back(std::get<StreamDestinationCredentials>(std::move(checked)));
    joined.push_back(destination);
  }
  if (credentials.empty()) {
    tearDown();
    publish(statusText_, failure.value_or("No destination is enabled"));
    return;
  }
  applyGroups(settings, credentials, worker_);
  const std::string description = liveOutputDescription(joined);
  if (liveOutputToken_ && liveOutputs_) liveOutputs_->update(*liveOutputToken_, description);
  publish(statusText_, failure.value_or(description));
}

void StreamOutputController::applyGroups(
    const StreamOutputSettings& settings,
    const std::vector<StreamDestinationCredentials>& credentials,
    const std::shared_ptr<StreamOutputWorker>& worker) {
  if (!encoderContext_) return;
  const auto specs =
      groupSpecs(settings, credentials, encoderContext_->video, encoderContext_->audioSampleRate);
  std::map<StreamEncoderGroupKey, std::vector<StreamDestinationCredentials>> kept;
  std::vector<StreamEncoderGroupSpec> toBuild;
  std::map<StreamEncoderGroupKey, StreamEncoderGroupShape> survivors;
  for (const auto& spec : specs) {
    const auto running = runningGroups_.find(spec.key);
    if (running != runningGroups_.end() &&
        running->second == StreamEncoderGroupShape::of(spec.video)) {
      kept[spec.key] = spec.destinations;
      survivors[spec.key] = running->second;
    } else {
      toBuild.push_back(spec);
    }
  }
  const std::uint64_t generation = ++groupGeneration_;
  if (toBuild.empty()) {
    worker->setGroups(std::move(kept), {}, {});
    runningGroups_ = std::move(survivors);
    return;
  }
  soc::inBackground([weak = weak_from_this(), worker, generation, kept = std::move(kept),
                     survivors = std::move(survivors), toBuild = std::move(toBuild),
                     transports = transports_]() mutable {
    std::vector<std::shared_ptr<StreamEncoderGroup>> built;
    std::vector<StreamDestinationStatus> refused;
    for (const auto& spec : toBuild) {
      try {
        built.push_back(StreamEncoderGroup::make(spec, transports));
      } catch (const std::exception& error) {
        const auto statuses = StreamOutputWorker::refused(spec, error);
        refused.insert(refused.end(), statuses.begin(), statuses.end());
      }
    }
    MainQueue::shared().async([weak, worker, generation, kept = std::move(kept),
                               survivors = std::move(survivors), built = std::move(built),
                               refused = std::move(refused)]() mutable {
      auto controller = weak.lock();
      if (!controller || controller->groupGeneration_ != generation ||
          controller->worker_ != worker || !controller->isRunning_.get()) {
        // Stale: what was built closes without being waited for.
        auto closing = std::make_shared<StreamClosingGroup>();
        soc::inBackground([built = std::move(built), closing] {
          for (const auto& group : built) group->stop(closing);
        });
        return;
      }
      for (const auto& group : built) survivors[group->key()] = group->shape();
      worker->setGroups(std::move(kept), std::move(built), std::move(refused));
      controller->runningGroups_ = std::move(survivors);
    });
  });
}

}  // namespace vorlantic

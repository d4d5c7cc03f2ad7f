#include "outputs/recording/input_recording_controller.h"

#include <fmt/format.h>

#include <algorithm>

#include "audio/engine/live/input_recording_audio_taps.h"
#include "audio/program_audio_queue.h"
#include "model/journal/show_journal.h"
#include "model/sources/audio_device_input_settings.h"
#include "model/sources/blackmagic_input_settings.h"
#include "model/sources/ndi_input_settings.h"
#include "model/sources/network_input_settings.h"
#include "model/sources/uvc_input_settings.h"
#include "model/sources/window_capture_settings.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/movie_file_writer.h"
#include "outputs/recording/recording_file_name.h"
#include "platform/file_system.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "video/hub/input_recording_video_taps.h"

namespace vorlantic {

namespace input_recording_controller {

namespace fs = std::filesystem;

// Where the recorders start, one after another: never the main queue.
SerialQueue& startQueue() {
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.input-recording-start");
  return *queue;
}

void journal(JournalLevel level, std::string text) { ShowJournal::record(level, std::move(text)); }

// The wall clock as the host clock moves it, so that the ten seconds of a loss follow
// the same time as the timers.
std::chrono::system_clock::time_point dateNow() {
  static const auto wallAnchor = std::chrono::system_clock::now();
  static const std::uint64_t hostAnchor = hostClockNanoseconds();
  return wallAnchor +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(
             static_cast<std::int64_t>(hostClockNanoseconds() - hostAnchor)));
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// The recording's own folder, made here and nowhere else: a folder that exists already
// sends the name on to the next number. Another failure keeps the name, and every
// recorder then reports why it cannot create it.
fs::path claimFolder(const fs::path& base, const std::string& name, const std::string& stamp) {
  (void)makeFolders(base);
  for (long number = 1; number < 100000; ++number) {
    const std::string suffix = number == 1 ? std::string() : " " + std::to_string(number);
    const std::string start = name.substr(0, name.size() - stamp.size());
    const std::size_t fixed = stamp.size() + suffix.size();
    const std::size_t room =
        fixed < RecordingFileName::maximumBytes ? RecordingFileName::maximumBytes - fixed : 0;
    const fs::path candidate =
        base / (std::string(RecordingFileName::shortened(start, room)) + stamp + suffix);
    const std::error_code error = makeFolder(candidate, fs::perms(0755));
    if (!error || error != std::errc::file_exists) return candidate;
  }
  return base / name;
}

std::int64_t defaultClock() {
  try {
    return MediaHostClock::currentTimestamp().nanoseconds();
  } catch (...) {
    return 0;
  }
}

}  // namespace input_recording_controller

namespace irc = input_recording_controller;
namespace fs = std::filesystem;

InputRecordingController::InputRecordingController(std::shared_ptr<LiveOutputRegistry> liveOutputs,
                                                   Clock clock, RecorderFactory makeRecorder)
    : liveOutputs_(std::move(liveOutputs)),
      clock_(clock ? std::move(clock) : Clock(irc::defaultClock)),
      makeRecorder_(std::move(makeRecorder)) {
  if (!makeRecorder_)
    makeRecorder_ = [](const InputRecorder::Configuration& configuration,
                       std::shared_ptr<InputRecordingVideoQueue> video,
                       std::shared_ptr<ProgramAudioQueue> audio) {
      return std::make_shared<InputRecorder>(configuration, std::move(video), std::move(audio));
    };
}

InputRecordingController::~InputRecordingController() {
  statusTimer_.cancel();
  for (const auto& detach : detachers_) detach();
}

std::optional<InputRecordingController::Takes> InputRecordingController::takes(
    const ShowInput& input) {
  const InputAudioPairing& pairing = input.audio.pairing;
  const bool paired = pairing.includesOwn || !pairing.otherInputIDs.empty();
  const InputSourceSettings& source = input.source;
  if (source.as<BlackmagicInputSettings>() || source.as<NetworkInputSettings>())
    return Takes{true, paired};
  if (source.as<AudioDeviceInputSettings>()) return Takes{false, true};
  if (const auto* ndi = source.as<NDIInputSettings>()) {
    if (ndi->streamQuality == NDIStreamQuality::audioOnly) return Takes{false, true};
    return Takes{true, paired};
  }
  if (source.as<UVCInputSettings>()) return Takes{true, false};
  if (const auto* window = source.as<WindowCaptureSettings>())
    return Takes{true, window->capturesAudio && paired};
  return std::nullopt;
}

std::string InputRecordingController::folderName(std::string_view showName,
                                                 std::chrono::system_clock::time_point date) {
  std::string name = irc::trimmed(showName);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == ':' || u < 0x20 || u == 0x7F) c = '-';
  }
  if (name.empty()) name = "Inputs";
  return name + " " + RecordingFileNaming::stamp(date);
}

void InputRecordingController::setRunning(bool running) {
  publish(isRunning_, running);
  activity_->setRecording(running);
}

void InputRecordingController::toggle(const Request& request) {
  if (!isRunning() && !isStarting())
    start(request);
  else
    stop();
}

void InputRecordingController::start(const Request& request) {
  if (isRunning() || isStarting() || isFinishing()) return;
  struct Selected {
    ShowInput input;
    Takes takes;
  };
  std::vector<Selected> selected;
  for (const ShowInput& input : request.show.inputs) {
    if (!input.isArmedForInputRecording.value_or(false)) continue;
    if (const std::optional<Takes> t = takes(input)) selected.push_back({input, *t});
  }
  if (selected.empty()) {
    publish(statusText_, std::string("No inputs are armed for recording."));
    return;
  }

  // The encoders are warmed up for the first recording of pictures, not for a controller
  // that never records one (x265 keeps what it loads until the process ends).
  if (std::any_of(selected.begin(), selected.end(),
                  [](const Selected& each) { return each.takes.picture; }))
    MovieFileWriter::prepareEncodersOnce();

  const InputRecordingSettings& settings = request.show.outputs.inputRecording;
  const auto date = std::chrono::system_clock::now();
  const std::string stamp = " " + RecordingFileNaming::stamp(date);
  const fs::path folder = irc::claimFolder(settings.resolvedFolderURL(request.showFolder),
                                           folderName(request.showName, date), stamp);
  const std::int64_t startedAt = clock_();

  const FrameRate rate = request.show.video.frameRate;
  std::vector<Recording> recordings;
  for (const Selected& each : selected) {
    Recording recording;
    recording.input = each.input;
    if (each.takes.picture) {
      recording.videoQueue = std::make_shared<InputRecordingVideoQueue>(8);
      if (request.videoTaps) request.videoTaps->attach(each.input.id, recording.videoQueue);
    }
    if (each.takes.sound) {
      recording.audioQueue = std::make_shared<ProgramAudioQueue>(1024, 256);
      if (request.audioTaps) request.audioTaps->attach(each.input.id, recording.audioQueue);
    }
    InputRecorder::Configuration configuration;
    configuration.inputID = each.input.id;
    configuration.inputName = each.input.name;
    configuration.folder = folder;
    configuration.recordsPicture = each.takes.picture;
    configuration.recordsSound = each.takes.sound;
    configuration.codec = settings.codec;
    configuration.videoBitrateKilobitsPerSecond = settings.videoBitrateKilobitsPerSecond;
    configuration.keyframeIntervalSeconds = settings.keyframeIntervalSeconds;
    configuration.expectedFrameRate =
        rate.denominator != 0
            ? static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator)
            : 0.0;
    configuration.sampleRate = request.show.audio.sampleRate.hertz;
    configuration.startNanoseconds = startedAt;
    recording.recorder = makeRecorder_(configuration, recording.videoQueue, recording.audioQueue);
    recordings.push_back(std::move(recording));
  }

  for (const auto& detach : detachers_) detach();
  detachers_.clear();
  for (const Recording& recording : recordings) {
    detachers_.push_back([videoTaps = request.videoTaps, audioTaps = request.audioTaps,
                          id = recording.input.id, video = recording.videoQueue,
                          audio = recording.audioQueue] {
      if (video && videoTaps) videoTaps->detach(id, video);
      if (audio && audioTaps) audioTaps->detach(id, audio);
    });
  }

  publish(isStarting_, true);
  publish(statusText_, std::string("Starting…"));
  publish(elapsed_, 0.0);
  publish(rows_, std::vector<InputRecordingRow>{});
  publish(folderURL_, std::optional<fs::path>(folder));
  startedAt_ = startedAt;

  std::vector<std::pair<std::shared_ptr<InputRecorder>, std::string>> toStart;
  for (const Recording& recording : recordings)
    toStart.emplace_back(recording.recorder, recording.input.name);
  recorders_ = std::move(recordings);
  irc::startQueue().async([weak = weak_from_this(), toStart = std::move(toStart)] {
    std::vector<std::string> failures;
    for (const auto& [recorder, name] : toStart)
      if (const std::shared_ptr<const Error> error = recorder->start())
        failures.push_back(name + ": " + error->description());
    MainQueue::shared().async([weak, failures = std::move(failures)]() mutable {
      if (auto self = weak.lock()) self->startArrived(std::move(failures));
    });
  });
}

void InputRecordingController::startArrived(std::vector<std::string> failures) {
  publish(isStarting_, false);
  if (hasCancelledStart_) {
    hasCancelledStart_ = false;
    stop();
    return;
  }
  if (failures.size() < recorders_.size()) {
    setRunning(true);
    lastLossAt_.clear();
    lastLossTotals_.clear();
    const std::size_t count = recorders_.size();
    const std::string status =
        "Recording " + std::to_string(count) + " input" + (count == 1 ? "" : "s");
    publish(statusText_, status);
    std::string names;
    for (const Recording& recording : recorders_) {
      if (!names.empty()) names += ", ";
      names += recording.input.name;
    }
    irc::journal(JournalLevel::notice, "Input recording started: " + names + " " +
                                           RecordingLocation::text(folderURL().value_or("")));
    publish(rows_, buildRows());
    if (liveOutputs_) {
      std::weak_ptr<InputRecordingController> weak = weak_from_this();
      liveOutputToken_ = liveOutputs_->register_(LiveOutputRegistry::Kind::recording, status,
                                                 [weak](std::function<void()> finished) {
                                                   const auto self = weak.lock();
                                                   if (!self) {
                                                     if (finished) finished();
                                                     return;
                                                   }
                                                   if (!self->hasStopTask_) self->stop();
                                                   self->whenFinished(std::move(finished));
                                                 });
    }
    startStatusUpdates();
    return;
  }
  publish(statusText_,
          failures.empty() ? std::string("Input recording could not start.") : failures.front());
  irc::journal(JournalLevel::notice, "Input recording could not start");
  // Finishes what was opened and removes the folder if it stayed empty.
  stop();
}

std::vector<InputRecordingRow> InputRecordingController::buildRows() const {
  std::vector<InputRecordingRow> rows;
  for (const Recording& recording : recorders_)
    rows.push_back({recording.input.id, recording.input.name, recording.recorder->statistics()});
  return rows;
}

void InputRecordingController::startStatusUpdates() {
  statusTimer_ = MainQueue::shared().every(
      std::chrono::milliseconds(500), std::chrono::milliseconds(50), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refreshStatus();
      });
}

void InputRecordingController::refreshStatus() {
  if (!isRunning()) return;
  const double seconds =
      static_cast<double>(std::max<std::int64_t>(0, clock_() - startedAt_)) / 1e9;
  if (static_cast<std::int64_t>(seconds) != static_cast<std::int64_t>(elapsed()))
    elapsed_.set(seconds);
  const std::vector<InputRecordingRow> rows = buildRows();
  const auto now = irc::dateNow();
  for (const InputRecordingRow& row : rows) {
    const std::uint64_t frames =
        row.statistics.droppedFrameCount + row.statistics.evictedFrameCount;
    const std::uint64_t blocks = row.statistics.refusedAudioBlockCount;
    const auto found = lastLossTotals_.find(row.id);
    const auto before =
        found == lastLossTotals_.end() ? std::pair<std::uint64_t, std::uint64_t>{} : found->second;
    if (frames > before.first || (frames == before.first && blocks > before.second)) {
      lastLossAt_[row.id] = now;
      lastLossTotals_[row.id] = {frames, blocks};
    }
  }
  publish(rows_, rows);
}

bool InputRecordingController::isLosingNow() const {
  const auto now = irc::dateNow();
  return std::any_of(lastLossAt_.begin(), lastLossAt_.end(),
                     [&](const auto& entry) { return now - entry.second < lossColouring; });
}

RecordingOutputHealth InputRecordingController::health() const {
  if (isStarting()) return RecordingOutputHealth::Idle{};
  return health(isRunning(), isFinishing(), statusText(), rows(), isLosingNow());
}

RecordingOutputHealth InputRecordingController::health(bool isRunning, bool isFinishing,
                                                       const std::string& statusText,
                                                       const std::vector<InputRecordingRow>& rows,
                                                       bool isLosingNow) {
  if (isFinishing) return RecordingOutputHealth::Finishing{};
  if (isRunning) {
    for (const InputRecordingRow& row : rows)
      if (row.statistics.state.failureMessage())
        return RecordingOutputHealth::Warning{row.name + " stopped recording"};
    if (isLosingNow) {
      for (const InputRecordingRow& row : rows) {
        const std::uint64_t lost =
            row.statistics.droppedFrameCount + row.statistics.evictedFrameCount;
        if (lost > 0)
          return RecordingOutputHealth::Warning{row.name + ": " + std::to_string(lost) +
                                                " frames dropped"};
      }
      for (const InputRecordingRow& row : rows)
        if (row.statistics.refusedAudioBlockCount > 0)
          return RecordingOutputHealth::Warning{row.name + ": sound dropped"};
    }
    return RecordingOutputHealth::Recording{};
  }
  if (statusText == idleText) return RecordingOutputHealth::Idle{};
  return RecordingOutputHealth::Failed{statusText};
}

std::int64_t InputRecordingController::problemCount(
    const std::vector<InputRecordingRow>& rows,
    const std::map<Uuid, std::chrono::system_clock::time_point>& lastLossAt,
    std::chrono::system_clock::time_point now) {
  std::int64_t count = 0;
  for (const InputRecordingRow& row : rows) {
    if (row.statistics.state.failureMessage()) {
      ++count;
      continue;
    }
    const auto found = lastLossAt.find(row.id);
    if (found != lastLossAt.end() && now - found->second < lossColouring) ++count;
  }
  return count;
}

void InputRecordingController::removeFolderIfEmpty(const std::optional<fs::path>& folder) {
  if (!folder) return;
  std::error_code error;
  const std::vector<std::string> names = folderEntryNames(*folder, error);
  if (error || !names.empty()) return;
  fs::remove(*folder, error);
}

void InputRecordingController::stop() {
  if (isStarting()) {
    hasCancelledStart_ = true;
    return;
  }
  if (hasStopTask_) return;
  if (recorders_.empty() && !isRunning()) return;
  const std::optional<fs::path> folder = folderURL();
  const std::optional<Uuid> token = liveOutputToken_;
  for (const auto& detach : detachers_) detach();
  detachers_.clear();
  statusTimer_.cancel();
  setRunning(false);
  publish(isFinishing_, true);
  publish(statusText_, std::string("Finishing input recordings…"));
  if (token && liveOutputs_) liveOutputs_->update(*token, "Finishing input recordings");
  hasStopTask_ = true;

  auto remaining = std::make_shared<std::atomic<std::size_t>>(recorders_.size());
  std::weak_ptr<InputRecordingController> weak = weak_from_this();
  auto done = [weak, folder, token] {
    MainQueue::shared().async([weak, folder, token] {
      if (auto self = weak.lock())
        self->stopFinished(folder, token);
      else
        removeFolderIfEmpty(folder);
    });
  };
  if (recorders_.empty()) {
    done();
    return;
  }
  for (const Recording& recording : recorders_)
    recording.recorder->stop([remaining, done](std::vector<fs::path>) {
      if (remaining->fetch_sub(1) == 1) done();
    });
}

void InputRecordingController::stopFinished(std::optional<fs::path> folder,
                                            std::optional<Uuid> token) {
  if (token && liveOutputs_) liveOutputs_->unregister(*token);
  removeFolderIfEmpty(folder);
  if (liveOutputToken_ == token) liveOutputToken_.reset();
  const std::vector<InputRecordingRow> rows = buildRows();
  publish(rows_, rows);
  std::vector<std::string> failures;
  for (const InputRecordingRow& row : rows)
    if (const std::string* message = row.statistics.state.failureMessage())
      failures.push_back(row.name + ": " + *message);
  recorders_.clear();
  publish(isFinishing_, false);
  hasStopTask_ = false;
  publish(statusText_, failures.empty() ? std::string(idleText) : failures.front());
  irc::journal(JournalLevel::notice,
               failures.empty() ? fmt::format("Input recording stopped: {} input(s)", rows.size())
                                : fmt::format("Input recording stopped: {} of {} input(s) failed",
                                              failures.size(), rows.size()));
  for (auto& waiter : std::exchange(finishedWaiters_, {}))
    if (waiter) waiter();
}

void InputRecordingController::whenFinished(std::function<void()> finished) {
  if (!hasStopTask_ && !isFinishing() && !isStarting() && recorders_.empty()) {
    if (finished) finished();
    return;
  }
  finishedWaiters_.push_back(std::move(finished));
}

}  // namespace vorlantic

#include "model/journal/show_heartbeat.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "model/journal/show_journal.h"
#include "model/text/size_and_time_texts.h"
#include "platform/file_io.h"
#include "platform/file_system.h"

namespace vorlantic {

namespace show_heartbeat_detail {

namespace fs = std::filesystem;

std::optional<std::string> readKernelFile(const fs::path& path) {
  return readFileStart(path, 65536);
}

std::optional<std::int64_t> integerIn(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The value of a "Key:\t 123 kB" line of /proc/self/status, in bytes.
std::optional<std::uint64_t> statusBytes(std::string_view status, std::string_view key) {
  std::size_t at = 0;
  while (at < status.size()) {
    const std::size_t end = std::min(status.find('\n', at), status.size());
    const std::string_view line = status.substr(at, end - at);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      const auto kilobytes = integerIn(line.substr(key.size() + 1));
      if (!kilobytes || *kilobytes < 0) return std::nullopt;
      return static_cast<std::uint64_t>(*kilobytes) * 1024;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The state of one zone; none when its temperature cannot be read.
std::optional<ThermalState> zoneState(const fs::path& zone) {
  const auto temperatureText = readKernelFile(zone / "temp");
  const auto temperature = temperatureText ? integerIn(*temperatureText) : std::nullopt;
  if (!temperature) return std::nullopt;
  std::optional<std::int64_t> critical;
  std::optional<std::int64_t> warning;  // the hot or passive point, whichever is lower
  for (int n = 0; n < 64; ++n) {
    const auto type = readKernelFile(zone / fmt::format("trip_point_{}_type", n));
    if (!type) break;
    const auto tripText = readKernelFile(zone / fmt::format("trip_point_{}_temp", n));
    const auto trip = tripText ? integerIn(*tripText) : std::nullopt;
    // A point at or below 0 °C is one the driver leaves unset.
    if (!trip || *trip <= 0) continue;
    const std::string_view kind = std::string_view(*type).substr(0, type->find('\n'));
    if (kind == "critical") critical = std::min(critical.value_or(*trip), *trip);
    if (kind == "hot" || kind == "passive") warning = std::min(warning.value_or(*trip), *trip);
  }
  if (critical && *temperature >= *critical) return ThermalState::critical;
  if (warning && *temperature >= *warning) return ThermalState::serious;
  if (warning && *temperature >= *warning - 10'000) return ThermalState::fair;
  return ThermalState::nominal;
}

std::string byteSize(std::optional<std::uint64_t> bytes) {
  if (!bytes) return "unknown";
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return fileSizeText(static_cast<std::int64_t>(std::min(*bytes, largest)));
}

std::string percentText(const std::optional<std::int64_t>& percent) {
  return percent ? fmt::format("{}%", *percent) : std::string("\u2014");
}

std::string_view thermalText(const std::optional<ThermalState>& state) {
  if (!state) return "unknown thermal state";
  return toString(*state);
}

}  // namespace show_heartbeat_detail

std::string SDIOutputMinuteReading::text() const {
  std::string line = fmt::format("SDI {}: {} sent, {} repeated, {} dropped, {} late", connector,
                                 sent, repeated, dropped, late);
  if (lowestHeld) line += fmt::format(", at least {} held", *lowestHeld);
  return line;
}

HeartbeatMachineReading HeartbeatMachineReading::read(const SystemInformation::Sources& sources) {
  namespace detail = show_heartbeat_detail;
  HeartbeatMachineReading reading;
  if (const auto status = detail::readKernelFile(sources.processStatus)) {
    if (const auto anonymous = detail::statusBytes(*status, "RssAnon"))
      reading.footprintBytes = *anonymous + detail::statusBytes(*status, "VmSwap").value_or(0);
    reading.residentBytes = detail::statusBytes(*status, "VmRSS");
  }
  for (const std::string& zone : FileSystem::standard().entryNames(sources.thermalZones)) {
    if (!zone.starts_with("thermal_zone")) continue;
    const auto state = detail::zoneState(sources.thermalZones / zone);
    if (state && (!reading.thermalState || *state > *reading.thermalState))
      reading.thermalState = state;
  }
  return reading;
}

namespace ShowHeartbeatLine {

std::string timerDescription(const ProgramTimerReading& reading) {
  if (reading.ticks == 0) return {};
  return fmt::format(
      " \u2014 Program timer: woke up to {:.1f} ms late, longest tick {:.1f} ms, {} of {} ticks "
      "over a frame",
      static_cast<double>(reading.latestWakeLatenessNanoseconds) / 1e6,
      static_cast<double>(reading.longestTickNanoseconds) / 1e6, reading.ticksOverAFrame,
      reading.ticks);
}

std::string text(const HeartbeatReading& reading) {
  namespace detail = show_heartbeat_detail;
  std::string line = "Heartbeat: " + detail::byteSize(reading.machine.footprintBytes) +
                     " in use (resident " + detail::byteSize(reading.machine.residentBytes);
  if (reading.delayMemoryBytes > 0)
    line += "; delays hold " + detail::byteSize(reading.delayMemoryBytes);
  line += "), CPU " + detail::percentText(reading.load.cpuPercent) + ", GPU " +
          detail::percentText(reading.load.gpuPercent) + ", " +
          std::string(detail::thermalText(reading.machine.thermalState));
  line += fmt::format(
      " \u2014 dropped: Program {}, stream {}, recording {}, input recording {}, replay {}",
      reading.programDropped, reading.streamLoss, reading.recordingLoss, reading.inputRecordingLoss,
      reading.replayLoss);
  line += timerDescription(reading.timer);
  for (const SDIOutputMinuteReading& sdi : reading.sdi) line += " \u2014 " + sdi.text();
  return line;
}

}  // namespace ShowHeartbeatLine

ShowHeartbeat::ShowHeartbeat(HeartbeatSources sources, ShowJournal& journal, TaskQueue& queue,
                             std::chrono::nanoseconds interval, SystemInformation::Sources machine)
    : sources_(std::move(sources)),
      journal_(journal),
      queue_(queue),
      interval_(interval),
      machine_(std::move(machine)) {}

ShowHeartbeat::~ShowHeartbeat() {
  // Waits for a sample running on the queue, unless called there.
  if (timer_) timer_->cancel();
}

void ShowHeartbeat::stop() {
  if (!timer_) return;
  timer_->cancel();
  timer_.reset();
}

void ShowHeartbeat::start() {
  if (timer_) return;
  sample();
  timer_ = queue_.every(interval_, std::chrono::seconds(1), [this] { sample(); });
}

HeartbeatReading ShowHeartbeat::read() {
  HeartbeatReading reading;
  if (sources_.inputRecordingRows)
    for (const auto& row : sources_.inputRecordingRows())
      reading.inputRecordingLoss +=
          row.droppedFrameCount + row.evictedFrameCount + row.refusedAudioBlockCount;
  if (sources_.streamStatistics) {
    const auto s = sources_.streamStatistics();
    reading.streamLoss = s.droppedFrameCount + s.droppedAudioBlockCount +
                         s.droppedVideoEncodeCount + s.droppedAudioEncodeCount;
  }
  if (sources_.recordingStatistics) {
    const auto s = sources_.recordingStatistics();
    reading.recordingLoss = s.droppedFrameCount + s.evictedFrameCount + s.refusedAudioBlockCount;
  }
  if (sources_.replayStatistics) {
    const auto s = sources_.replayStatistics();
    reading.replayLoss = s.evictedFrameCount + s.refusedAudioBlockCount;
  }
  reading.machine = HeartbeatMachineReading::read(machine_);
  if (sources_.load) reading.load = sources_.load();
  if (sources_.programDroppedFrameCount)
    reading.programDropped = sources_.programDroppedFrameCount();
  if (sources_.takeProgramTimerReading) reading.timer = sources_.takeProgramTimerReading();
  if (sources_.takeSDIMinuteReadings) reading.sdi = sources_.takeSDIMinuteReadings();
  if (sources_.delayBufferedBytes)
    for (const std::int64_t bytes : sources_.delayBufferedBytes())
      reading.delayMemoryBytes += bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
  return reading;
}

void ShowHeartbeat::sample() {
  journal_.enqueue(JournalLevel::info, ShowHeartbeatLine::text(read()));
}

}  // namespace vorlantic

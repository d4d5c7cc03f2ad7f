#include "app/services/system_load_monitor.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/host_clock.h"
#include "platform/main_queue.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readLoadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

SystemLoadMonitor::GPUUtilisationSampler::GPUUtilisationSampler(
    std::function<std::optional<std::int64_t>()> read)
    : read_(std::move(read)) {}

const std::shared_ptr<SystemLoadMonitor::GPUUtilisationSampler>&
SystemLoadMonitor::GPUUtilisationSampler::shared() {
  static const auto sampler = std::make_shared<GPUUtilisationSampler>(
      [] { return SystemLoadMonitor::readGPUPercent("/sys/class/drm"); });
  return sampler;
}

std::optional<std::int64_t> SystemLoadMonitor::GPUUtilisationSampler::current() {
  std::lock_guard guard(lock_);
  const std::uint64_t now = hostClockNanoseconds();
  if (readAt_ && now - *readAt_ < minimumIntervalNanoseconds) return reading_;
  reading_ = read_();
  readAt_ = now;
  return reading_;
}

SystemLoadMonitor::SystemLoadMonitor() : SystemLoadMonitor(Sources{}) {}

SystemLoadMonitor::SystemLoadMonitor(Sources sources, TaskQueue* queue)
    : sources_(std::move(sources)), queue_(queue != nullptr ? queue : &MainQueue::shared()) {}

void SystemLoadMonitor::start() {
  if (started_) return;
  started_ = true;
  sample();
  // The timer is cancelled with the monitor, so its task never outlives it.
  timer_ = queue_->every(std::chrono::seconds(1), std::chrono::nanoseconds::zero(),
                         [this] { sample(); });
}

void SystemLoadMonitor::sample() {
  SystemLoad reading;
  if (const auto ticks = currentCPUTicks()) {
    if (lastCPUTicks_) reading.cpuPercent = busyPercent(*lastCPUTicks_, *ticks);
    lastCPUTicks_ = ticks;
  }
  reading.gpuPercent = sources_.gpu->current();
  if (reading != load_.get()) load_.set(reading);
}

std::optional<SystemLoadMonitor::CPUTicks> SystemLoadMonitor::currentCPUTicks() const {
  const auto text = readLoadFile(sources_.procStat);
  if (!text) return std::nullopt;
  return cpuTicks(*text);
}

std::optional<SystemLoadMonitor::CPUTicks> SystemLoadMonitor::cpuTicks(std::string_view text) {
  // The first line sums every processor: "cpu user nice system idle iowait irq softirq
  // steal guest guest_nice". Guest time is already inside user and nice.
  const std::string_view line = text.substr(0, text.find('\n'));
  if (!line.starts_with("cpu ")) return std::nullopt;
  std::uint64_t fields[8] = {};
  std::size_t count = 0;
  const char* at = line.data() + 4;
  const char* end = line.data() + line.size();
  while (count < 8) {
    while (at < end && *at == ' ') ++at;
    if (at == end) break;
    const auto [next, error] = std::from_chars(at, end, fields[count]);
    if (error != std::errc()) return std::nullopt;
    at = next;
    ++count;
  }
  if (count < 4) return std::nullopt;
  const auto [user, nice, system, idle, iowait, irq, softirq, steal] = fields;
  return CPUTicks{user + nice + system + irq + softirq + steal, idle + iowait};
}

std::optional<std::int64_t> SystemLoadMonitor::busyPercent(const CPUTicks& from,
                                                           const CPUTicks& to) {
  if (to.busy < from.busy || to.idle < from.idle) return std::nullopt;
  const std::uint64_t busy = to.busy - from.busy;
  const std::uint64_t total = busy + (to.idle - from.idle);
  if (total == 0) return std::nullopt;
  const double percent = static_cast<double>(busy) / static_cast<double>(total) * 100.0;
  return std::min<std::int64_t>(100, static_cast<std::int64_t>(std::round(percent)));
}

std::optional<std::int64_t> SystemLoadMonitor::readGPUPercent(const fs::path& drm) {
  std::error_code error;
  fs::directory_iterator listing(drm, error);
  if (error) return std::nullopt;
  std::optional<std::int64_t> busiest;
  for (const fs::directory_entry& entry : listing) {
    // card0, card1: the cards themselves, not their connectors (card0-DP-1).
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card") || name.size() == 4 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos)
      continue;
    const auto text = readLoadFile(entry.path() / "device" / "gpu_busy_percent");
    if (!text) continue;
    std::int64_t value = 0;
    const char* begin = text->data();
    while (begin < text->data() + text->size() && *begin == ' ') ++begin;
    if (std::from_chars(begin, text->data() + text->size(), value).ec != std::errc()) continue;
    value = std::clamp<std::int64_t>(value, 0, 100);
    if (!busiest || value > *busiest) busiest = value;
  }
  return busiest;
}

}  // namespace vorlantic

#pragma once

// How busy the machine is, once a second: the processor load of the whole machine from
// /proc/stat and the busiest graphics card's load from the DRM folder of /sys.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "model/journal/show_heartbeat.h"
#include "platform/observation.h"
#include "platform/task_queue.h"

namespace vorlantic {

class SystemLoadMonitor {
 public:
  struct CPUTicks {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
    bool operator==(const CPUTicks&) const = default;
  };

  // The graphics reading shared by every monitor of the process (one per open show), so the
  // cards are read at most once per 0.9 s however many shows sample.
  class GPUUtilisationSampler {
   public:
    static constexpr std::uint64_t minimumIntervalNanoseconds = 900'000'000;
    explicit GPUUtilisationSampler(std::function<std::optional<std::int64_t>()> read);
    static const std::shared_ptr<GPUUtilisationSampler>& shared();
    std::optional<std::int64_t> current();

   private:
    std::mutex lock_;
    std::function<std::optional<std::int64_t>()> read_;
    std::optional<std::int64_t> reading_;
    std::optional<std::uint64_t> readAt_;
  };

  struct Sources {
    std::filesystem::path procStat = "/proc/stat";
    std::shared_ptr<GPUUtilisationSampler> gpu = GPUUtilisationSampler::shared();
  };

  // Samples on `queue` (the main queue unless a test gives another).
  SystemLoadMonitor();
  explicit SystemLoadMonitor(Sources sources, TaskQueue* queue = nullptr);

  const Observable<SystemLoad>& load() const { return load_; }
  bool isRunning() const { return started_; }
  // One sample at once, then one a second for as long as the monitor lives.
  void start();
  void sample();

  std::optional<CPUTicks> currentCPUTicks() const;
  static std::optional<CPUTicks> cpuTicks(std::string_view procStat);
  static std::optional<std::int64_t> busyPercent(const CPUTicks& from, const CPUTicks& to);
  // The largest gpu_busy_percent of drm/card*/device/, clamped to 0 to 100; none is absent.
  static std::optional<std::int64_t> readGPUPercent(const std::filesystem::path& drm);

 private:
  Sources sources_;
  TaskQueue* queue_;
  Observable<SystemLoad> load_;
  RepeatingTimer timer_;
  bool started_ = false;
  std::optional<CPUTicks> lastCPUTicks_;
};

}  // namespace vorlantic

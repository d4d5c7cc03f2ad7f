#include "audio/engine/loudness/media_loudness_coordinator.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "audio/loudness/media_loudness_analyzer.h"
#include "model/input/show_input.h"
#include "model/sources/media_file_input_settings.h"
#include "model/text/path_standardizing.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"

namespace vorlantic::audio {

namespace {

namespace fs = std::filesystem;

// The cache stands -200 for a peak that is not finite.
constexpr double silentPeakDBTP = -200;

fs::path cacheDirectory(const std::optional<fs::path>& showFolder) {
  if (showFolder) return *showFolder / MediaLoudnessCache::folderName;
  return MediaLoudnessCache::applicationFolder();
}

struct PendingFile {
  fs::path file;
  std::string path;  // standardized
};

// One pass over a list of files. Cancelled by stop() or destruction; the measurement in
// progress sees it through its predicate.
struct Run {
  std::vector<PendingFile> files;
  std::optional<fs::path> showFolder;
  std::atomic<bool> cancelled{false};
};

}  // namespace

struct MediaLoudnessCoordinator::Impl {
  Impl(std::optional<fs::path> folder, Measure measure)
      : measure(measure ? std::move(measure) : Measure(MediaLoudnessAnalyzer::measure)),
        showFolder(std::move(folder)),
        cache(MediaLoudnessCache::read(cacheDirectory(showFolder))),
        queue(queueLabel) {}

  const Measure measure;
  std::function<void(const Gains&)> gainsDidChange;
  Observable<std::optional<Progress>> progress;
  Observable<std::map<std::string, ItemLoudness>> loudnessByPath;
  std::optional<fs::path> showFolder;
  MediaLoudnessCache cache;
  std::shared_ptr<Run> analysisTask;
  std::map<std::string, LoudnessMeasurement> measured;
  std::map<std::string, double> targetsByPath;
  // Last, so that it is destroyed first: waiting for the file being measured.
  SerialQueue queue;

  void publishLoudness() {
    std::map<std::string, ItemLoudness> loudness;
    Gains gains;
    for (const auto& [path, measurement] : measured) {
      const auto target = targetsByPath.find(path);
      const ItemLoudness item = itemLoudness(
          measurement, target == targetsByPath.end() ? defaultTargetLUFS : target->second);
      loudness.emplace(path, item);
      gains.emplace(path, item.gainDecibels);
    }
    loudnessByPath.set(std::move(loudness));
    if (gainsDidChange) gainsDidChange(gains);
  }

  void startAnalysis(std::vector<PendingFile> files, const std::weak_ptr<Impl>& weak) {
    if (analysisTask) return;
    if (files.empty()) {
      progress.set(std::nullopt);
      return;
    }
    progress.set(
        Progress{0, static_cast<int>(files.size()), files.front().file.filename().string()});
    auto run = std::make_shared<Run>();
    run->files = std::move(files);
    run->showFolder = showFolder;
    analysisTask = run;
    measureNext(run, 0, weak);
  }

  void measureNext(const std::shared_ptr<Run>& run, std::size_t index,
                   const std::weak_ptr<Impl>& weak) {
    if (run->cancelled) return;
    const int total = static_cast<int>(run->files.size());
    if (index == run->files.size()) {
      endRun(run);
      return;
    }
    const PendingFile& pending = run->files[index];
    progress.set(Progress{static_cast<int>(index), total, pending.file.filename().string()});
    queue.async([weak, run, index, measure = measure, file = pending.file] {
      auto result = measure(file, [run] { return run->cancelled.load(); });
      MainQueue::shared().async([weak, run, index, result = std::move(result)] {
        const auto self = weak.lock();
        if (!self || run->cancelled) return;
        self->finishFile(run, index, result, weak);
      });
    });
  }

  void finishFile(const std::shared_ptr<Run>& run, std::size_t index,
                  const std::optional<LoudnessMeasurement>& result,
                  const std::weak_ptr<Impl>& weak) {
    if (result) {
      const PendingFile& pending = run->files[index];
      measured[pending.path] = *result;
      if (const auto key = MediaLoudnessCache::Key::make(pending.file, run->showFolder)) {
        cache.entries[MediaLoudnessCache::identifier(*key)] = {
            result->integratedLUFS,
            std::isfinite(result->truePeakDBTP) ? result->truePeakDBTP : silentPeakDBTP};
      }
      publishLoudness();
    }
    measureNext(run, index + 1, weak);
  }

  void endRun(const std::shared_ptr<Run>& run) {
    if (analysisTask != run) return;
    analysisTask.reset();
    progress.set(std::nullopt);
    cache.write();
  }

  void stop() {
    if (analysisTask) analysisTask->cancelled = true;
    analysisTask.reset();
    progress.set(std::nullopt);
    cache.write();
  }
};

MediaLoudnessCoordinator::MediaLoudnessCoordinator(std::optional<fs::path> showFolder,
                                                   Measure measure)
    : impl_(std::make_shared<Impl>(std::move(showFolder), std::move(measure))) {}

MediaLoudnessCoordinator::~MediaLoudnessCoordinator() {
  // Whatever is still queued for the main queue finds the coordinator gone.
  if (impl_->analysisTask) impl_->stop();
}

MediaLoudnessCoordinator::ItemLoudness MediaLoudnessCoordinator::itemLoudness(
    const LoudnessMeasurement& measurement, double targetLUFS) {
  if (!measurement.integratedLUFS) return {measurement, 0, false};
  const double gain = targetLUFS - *measurement.integratedLUFS;
  const double ceiling = truePeakCeilingDBTP - measurement.truePeakDBTP;
  if (ceiling < gain) return {measurement, ceiling, true};
  return {measurement, gain, false};
}

void MediaLoudnessCoordinator::update(const std::vector<ShowInput>& inputs,
                                      const std::optional<fs::path>& showFolder) {
  Impl& impl = *impl_;
  if (showFolder != impl.showFolder) {
    impl.showFolder = showFolder;
    impl.cache = MediaLoudnessCache::read(cacheDirectory(showFolder));
    impl.measured.clear();
  }

  std::vector<std::pair<PendingFile, double>> collected;
  for (const ShowInput& input : inputs) {
    const auto* media = input.source.as<MediaFileInputSettings>();
    if (!media || !media->normalizesLoudness) continue;
    for (const MediaPlaylistItem& item : media->items) {
      collected.push_back(
          {{fs::path(item.filePath), standardizedPath(item.filePath)}, media->loudnessTargetLUFS});
    }
  }

  impl.targetsByPath.clear();
  for (const auto& [pending, target] : collected) impl.targetsByPath.emplace(pending.path, target);

  std::vector<std::optional<MediaLoudnessCache::Key>> keys;
  std::vector<MediaLoudnessCache::Key> present;
  keys.reserve(collected.size());
  for (const auto& [pending, target] : collected) {
    keys.push_back(MediaLoudnessCache::Key::make(pending.file, impl.showFolder));
    if (keys.back()) present.push_back(*keys.back());
  }
  impl.cache.keepingOnly(present);

  std::vector<PendingFile> toMeasure;
  for (std::size_t i = 0; i < collected.size(); ++i) {
    const PendingFile& pending = collected[i].first;
    if (impl.measured.count(pending.path)) continue;
    if (keys[i]) {
      const auto entry = impl.cache.entries.find(MediaLoudnessCache::identifier(*keys[i]));
      if (entry != impl.cache.entries.end()) {
        impl.measured[pending.path] = {entry->second.integratedLUFS, entry->second.truePeakDBTP};
        continue;
      }
    }
    toMeasure.push_back(pending);
  }

  impl.publishLoudness();
  impl.startAnalysis(std::move(toMeasure), impl_);
}

void MediaLoudnessCoordinator::stop() { impl_->stop(); }

void MediaLoudnessCoordinator::setGainsDidChange(std::function<void(const Gains&)> callback) {
  impl_->gainsDidChange = std::move(callback);
}

const Observable<std::optional<MediaLoudnessCoordinator::Progress>>&
MediaLoudnessCoordinator::progress() const {
  return impl_->progress;
}

const Observable<std::map<std::string, MediaLoudnessCoordinator::ItemLoudness>>&
MediaLoudnessCoordinator::loudnessByPath() const {
  return impl_->loudnessByPath;
}

const MediaLoudnessCache& MediaLoudnessCoordinator::cache() const { return impl_->cache; }

bool MediaLoudnessCoordinator::isMeasuring() const { return impl_->analysisTask != nullptr; }

}  // namespace vorlantic::audio

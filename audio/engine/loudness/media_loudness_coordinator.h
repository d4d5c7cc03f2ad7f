#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/loudness/media_loudness_cache.h"
#include "audio/loudness/loudness_measurement.h"
#include "platform/observation.h"

namespace vorlantic {
struct ShowInput;
}

namespace vorlantic::audio {

// Levels the media files of loudness-levelled playlists: finds each file's measurement in
// the cache or measures it in the background, one file at a time, and turns it into a gain
// that brings the file to its input's target without its true peak passing -1 dBTP.
// Lives on the main queue; the gains reach the media sources through gainsDidChange.
class MediaLoudnessCoordinator {
 public:
  struct Progress {
    int completedCount = 0;
    int totalCount = 0;
    // Of the file being measured.
    std::string fileName;
    bool operator==(const Progress&) const = default;
  };

  struct ItemLoudness {
    LoudnessMeasurement measurement;
    double gainDecibels = 0;
    // The -1 dBTP ceiling lowered the gain below what the target asks for.
    bool isPeakLimited = false;
    bool operator==(const ItemLoudness&) const = default;
  };

  using Gains = std::map<std::string, double>;
  using Measure = std::function<std::optional<LoudnessMeasurement>(
      const std::filesystem::path& file, const std::function<bool()>& isCancelled)>;

  static constexpr double defaultTargetLUFS = -16;
  static constexpr double truePeakCeilingDBTP = -1;
  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.media-loudness";

  // Opens the cache for the folder. `measure` is the media loudness analysis unless a
  // test hands in its own.
  explicit MediaLoudnessCoordinator(std::optional<std::filesystem::path> showFolder,
                                    Measure measure = {});
  // Does what stop() does and waits for the file being measured, which gives up within
  // one decoded frame.
  ~MediaLoudnessCoordinator();
  MediaLoudnessCoordinator(const MediaLoudnessCoordinator&) = delete;
  MediaLoudnessCoordinator& operator=(const MediaLoudnessCoordinator&) = delete;

  // The gain of one measurement at a target: unbounded, except by the ceiling.
  static ItemLoudness itemLoudness(const LoudnessMeasurement& measurement, double targetLUFS);

  // Whenever the inputs or the show's folder may have changed.
  void update(const std::vector<ShowInput>& inputs,
              const std::optional<std::filesystem::path>& showFolder);
  // Cancels the measuring (the file being decoded too, its result dropped) and writes
  // the cache.
  void stop();

  // By standardized absolute path; called after every publication.
  void setGainsDidChange(std::function<void(const Gains&)> callback);
  // None while nothing is being measured.
  const Observable<std::optional<Progress>>& progress() const;
  const Observable<std::map<std::string, ItemLoudness>>& loudnessByPath() const;

  const MediaLoudnessCache& cache() const;
  bool isMeasuring() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlantic::audio

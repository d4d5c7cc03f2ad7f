#include "audio/engine/live/live_audio_output_controller.h"

#include "audio/engine/live/live_audio_output_controller_internal.h"

namespace vorlantic {

// ---------------------------------------------------------------------------------------
// Health reporting.

void LiveAudioOutputController::startDroppedAudioReporting() {
  droppedAudioTimer_.reset();
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  droppedAudioTimer_.emplace(
      MainQueue::shared().every(droppedAudioInterval, std::chrono::milliseconds(100), [weak] {
        if (auto self = weak.lock()) self->reportTick();
      }));
}

void LiveAudioOutputController::stopDroppedAudioReporting() {
  droppedAudioTimer_.reset();
  laoc::change(diagnostics_.droppedAudioText, std::string("—"));
}

void LiveAudioOutputController::reportTick() {
  const auto running = worker();
  if (!running) return;
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  running->timelineStatistics([weak](std::optional<LiveAudioTimelineStatistics> statistics) {
    if (!statistics) return;
    MainQueue::shared().async([weak, statistics = *statistics] {
      if (auto self = weak.lock()) self->statisticsPass(statistics);
    });
  });
  running->placementCounts(
      [weak](std::optional<std::map<Uuid, SourceAudioPlacementCounts>> counts) {
        if (!counts) return;
        MainQueue::shared().async([weak, counts = std::move(*counts)] {
          if (auto self = weak.lock()) self->placementPass(counts);
        });
      });
  running->sampleHealth([weak](std::optional<LiveAudioSampleHealth> health) {
    if (!health) return;
    MainQueue::shared().async([weak, health = std::move(*health)] {
      if (auto self = weak.lock()) self->sampleHealthPass(health);
    });
  });
}

void LiveAudioOutputController::statisticsPass(const LiveAudioTimelineStatistics& statistics) {
  const std::string dropped =
      statistics.lateFrameCount == 0 && statistics.rejectedFutureFrameCount == 0
          ? std::string("None")
          : fmt::format("{} late, {} too early", statistics.lateFrameCount,
                        statistics.rejectedFutureFrameCount);
  laoc::change(diagnostics_.droppedAudioText, dropped);

  if (statistics.recoveredTimelineCount < reportedTimelineRecoveryCount_) {
    reportedTimelineRecoveryCount_ = statistics.recoveredTimelineCount;
  } else if (statistics.recoveredTimelineCount > reportedTimelineRecoveryCount_) {
    reportedTimelineRecoveryCount_ = statistics.recoveredTimelineCount;
    VorlanticLog::audio().error(
        "Mix timeline recovered from ahead of the clock ({} since this output started). A source "
        "submitted audio for a time that had not arrived.",
        statistics.recoveredTimelineCount);
  }

  const std::uint64_t late = statistics.lateFrameCount;
  const std::uint64_t trimmed = statistics.trimmedFrameCount;
  const std::uint64_t early = statistics.rejectedFutureFrameCount;
  if (late < reportedLateFrameCount_ || trimmed < reportedTrimmedFrameCount_ ||
      early < reportedFutureFrameCount_) {
    reportedLateFrameCount_ = late;
    reportedTrimmedFrameCount_ = trimmed;
    reportedFutureFrameCount_ = early;
    return;
  }
  if (late == reportedLateFrameCount_ && trimmed == reportedTrimmedFrameCount_ &&
      early == reportedFutureFrameCount_)
    return;
  const Date at = now();
  if (lastTimelineDropReport_ && at - *lastTimelineDropReport_ < std::chrono::seconds(30)) return;
  const std::uint64_t lateGrowth = late - reportedLateFrameCount_;
  const std::uint64_t earlyGrowth = early - reportedFutureFrameCount_;
  const std::uint64_t trimmedGrowth = trimmed - reportedTrimmedFrameCount_;
  reportedLateFrameCount_ = late;
  reportedTrimmedFrameCount_ = trimmed;
  reportedFutureFrameCount_ = early;
  lastTimelineDropReport_ = at;
  VorlanticLog::audio().default_(
      "Mix timeline lost {} frames arriving too late to place and {} arriving too early, and "
      "trimmed {} from the front of blocks it kept, in the last half minute",
      lateGrowth, earlyGrowth, trimmedGrowth);
}

void LiveAudioOutputController::placementPass(
    const std::map<Uuid, SourceAudioPlacementCounts>& counts) {
  const Date at = now();
  const std::vector<SourceAudioPlacementWatch::Change> changes =
      placementWatch_.observe(counts, at);
  for (const auto& changed : changes) {
    const auto name = inputNames_.find(SourceAudioPlacementWatch::inputID(changed));
    if (name == inputNames_.end()) continue;
    const SourceAudioPlacementJournalEntry entry(changed, name->second);
    laoc::journal(entry.level, entry.text);
  }
  std::set<Uuid> present;
  for (const auto& [id, count] : counts) present.insert(id);
  const std::vector<Uuid> restarts = placementRestarts_.restarts(changes, present, at);
  if (restarts.empty()) return;
  {
    std::lock_guard guard(mediaSchedulingLock_);
    for (const Uuid& id : restarts) ++placementRestartGenerations_[id];
  }
  for (const Uuid& id : restarts) {
    const auto name = inputNames_.find(id);
    VorlanticLog::audio().default_("Placing the sound of {} again: the mix is not taking it",
                                   name != inputNames_.end() ? name->second : id.string());
  }
}

void LiveAudioOutputController::sampleHealthPass(const LiveAudioSampleHealth& health) {
  LiveAudioSampleHealth& reported = reportedSampleHealth_;
  if (health.inputSampleCount < reported.inputSampleCount ||
      health.effectSampleCount < reported.effectSampleCount ||
      health.mixEffectSampleCount < reported.mixEffectSampleCount) {
    reported = health;
    return;
  }
  if (health.inputSampleCount == reported.inputSampleCount &&
      health.effectSampleCount == reported.effectSampleCount &&
      health.mixEffectSampleCount == reported.mixEffectSampleCount)
    return;
  const Date at = now();
  const bool first = reported.inputSampleCount == 0 && reported.effectSampleCount == 0 &&
                     reported.mixEffectSampleCount == 0;
  if (!first && lastSampleHealthReport_ && at - *lastSampleHealthReport_ < std::chrono::seconds(30))
    return;
  const std::uint64_t input = health.inputSampleCount - reported.inputSampleCount;
  const std::uint64_t effect = health.effectSampleCount - reported.effectSampleCount;
  const std::uint64_t mix = health.mixEffectSampleCount - reported.mixEffectSampleCount;
  reported = health;
  lastSampleHealthReport_ = at;
  std::vector<std::string> ids;
  for (const Uuid& id : health.sourceIDs) ids.push_back(id.string());
  std::sort(ids.begin(), ids.end());
  const std::string joined = fmt::format("{}", fmt::join(ids, ", "));
  VorlanticLog::audio().error(
      "Replaced audio that was not a finite number with silence: {} samples from sources, {} "
      "returned by source effects, {} returned by mix effects. {} input(s) involved: {}",
      input, effect, mix, health.sourceIDs.size(), VorlanticLog::Private(joined));
}

void LiveAudioOutputController::journalDropouts() {
  if (!isRunning_.get() || !sinkConfiguration_) return;
  const std::int64_t rate = sinkConfiguration_->showSampleRate;
  const std::int64_t playoutMilliseconds =
      rate > 0 ? static_cast<std::int64_t>(
                     std::llround(static_cast<double>(sinkConfiguration_->playoutFrameCount) /
                                  static_cast<double>(rate) * 1000.0))
               : 0;
  const Date at = now();
  std::vector<std::string> lines;
  const auto watch = [&](OutputDropoutWatch& dropouts, const AudioDeviceOutput*& watched,
                         const Output& unit, const std::string& name) {
    if (!unit) {
      watched = nullptr;
      return;
    }
    if (watched != unit.get()) {
      dropouts = OutputDropoutWatch();
      watched = unit.get();
    }
    const auto statistics = unit->queueStatistics();
    const bool suspended = unit->isSuspendedForDeviceChange();
    if (auto line = dropouts.observe({statistics.overflowCount, statistics.underflowCount},
                                     suspended, name, 10, playoutMilliseconds, at))
      lines.push_back(std::move(*line));
    if (auto line = dropouts.observeDrift(unit->driftCorrectionPartsPerMillion(),
                                          unit->isDriftCorrectionSaturated(), suspended, name, at))
      lines.push_back(std::move(*line));
  };
  for (const auto& slot : slots_) {
    if (!slot->unit) {
      slot->dropoutUnit = nullptr;
      continue;
    }
    watch(slot->dropouts, slot->dropoutUnit, slot->unit, slotName(*slot));
  }
  if (soloDeviceOutput_) {
    watch(soloDropouts_, soloDropoutUnit_, soloDeviceOutput_,
          displayName(audioSystem_, soloSelection(), defaults_) + " (Solo / Monitor)");
  } else {
    soloDropoutUnit_ = nullptr;
  }
  for (std::string& line : lines) laoc::journal(JournalLevel::notice, std::move(line));
  const std::vector<std::string> current = deviceLines(rate);
  laoc::change(diagnostics_.deviceLines, current);
}

}  // namespace vorlantic

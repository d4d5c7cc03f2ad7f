#include "audio/engine/meters/mix_audio_activity_meter_store.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "audio/meters/audio_meter_ballistics.h"
#include "platform/main_queue.h"

namespace vorlantic::audio {

namespace {

using namespace std::chrono_literals;

using Level = InputAudioActivityLevel;
using Results = std::vector<std::pair<AudioMix, Level>>;

}  // namespace

struct MixAudioActivityMeterStore::Shared {
  explicit Shared(PeriodicTiming timing) : timing(std::move(timing)) {}

  const PeriodicTiming timing;

  // Guarded by lock.
  mutable std::mutex lock;
  std::array<std::optional<Level>, audioMixCount> pendingLevels;
  std::array<std::optional<Level>, audioMixCount> latestLevels;

  // Publication queue only.
  std::array<std::optional<AudioMeterBallistics>, audioMixCount> ballistics;
  std::optional<std::uint64_t> lastPublication;

  // Main queue only.
  std::array<std::shared_ptr<MixAudioActivityMeterSource>, audioMixCount> sources;

  std::shared_ptr<MixAudioActivityMeterSource> source(AudioMix mix) {
    auto& entry = sources[index(mix)];
    if (!entry) entry = std::make_shared<MixAudioActivityMeterSource>();
    return entry;
  }

  void publishPendingLevels(const std::weak_ptr<Shared>& weak) {
    std::array<std::optional<Level>, audioMixCount> taken;
    {
      std::lock_guard guard(lock);
      taken = std::exchange(pendingLevels, {});
    }
    const std::uint64_t uptime = timing.uptimeNanoseconds();
    const double dt = elapsedSeconds(lastPublication, uptime);
    lastPublication = uptime;

    Results results;
    for (const AudioMix mix : allAudioMixes) {
      const std::size_t i = index(mix);
      if (!taken[i] && !ballistics[i]) continue;
      if (!ballistics[i]) ballistics[i].emplace();
      const Level shown = ballistics[i]->step(taken[i].value_or(Level::zero()), dt);
      results.emplace_back(mix, shown);
      if (shown.isZero() && !taken[i]) ballistics[i].reset();
    }
    if (results.empty()) return;
    {
      std::lock_guard guard(lock);
      for (const auto& [mix, level] : results) latestLevels[index(mix)] = level;
    }
    MainQueue::shared().async([weak, results = std::move(results)] {
      const auto self = weak.lock();
      if (!self) return;
      for (const auto& [mix, level] : results) {
        auto meter = self->source(mix);
        if (meter->level.get() != level) meter->level.set(level);
      }
    });
  }
};

MixAudioActivityMeterStore::MixAudioActivityMeterStore(PeriodicTiming timing)
    : shared_(std::make_shared<Shared>(std::move(timing))), queue_(queueLabel) {
  std::weak_ptr<Shared> weak = shared_;
  timer_ = shared_->timing.startTimer(queue_, 50ms, 50ms, 5ms, [weak] {
    if (const auto shared = weak.lock()) shared->publishPendingLevels(weak);
  });
}

MixAudioActivityMeterStore::~MixAudioActivityMeterStore() { timer_.cancel(); }

void MixAudioActivityMeterStore::submit(AudioMix mix, const Level& level) noexcept {
  std::lock_guard guard(shared_->lock);
  auto& pending = shared_->pendingLevels[index(mix)];
  pending = pending ? pending->maximum(level) : level;
}

Level MixAudioActivityMeterStore::latestLevel(AudioMix mix) const {
  std::lock_guard guard(shared_->lock);
  return shared_->latestLevels[index(mix)].value_or(Level::zero());
}

void MixAudioActivityMeterStore::reset() noexcept {
  std::lock_guard guard(shared_->lock);
  for (auto& pending : shared_->pendingLevels) pending = Level::zero();
}

std::shared_ptr<MixAudioActivityMeterSource> MixAudioActivityMeterStore::source(AudioMix mix) {
  return shared_->source(mix);
}

}  // namespace vorlantic::audio

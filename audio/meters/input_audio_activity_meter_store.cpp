#include "audio/meters/input_audio_activity_meter_store.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/meters/audio_meter_ballistics.h"
#include "audio/meters/pending_level_table.h"
#include "platform/main_queue.h"

namespace vorlantic::audio {

namespace {

using namespace std::chrono_literals;

using Level = InputAudioActivityLevel;
using Taken = std::vector<std::pair<Uuid, Level>>;
using Results = std::vector<std::pair<Uuid, Level>>;

// The mix counts as stopped when it has not rendered for a quarter of a second.
constexpr std::uint64_t renderSilenceNanoseconds = 249'999'999;

struct BallisticsEntry {
  AudioMeterBallistics state;
  std::uint64_t visitedPass = 0;
};

// One pass of the ballistics over the meters of one kind: every input with a reading or
// a state; a meter that has fallen to zero with no reading is forgotten.
void applyBallistics(const Taken& taken, std::map<Uuid, BallisticsEntry>& ballistics,
                     std::uint64_t pass, double dt, Results& results) {
  for (const auto& [id, reading] : taken) {
    BallisticsEntry& entry = ballistics[id];
    entry.visitedPass = pass;
    results.emplace_back(id, entry.state.step(reading, dt));
  }
  for (auto it = ballistics.begin(); it != ballistics.end();) {
    if (it->second.visitedPass == pass) {
      ++it;
      continue;
    }
    const Level shown = it->second.state.step(Level::zero(), dt);
    results.emplace_back(it->first, shown);
    it = shown.isZero() ? ballistics.erase(it) : std::next(it);
  }
}

}  // namespace

struct InputAudioActivityMeterStore::Shared {
  explicit Shared(PeriodicTiming timing) : timing(std::move(timing)) {
    scheduled.reserve(scheduledCapacity);
    takenLevels.reserve(inputCapacity);
    takenOutputLevels.reserve(inputCapacity);
  }

  const PeriodicTiming timing;

  // Guarded by lock.
  std::mutex lock;
  PendingLevelTable<inputCapacity> pendingLevels;
  PendingLevelTable<inputCapacity> pendingOutputLevels;
  std::vector<Scheduled> scheduled;
  std::optional<std::uint64_t> lastRenderUptime;
  std::uint64_t droppedLevelCount = 0;

  // Publication queue only.
  std::map<Uuid, BallisticsEntry> ballistics;
  std::map<Uuid, BallisticsEntry> outputBallistics;
  std::optional<std::uint64_t> lastPublication;
  std::uint64_t pass = 0;
  Taken takenLevels;
  Taken takenOutputLevels;

  // Main queue only.
  std::map<Uuid, std::shared_ptr<InputAudioActivityMeterSource>> sources;

  void mergeLocked(const Scheduled& reading) noexcept {
    auto& table = reading.isOutput ? pendingOutputLevels : pendingLevels;
    bool isNew = false;
    Level* level = table.find(reading.inputID, isNew);
    if (!level) {
      ++droppedLevelCount;
      return;
    }
    *level = isNew ? reading.level : level->maximum(reading.level);
  }

  void releaseLocked(std::int64_t before) noexcept {
    auto kept = scheduled.begin();
    for (auto it = scheduled.begin(); it != scheduled.end(); ++it) {
      if (it->presentationNanoseconds < before) {
        mergeLocked(*it);
      } else {
        *kept++ = *it;
      }
    }
    scheduled.erase(kept, scheduled.end());
  }

  std::shared_ptr<InputAudioActivityMeterSource> source(const Uuid& inputID) {
    auto& entry = sources[inputID];
    if (!entry) entry = std::make_shared<InputAudioActivityMeterSource>();
    return entry;
  }

  void publishPendingLevels(const std::weak_ptr<Shared>& weak) {
    const std::uint64_t now = timing.uptimeNanoseconds();
    takenLevels.clear();
    takenOutputLevels.clear();
    {
      std::lock_guard guard(lock);
      if (!lastRenderUptime || now > *lastRenderUptime + renderSilenceNanoseconds) {
        releaseLocked(std::numeric_limits<std::int64_t>::max());
      }
      pendingLevels.takeAll(takenLevels);
      pendingOutputLevels.takeAll(takenOutputLevels);
    }
    const std::uint64_t uptime = timing.uptimeNanoseconds();
    const double dt = elapsedSeconds(lastPublication, uptime);
    lastPublication = uptime;
    ++pass;

    Results levels;
    Results outputLevels;
    applyBallistics(takenLevels, ballistics, pass, dt, levels);
    applyBallistics(takenOutputLevels, outputBallistics, pass, dt, outputLevels);
    if (levels.empty() && outputLevels.empty()) return;

    MainQueue::shared().async(
        [weak, levels = std::move(levels), outputLevels = std::move(outputLevels)] {
          const auto self = weak.lock();
          if (!self) return;
          for (const auto& [id, level] : levels) {
            auto meter = self->source(id);
            if (meter->level.get() != level) meter->level.set(level);
          }
          for (const auto& [id, level] : outputLevels) {
            auto meter = self->source(id);
            if (meter->outputLevel.get() != level) meter->outputLevel.set(level);
          }
        });
  }
};

InputAudioActivityMeterStore::InputAudioActivityMeterStore(PeriodicTiming timing)
    : shared_(std::make_shared<Shared>(std::move(timing))), queue_(queueLabel) {
  std::weak_ptr<Shared> weak = shared_;
  timer_ = shared_->timing.startTimer(queue_, 50ms, 50ms, 5ms, [weak] {
    if (const auto shared = weak.lock()) shared->publishPendingLevels(weak);
  });
}

InputAudioActivityMeterStore::~InputAudioActivityMeterStore() { timer_.cancel(); }

void InputAudioActivityMeterStore::schedule(const Scheduled& reading) noexcept {
  std::lock_guard guard(shared_->lock);
  if (shared_->scheduled.size() >= scheduledCapacity) {
    shared_->mergeLocked(reading);
  } else {
    shared_->scheduled.push_back(reading);
  }
}

void InputAudioActivityMeterStore::releaseRendered(std::int64_t before) noexcept {
  const std::uint64_t uptime = shared_->timing.uptimeNanoseconds();
  std::lock_guard guard(shared_->lock);
  shared_->lastRenderUptime = uptime;
  shared_->releaseLocked(before);
}

void InputAudioActivityMeterStore::reset(const Uuid& inputID) noexcept {
  std::lock_guard guard(shared_->lock);
  auto& scheduled = shared_->scheduled;
  scheduled.erase(std::remove_if(scheduled.begin(), scheduled.end(),
                                 [&](const Scheduled& s) { return s.inputID == inputID; }),
                  scheduled.end());
  for (auto* table : {&shared_->pendingLevels, &shared_->pendingOutputLevels}) {
    bool isNew = false;
    if (Level* level = table->find(inputID, isNew)) {
      *level = Level::zero();
    } else {
      ++shared_->droppedLevelCount;
    }
  }
}

std::shared_ptr<InputAudioActivityMeterSource> InputAudioActivityMeterStore::source(
    const Uuid& inputID) {
  return shared_->source(inputID);
}

std::uint64_t InputAudioActivityMeterStore::droppedLevelCount() const {
  std::lock_guard guard(shared_->lock);
  return shared_->droppedLevelCount;
}

}  // namespace vorlantic::audio

#include "outputs/program/live_output_registry.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "platform/log.h"
#include "platform/main_queue.h"

namespace vorlantic {

const Subject<const LiveOutputRegistry*>& wentOnAirNotification() {
  static const auto* const subject = new Subject<const LiveOutputRegistry*>();
  return *subject;
}

std::string_view LiveOutputRegistry::toString(Kind kind) {
  switch (kind) {
    case Kind::stream:
      return "stream";
    case Kind::recording:
      return "recording";
  }
  return "stream";
}

std::optional<LiveOutputRegistry::Kind> LiveOutputRegistry::fromString(std::string_view text) {
  if (text == "stream") return Kind::stream;
  if (text == "recording") return Kind::recording;
  return std::nullopt;
}

const std::shared_ptr<LiveOutputRegistry>& LiveOutputRegistry::shared() {
  static const auto* const registry =
      new std::shared_ptr<LiveOutputRegistry>(std::make_shared<LiveOutputRegistry>());
  return *registry;
}

LiveOutputRegistry::LiveOutputRegistry() = default;

std::vector<LiveOutputRegistry::Slot>::iterator LiveOutputRegistry::find(const Uuid& token) {
  return std::find_if(entriesByToken_.begin(), entriesByToken_.end(),
                      [&](const Slot& slot) { return slot.token == token; });
}

Uuid LiveOutputRegistry::register_(Kind kind, std::string description, Finalize finalize) {
  assert(MainQueue::shared().isCurrent());
  const Uuid token = Uuid::random();
  const bool wasEmpty = entriesByToken_.empty();
  entriesByToken_.push_back(Slot{token, Entry{kind, std::move(description), std::move(finalize)}});
  onAir_.setValue(true);
  if (wasEmpty) wentOnAirNotification().send(this);
  return token;
}

void LiveOutputRegistry::update(const Uuid& token, std::string description) {
  assert(MainQueue::shared().isCurrent());
  const auto slot = find(token);
  if (slot != entriesByToken_.end()) slot->entry.description = std::move(description);
}

void LiveOutputRegistry::unregister(const Uuid& token) {
  assert(MainQueue::shared().isCurrent());
  const auto slot = find(token);
  if (slot != entriesByToken_.end()) entriesByToken_.erase(slot);
  onAir_.setValue(!entriesByToken_.empty());
}

Uuid LiveOutputRegistry::addBackgroundFinish(Finalize wait) {
  assert(MainQueue::shared().isCurrent());
  const Uuid token = Uuid::random();
  backgroundFinishes_.emplace_back(token, std::move(wait));
  return token;
}

void LiveOutputRegistry::removeBackgroundFinish(const Uuid& token) {
  assert(MainQueue::shared().isCurrent());
  std::erase_if(backgroundFinishes_, [&](const auto& finish) { return finish.first == token; });
}

std::size_t LiveOutputRegistry::count() const {
  assert(MainQueue::shared().isCurrent());
  return entriesByToken_.size();
}

void LiveOutputRegistry::finalizeAll(std::function<void()> done) {
  MainQueue::shared().async([this, alive = std::weak_ptr(alive_), done = std::move(done)] {
    if (alive.expired()) {
      if (done) done();
      return;
    }
    auto actions = std::make_shared<std::vector<Finalize>>();
    for (const auto& slot : entriesByToken_)
      if (slot.entry.finalize) actions->push_back(slot.entry.finalize);
    for (const auto& finish : backgroundFinishes_)
      if (finish.second) actions->push_back(finish.second);
    if (actions->empty()) {
      if (done) done();
      return;
    }
    VorlanticLog::lifecycle().info("Finalising {} live outputs before closing", actions->size());
    runFinalizing(std::move(actions), 0, done);
  });
}

void LiveOutputRegistry::runFinalizing(std::shared_ptr<std::vector<Finalize>> actions,
                                       std::size_t next, std::function<void()> done) {
  if (next == actions->size()) {
    if (done) done();
    return;
  }
  // The action may call back from any thread, and a careless one twice: the next one
  // starts once, on the main queue.
  auto called = std::make_shared<std::atomic<bool>>(false);
  auto finished = [this, alive = std::weak_ptr(alive_), actions, next, done, called] {
    if (called->exchange(true)) return;
    MainQueue::shared().async([this, alive, actions, next, done] {
      if (alive.expired()) {
        if (done) done();
        return;
      }
      runFinalizing(actions, next + 1, done);
    });
  };
  (*actions)[next](std::move(finished));
}

std::optional<LiveOutputRegistryInterface::InterruptionWarning>
LiveOutputRegistry::interruptionWarning(std::string_view before) const {
  assert(MainQueue::shared().isCurrent());
  if (entriesByToken_.empty()) return std::nullopt;
  std::vector<std::string> descriptions;
  bool anyStream = false;
  for (const auto& slot : entriesByToken_) {
    descriptions.push_back(slot.entry.description);
    anyStream = anyStream || slot.entry.kind == Kind::stream;
  }
  std::sort(descriptions.begin(), descriptions.end());
  std::string detail;
  for (std::size_t index = 0; index < descriptions.size(); ++index) {
    if (index > 0) detail += '\n';
    detail += descriptions[index];
  }
  const std::string action(before);
  if (anyStream)
    return InterruptionWarning{"Stop the broadcast and " + action + "?",
                               detail + "\n\nEveryone watching will be disconnected."};
  return InterruptionWarning{"Stop recording and " + action + "?",
                             detail + "\n\nThe recording will be finished where it is."};
}

}  // namespace vorlantic

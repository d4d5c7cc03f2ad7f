#include "platform/observation.h"

#include <algorithm>

namespace vorlantic {

namespace detail {

void ObserverList::remove(const ObserverEntryBase* entry) {
  std::shared_ptr<ObserverEntryBase> doomed;
  std::lock_guard lock(mutex);
  auto found = std::find_if(entries.begin(), entries.end(),
                            [entry](const auto& candidate) { return candidate.get() == entry; });
  if (found == entries.end()) return;
  doomed = std::move(*found);
  entries.erase(found);
}

}  // namespace detail

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    entry_ = std::move(other.entry_);
    list_ = std::move(other.list_);
  }
  return *this;
}

void Subscription::cancel() {
  if (!entry_) return;
  // No new deliveries first, then wait out one that is running elsewhere.
  if (auto list = list_.lock()) list->remove(entry_.get());
  entry_->gate.close();
  entry_.reset();
  list_.reset();
}

}  // namespace vorlantic

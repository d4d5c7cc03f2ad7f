#pragma once

// Observation: a value that announces its changes (Observable) and an event source
// (Subject). Each observer names the queue it is called on and holds a Subscription;
// dropping the token ends the subscription.

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/run_gate.h"
#include "platform/task_queue.h"

namespace vorlantic {

namespace detail {

struct ObserverEntryBase {
  explicit ObserverEntryBase(TaskQueue& queue) : queue(queue) {}
  virtual ~ObserverEntryBase() = default;
  TaskQueue& queue;
  RunGate gate;
};

template <class... Args>
struct ObserverEntry final : ObserverEntryBase {
  ObserverEntry(TaskQueue& queue, std::function<void(const Args&...)> callback)
      : ObserverEntryBase(queue), callback(std::move(callback)) {}
  std::function<void(const Args&...)> callback;
};

// The observers of one source. Shared with the tokens so that a token outliving its
// source, or a source outliving its tokens, is harmless. mutex guards entries (and an
// Observable's value); deliveries are queued under it, so every observer sees the
// same order.
struct ObserverList {
  std::mutex mutex;
  std::vector<std::shared_ptr<ObserverEntryBase>> entries;

  void remove(const ObserverEntryBase* entry);

  // With mutex held.
  template <class... Args, class... Values>
  void deliverLocked(const Values&... values) {
    for (const auto& base : entries) deliverTo<Args...>(base, values...);
  }

  // A delivery whose subscription has ended by the time it runs is skipped.
  template <class... Args, class... Values>
  static void deliverTo(const std::shared_ptr<ObserverEntryBase>& base, const Values&... values) {
    auto entry = std::static_pointer_cast<ObserverEntry<Args...>>(base);
    entry->queue.async([entry, copies = std::make_tuple(std::decay_t<Args>(values)...)] {
      if (!entry->gate.enter()) return;
      struct Leave {
        RunGate& gate;
        ~Leave() { gate.leave(); }
      } leave{entry->gate};
      std::apply(entry->callback, copies);
    });
  }
};

}  // namespace detail

// The token of one observer. When it is destroyed or cancelled, no callback of it
// starts any more; called from another thread than the observer's queue, it also waits
// for a callback in progress, so that what the callback uses may be freed right after.
// (Cancelling while holding something that callback waits for deadlocks.)
// The observer's queue must outlive the subscription.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  Subscription(std::shared_ptr<detail::ObserverEntryBase> entry,
               std::weak_ptr<detail::ObserverList> list)
      : entry_(std::move(entry)), list_(std::move(list)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel();
  bool isActive() const { return entry_ != nullptr; }

 private:
  std::shared_ptr<detail::ObserverEntryBase> entry_;
  std::weak_ptr<detail::ObserverList> list_;
};

// A source of events. send() may be called from any thread; each observer gets the
// events in the order they were sent, on its own queue, as copies.
template <class... Args>
class Subject {
 public:
  Subject() : observers_(std::make_shared<detail::ObserverList>()) {}
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  void send(const Args&... args) const {
    std::lock_guard lock(observers_->mutex);
    observers_->template deliverLocked<Args...>(args...);
  }

  Subscription subscribe(TaskQueue& queue, std::function<void(const Args&...)> callback) const {
    auto entry = std::make_shared<detail::ObserverEntry<Args...>>(queue, std::move(callback));
    {
      std::lock_guard lock(observers_->mutex);
      observers_->entries.push_back(entry);
    }
    return Subscription(std::move(entry), observers_);
  }

 private:
  std::shared_ptr<detail::ObserverList> observers_;
};

// A value that announces every change. Readable and settable from any thread; every
// set() is announced, equal or not. A new observer is first called with the value as
// it is when subscribing, then with every later one, so it never misses a change.
template <class T>
class Observable {
 public:
  explicit Observable(T initial = T{})
      : value_(std::move(initial)), observers_(std::make_shared<detail::ObserverList>()) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(observers_->mutex);
    return value_;
  }

  // The last value an observer is called with is the value held.
  void set(T value) {
    std::lock_guard lock(observers_->mutex);
    value_ = std::move(value);
    observers_->template deliverLocked<T>(value_);
  }

  Subscription subscribe(TaskQueue& queue, std::function<void(const T&)> callback) const {
    auto entry = std::make_shared<detail::ObserverEntry<T>>(queue, std::move(callback));
    {
      std::lock_guard lock(observers_->mutex);
      detail::ObserverList::deliverTo<T>(entry, value_);
      observers_->entries.push_back(entry);
    }
    return Subscription(std::move(entry), observers_);
  }

 private:
  T value_;
  std::shared_ptr<detail::ObserverList> observers_;
};

}  // namespace vorlantic

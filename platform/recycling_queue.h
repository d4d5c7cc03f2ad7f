#pragma once

// A first-in first-out queue over slots that are kept and reused: once it has held n
// items, holding n again allocates nothing. A slot keeps the object it last held (and
// that object's own storage, such as a buffer's capacity) until pushBack() hands it out
// again, so items that own resources should be moved out before popFront().

#include <cstddef>
#include <utility>
#include <vector>

namespace vorlantic {

template <class T>
class RecyclingQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  T& front() { return slots_[head_]; }
  const T& front() const { return slots_[head_]; }
  T& back() { return slots_[index(count_ - 1)]; }
  const T& back() const { return slots_[index(count_ - 1)]; }
  T& operator[](std::size_t position) { return slots_[index(position)]; }

  // The next slot, still holding whatever it held last; the caller fills it.
  T& pushBack() {
    if (count_ == slots_.size()) grow();
    ++count_;
    return back();
  }
  void pushBack(T value) { pushBack() = std::move(value); }
  void popFront() {
    head_ = index(1);
    --count_;
  }
  // Forgets every item; the slots stay for reuse.
  void clear() {
    head_ = 0;
    count_ = 0;
  }

 private:
  std::size_t index(std::size_t position) const {
    const std::size_t at = head_ + position;
    return at < slots_.size() ? at : at - slots_.size();
  }

  void grow() {
    std::vector<T> larger(slots_.empty() ? 16 : 2 * slots_.size());
    for (std::size_t i = 0; i < count_; ++i) larger[i] = std::move(slots_[index(i)]);
    for (std::size_t i = count_; i < slots_.size(); ++i) larger[i] = std::move(slots_[index(i)]);
    slots_.swap(larger);
    head_ = 0;
  }

  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace vorlantic

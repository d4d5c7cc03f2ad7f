#pragma once

// Counted references to plug-in interfaces, and a reference-count base for the host's
// own objects that plug-ins hold.

#include <atomic>
#include <utility>

#include "audio/vst3_interfaces/vst3_interfaces.h"

namespace vorlantic::vst3 {

// Holds one reference to an interface and releases it when dropped.
template <class T>
class VST3Ptr {
 public:
  VST3Ptr() = default;
  // Takes over a reference the caller already owns.
  static VST3Ptr adopt(T* object) {
    VST3Ptr ptr;
    ptr.object_ = object;
    return ptr;
  }
  // Adds a reference of its own.
  static VST3Ptr share(T* object) {
    if (object) object->addRef();
    return adopt(object);
  }
  VST3Ptr(const VST3Ptr& other) : object_(other.object_) {
    if (object_) object_->addRef();
  }
  VST3Ptr(VST3Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  VST3Ptr& operator=(VST3Ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~VST3Ptr() { reset(); }

  // Queries `from` for T; empty when it does not offer it.
  template <class U>
  static VST3Ptr query(U* from) {
    void* obj = nullptr;
    if (!from || from->queryInterface(T::iid.tuid(), &obj) != kResultOk || !obj) return {};
    return adopt(static_cast<T*>(obj));
  }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->release();
  }
  // Gives up the reference without releasing it.
  T* leak() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// The count of a host object handed to plug-ins; starts at 1, deleted at 0.
class HostCounted {
 public:
  virtual ~HostCounted() = default;

 protected:
  uint32 retain() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 drop() {
    const uint32 left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32> count_{1};
};

}  // namespace vorlantic::vst3

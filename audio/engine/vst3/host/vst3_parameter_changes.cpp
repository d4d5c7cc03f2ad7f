#include "audio/engine/vst3/host/vst3_parameter_changes.h"

#include <algorithm>

namespace vorlantic::vst3 {

VST3ParameterChanges::VST3ParameterChanges(int32 queueCapacity, int32 pointCapacity)
    : queues_(static_cast<std::size_t>(std::max(queueCapacity, 1))),
      points_(static_cast<std::size_t>(std::max(pointCapacity, 1))) {
  for (Queue& queue : queues_) queue.owner = this;
}

tresult VST3ParameterChanges::queryInterface(const TUID iid, void** obj) {
  if (IParameterChanges::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IParameterChanges*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

IParamValueQueue* VST3ParameterChanges::getParameterData(int32 index) {
  return index >= 0 && index < used_ ? &queues_[static_cast<std::size_t>(index)] : nullptr;
}

IParamValueQueue* VST3ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (int32 i = 0; i < used_; ++i) {
    if (queues_[static_cast<std::size_t>(i)].id == id) {
      index = i;
      return &queues_[static_cast<std::size_t>(i)];
    }
  }
  if (used_ >= static_cast<int32>(queues_.size())) return nullptr;
  Queue& queue = queues_[static_cast<std::size_t>(used_)];
  queue.id = id;
  queue.count = 0;
  queue.head = queue.tail = queue.cursorIndex = queue.cursorPoint = -1;
  index = used_++;
  return &queue;
}

void VST3ParameterChanges::clear() noexcept {
  used_ = 0;
  pointsUsed_ = 0;
}

tresult VST3ParameterChanges::Queue::queryInterface(const TUID iid, void** obj) {
  if (IParamValueQueue::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IParamValueQueue*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult VST3ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= count) return kInvalidArgument;
  int32 at = head;
  int32 walked = 0;
  if (cursorIndex >= 0 && cursorIndex <= index) {
    at = cursorPoint;
    walked = cursorIndex;
  }
  for (; walked < index; ++walked) at = owner->points_[static_cast<std::size_t>(at)].next;
  cursorIndex = index;
  cursorPoint = at;
  const Point& point = owner->points_[static_cast<std::size_t>(at)];
  sampleOffset = point.offset;
  value = point.value;
  return kResultOk;
}

tresult VST3ParameterChanges::Queue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  if (owner->pointsUsed_ >= static_cast<int32>(owner->points_.size())) return kResultFalse;
  const int32 slot = owner->pointsUsed_++;
  owner->points_[static_cast<std::size_t>(slot)] = Point{sampleOffset, value, -1};
  if (tail >= 0)
    owner->points_[static_cast<std::size_t>(tail)].next = slot;
  else
    head = slot;
  tail = slot;
  index = count++;
  return kResultOk;
}

}  // namespace vorlantic::vst3

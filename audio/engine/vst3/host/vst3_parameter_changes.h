#pragma once

#include <vector>

#include "audio/engine/vst3/host/vst3_object.h"

namespace vorlantic::vst3 {

// A block's parameter changes, sized when it is made: up to `queueCapacity` parameters
// and `pointCapacity` points shared among them. Filling and reading never allocate;
// past its capacity it answers no queue or kResultFalse. Owned by the host, so the
// plug-in's references never delete it.
class VST3ParameterChanges final : public IParameterChanges {
 public:
  VST3ParameterChanges(int32 queueCapacity, int32 pointCapacity);

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  int32 getParameterCount() override { return used_; }
  IParamValueQueue* getParameterData(int32 index) override;
  IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

  // Empties every queue.
  void clear() noexcept;

 private:
  struct Point {
    int32 offset;
    ParamValue value;
    int32 next;
  };
  class Queue final : public IParamValueQueue {
   public:
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return count; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    VST3ParameterChanges* owner = nullptr;
    ParamID id = 0xFFFFFFFF;
    int32 count = 0;
    int32 head = -1;
    int32 tail = -1;
    // The last point read, so that reading in order walks the list once.
    int32 cursorIndex = -1;
    int32 cursorPoint = -1;
  };

  std::vector<Queue> queues_;
  std::vector<Point> points_;
  int32 used_ = 0;
  int32 pointsUsed_ = 0;
};

}  // namespace vorlantic::vst3

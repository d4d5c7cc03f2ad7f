#pragma once

// A small kit for the test plug-ins: reference-counted objects, a stereo (or mono)
// effect component, an edit controller and a factory, over our own interface
// declarations, so that each test bundle is a few lines of its own behaviour.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/vst3_interfaces/vst3_interfaces.h"

namespace vorlantic::vst3::testkit {

inline InterfaceID classID(int number) {
  return InterfaceID::of(0x56545354, 0, 0, static_cast<uint32>(number));
}

// Appends the bundle's name to $VORLANTIC_TEST_TEARDOWN_FILE when the module's static
// objects are destroyed, so a test can tell whether the module's teardown ran.
struct TeardownRecorder {
  const char* bundle;
  ~TeardownRecorder() {
    const char* path = std::getenv("VORLANTIC_TEST_TEARDOWN_FILE");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%s\n", bundle);
      std::fclose(file);
    }
  }
};

std::string readAll(IBStream* stream);
bool writeAll(IBStream* stream, const std::string& bytes);

// The base of every plug-in object: one reference count over all its interfaces.
class Counted {
 public:
  virtual ~Counted() = default;
  uint32 addCount() { return ++count_; }
  uint32 dropCount() {
    const uint32 left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32> count_{1};
};

#define VORLANTIC_TESTKIT_REFCOUNT                \
  uint32 addRef() override { return addCount(); } \
  uint32 release() override { return dropCount(); }

// An effect: main buses of `channels` (1 or 2) in and out, unity unless overridden.
class Effect : public Counted, public IComponent, public IAudioProcessor, public IConnectionPoint {
 public:
  explicit Effect(int channels = 2, bool monoOnly = false);
  VORLANTIC_TESTKIT_REFCOUNT
  tresult queryInterface(const TUID iid, void** obj) override;

  tresult initialize(FUnknown* context) override;
  tresult terminate() override { return kResultOk; }
  tresult getControllerClassId(TUID classId) override;
  tresult setIoMode(IoMode) override { return kResultOk; }
  int32 getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
  tresult setActive(TBool state) override;
  tresult setState(IBStream* state) override;
  tresult getState(IBStream* state) override;

  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult canProcessSampleSize(int32 size) override {
    return size == kSample32 ? kResultTrue : kResultFalse;
  }
  uint32 getLatencySamples() override { return 0; }
  tresult setupProcessing(ProcessSetup& setup) override;
  tresult setProcessing(TBool) override { return kResultOk; }
  tresult process(ProcessData& data) override;
  uint32 getTailSamples() override { return 0; }

  tresult connect(IConnectionPoint* other) override;
  tresult disconnect(IConnectionPoint*) override;
  tresult notify(IMessage*) override { return kResultOk; }

 protected:
  // One block of `frames` from `in` to `out`, `channels` each.
  virtual void processAudio(float** in, float** out, int channels, int frames);
  virtual void applyParameterChanges(IParameterChanges&) {}
  // The component state's bytes; false refuses them.
  virtual bool takeState(const std::string&) { return true; }
  virtual bool giveState(std::string& bytes) {
    bytes.clear();
    return true;
  }
  virtual void activated(bool) {}

  InterfaceID controllerID_{};
  bool hasController_ = false;
  int channels_;
  bool monoOnly_;
  ProcessSetup setup_{};
  IConnectionPoint* peer_ = nullptr;
};

// An edit controller with `parameterCount` parameters, normalised values kept here.
class Controller : public Counted, public IEditController, public IConnectionPoint {
 public:
  explicit Controller(int parameterCount);
  VORLANTIC_TESTKIT_REFCOUNT
  tresult queryInterface(const TUID iid, void** obj) override;

  tresult initialize(FUnknown*) override { return kResultOk; }
  tresult terminate() override { return kResultOk; }
  tresult setComponentState(IBStream*) override { return kResultOk; }
  tresult setState(IBStream*) override { return kResultOk; }
  tresult getState(IBStream*) override { return kResultOk; }
  int32 getParameterCount() override { return static_cast<int32>(values_.size()); }
  tresult getParameterInfo(int32 index, ParameterInfo& info) override;
  tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kNotImplemented; }
  tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
  ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
  ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
  ParamValue getParamNormalized(ParamID id) override {
    return id < values_.size() ? values_[id] : 0.0;
  }
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentHandler(IComponentHandler* handler) override;
  IPlugView* createView(FIDString) override { return nullptr; }

  tresult connect(IConnectionPoint* other) override;
  tresult disconnect(IConnectionPoint*) override;
  tresult notify(IMessage*) override { return kResultOk; }

 protected:
  std::vector<ParamValue> values_;
  IComponentHandler* handler_ = nullptr;
  IConnectionPoint* peer_ = nullptr;
};

#undef VORLANTIC_TESTKIT_REFCOUNT

struct ClassEntry {
  InterfaceID id;
  const char* category;
  const char* name;
  std::function<FUnknown*()> create;
};

// The module's factory over its class entries.
class Factory final : public IPluginFactory3 {
 public:
  explicit Factory(std::vector<ClassEntry> classes) : classes_(std::move(classes)) {}
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult getFactoryInfo(PFactoryInfo* info) override;
  int32 countClasses() override { return static_cast<int32>(classes_.size()); }
  tresult getClassInfo(int32 index, PClassInfo* info) override;
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
  tresult getClassInfo2(int32 index, PClassInfo2* info) override;
  tresult getClassInfoUnicode(int32, PClassInfoW*) override { return kNotImplemented; }
  tresult setHostContext(FUnknown*) override { return kResultOk; }

 private:
  std::vector<ClassEntry> classes_;
};

}  // namespace vorlantic::vst3::testkit

// Defines the module's entry points over a factory of the given classes.
#define VORLANTIC_TEST_MODULE(bundleName, ...)                                               \
  static ::vorlantic::vst3::testkit::TeardownRecorder vorlanticTeardownRecorder{bundleName}; \
  extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; } \
  extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }       \
  extern "C" __attribute__((visibility("default"))) ::vorlantic::vst3::IPluginFactory*       \
  GetPluginFactory() {                                                                       \
    static ::vorlantic::vst3::testkit::Factory factory({__VA_ARGS__});                       \
    return &factory;                                                                         \
  }

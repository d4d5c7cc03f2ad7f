// Test State: one object as component and controller, unity; each state echoes the bytes
// it was last given. A component state starting "REFUSE" is refused, and after one
// starting "NOCAPTURE" reading the state fails.

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

using namespace vorlantic::vst3;
using namespace vorlantic::vst3::testkit;

namespace {

// The controller's state calls have the component's signatures, so they go through this
// side of their own.
class ControllerSide : public IEditController {
 public:
  tresult setState(IBStream* state) override { return controllerSetState(state); }
  tresult getState(IBStream* state) override { return controllerGetState(state); }

 protected:
  virtual tresult controllerSetState(IBStream* state) = 0;
  virtual tresult controllerGetState(IBStream* state) = 0;
};

class State final : public Effect, public ControllerSide {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    if (IEditController::iid.matches(iid)) {
      *obj = static_cast<IEditController*>(this);
      addCount();
      return kResultOk;
    }
    return Effect::queryInterface(iid, obj);
  }
  uint32 addRef() override { return addCount(); }
  uint32 release() override { return dropCount(); }
  tresult initialize(FUnknown* context) override { return Effect::initialize(context); }
  tresult terminate() override { return kResultOk; }

  tresult setComponentState(IBStream*) override { return kResultOk; }
  int32 getParameterCount() override { return 0; }
  tresult getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
  tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kNotImplemented; }
  tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
  ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
  ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
  ParamValue getParamNormalized(ParamID) override { return 0; }
  tresult setParamNormalized(ParamID, ParamValue) override { return kInvalidArgument; }
  tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
  IPlugView* createView(FIDString) override { return nullptr; }

 protected:
  tresult controllerSetState(IBStream* state) override {
    controller_ = readAll(state);
    return kResultOk;
  }
  tresult controllerGetState(IBStream* state) override {
    return writeAll(state, controller_) ? kResultOk : kResultFalse;
  }
  bool takeState(const std::string& bytes) override {
    if (bytes.rfind("REFUSE", 0) == 0) return false;
    component_ = bytes;
    return true;
  }
  bool giveState(std::string& bytes) override {
    if (component_.rfind("NOCAPTURE", 0) == 0) return false;
    bytes = component_;
    return true;
  }

 private:
  std::string component_ = "TEST-STATE-1";
  std::string controller_ = "TEST-CONTROLLER-1";
};

}  // namespace

VORLANTIC_TEST_MODULE("VorlanticTestState.vst3",
                      ClassEntry{classID(9), kVstAudioEffectClass, "Test State",
                                 [] { return static_cast<IComponent*>(new State); }})

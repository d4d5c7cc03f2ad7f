// Test Gain (parameter 0: −24 + 48v dB; state the dB, controller state the value, each a
// little-endian 8-byte double) and Test Mono (mono buses, unity, no controller).

#include <cmath>

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

using namespace vorlantic::vst3;
using namespace vorlantic::vst3::testkit;

namespace {

bool readDouble(const std::string& bytes, double& value) {
  if (bytes.size() != 8) return false;
  std::memcpy(&value, bytes.data(), 8);
  return std::isfinite(value);
}

std::string writeDouble(double value) { return std::string(reinterpret_cast<char*>(&value), 8); }

double decibelsOf(double normalized) { return -24.0 + 48.0 * normalized; }

class Gain final : public Effect {
 public:
  Gain() {
    hasController_ = true;
    controllerID_ = classID(3);
  }

 protected:
  void processAudio(float** in, float** out, int channels, int frames) override {
    const auto factor = static_cast<float>(std::pow(10.0, decibels_ / 20.0));
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < frames; ++i) out[c][i] = in[c][i] * factor;
  }
  void applyParameterChanges(IParameterChanges& changes) override {
    for (int32 q = 0; q < changes.getParameterCount(); ++q) {
      IParamValueQueue* queue = changes.getParameterData(q);
      if (!queue || queue->getParameterId() != 0 || queue->getPointCount() < 1) continue;
      int32 offset = 0;
      ParamValue value = 0;
      if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
        decibels_ = decibelsOf(value);
    }
  }
  bool takeState(const std::string& bytes) override { return readDouble(bytes, decibels_); }
  bool giveState(std::string& bytes) override {
    bytes = writeDouble(decibels_);
    return true;
  }

 private:
  double decibels_ = 0;
};

class GainController final : public Controller {
 public:
  GainController() : Controller(1) { values_[0] = 0.5; }
  tresult setComponentState(IBStream* state) override {
    double decibels = 0;
    if (!readDouble(readAll(state), decibels)) return kResultFalse;
    values_[0] = (decibels + 24.0) / 48.0;
    return kResultOk;
  }
  tresult setState(IBStream* state) override {
    double value = 0;
    if (!readDouble(readAll(state), value)) return kResultFalse;
    values_[0] = value;
    return kResultOk;
  }
  tresult getState(IBStream* state) override {
    return writeAll(state, writeDouble(values_[0])) ? kResultOk : kResultFalse;
  }
};

}  // namespace

VORLANTIC_TEST_MODULE("VorlanticTestGain.vst3",
                      ClassEntry{classID(1), kVstAudioEffectClass, "Test Gain",
                                 [] { return static_cast<IComponent*>(new Gain); }},
                      ClassEntry{classID(2), kVstAudioEffectClass, "Test Mono",
                                 [] { return static_cast<IComponent*>(new Effect(1, true)); }},
                      ClassEntry{classID(3), kVstComponentControllerClass, "Test Gain Controller",
                                 [] { return static_cast<IEditController*>(new GainController); }})

// Test Throw: process throws; Test Throw Teardown: unity, but setActive(false) throws.

#include <stdexcept>

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

using namespace vorlantic::vst3;
using namespace vorlantic::vst3::testkit;

namespace {

class ThrowingProcess final : public Effect {
 public:
  tresult process(ProcessData&) override { throw std::runtime_error("Test Throw: process"); }
};

class ThrowingTeardown final : public Effect {
 protected:
  void activated(bool on) override {
    if (!on) throw std::runtime_error("Test Throw Teardown: setActive(false)");
  }
};

}  // namespace

VORLANTIC_TEST_MODULE("VorlanticTestThrow.vst3",
                      ClassEntry{classID(6), kVstAudioEffectClass, "Test Throw",
                                 [] { return static_cast<IComponent*>(new ThrowingProcess); }},
                      ClassEntry{classID(7), kVstAudioEffectClass, "Test Throw Teardown",
                                 [] { return static_cast<IComponent*>(new ThrowingTeardown); }})

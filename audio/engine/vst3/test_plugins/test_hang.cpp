// Test Hang: the module's entry point never returns, as a module waiting on something that
// never comes would. Its one class, 0B "Test Hang", is never reached.

#include <unistd.h>

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

using namespace vorlantic::vst3;
using namespace vorlantic::vst3::testkit;

static TeardownRecorder vorlanticTeardownRecorder{"VorlanticTestHang.vst3"};

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) {
  for (;;) pause();
}
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  return nullptr;
}

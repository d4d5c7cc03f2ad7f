// Test Crash: the module loads, but asking it for its factory kills the process with
// SIGSEGV, as a module with a broken factory would.

#include <signal.h>

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

using namespace vorlantic::vst3;
using namespace vorlantic::vst3::testkit;

static TeardownRecorder vorlanticTeardownRecorder{"VorlanticTestCrash.vst3"};

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  // Class 0A "Test Crash" is what the factory would have offered.
  raise(SIGSEGV);
  return nullptr;
}

#include "platform/testing/test_paths.h"

// The two folders of this checkout and build are defined on this source alone: every
// other test source then compiles the same in any clone and hits the compiler cache.

namespace vorlantic::testsupport {

std::string builtProgram() { return VORLANTIC_BUILT_PROGRAM; }

std::filesystem::path testFixtures(std::string_view library) {
  return std::filesystem::path(VORLANTIC_SOURCE_ROOT) / library / "tests" / "fixtures";
}

std::filesystem::path testVST3Plugins() { return VORLANTIC_VST3_TEST_PLUGINS; }

}  // namespace vorlantic::testsupport

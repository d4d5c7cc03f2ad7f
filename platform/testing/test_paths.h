#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlantic::testsupport {

// The built program `vorlantic`, for tests that run it as a user would.
std::string builtProgram();

// The fixtures folder of a library's tests: `<checkout>/<library>/tests/fixtures`.
std::filesystem::path testFixtures(std::string_view library);

// The folder of the test VST3 bundles the build makes (`VorlanticTestGain.vst3`, …).
std::filesystem::path testVST3Plugins();

}  // namespace vorlantic::testsupport

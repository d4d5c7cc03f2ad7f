#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"

#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"
#include "audio/engine/vst3/vst3_runtime_preparation_model.h"
#include "model/show/show.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>
#include <fstream>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace vst3_scanner_test {

namespace fs = std::filesystem;

std::string bundle(const char* name) {
  return (testsupport::testVST3Plugins() / (std::string(name) + ".vst3")).string();
}

// A bundle folder whose executable holds the given bytes.
fs::path fakeBundle(const fs::path& folder, const std::string& name, const std::string& bytes) {
  const fs::path executable = folder / (name + ".vst3") / "Contents" / "x86_64-linux";
  fs::create_directories(executable);
  std::ofstream(executable / (name + ".so"), std::ios::binary) << bytes;
  return folder / (name + ".vst3");
}

TEST(VorlanticVST3Scanner, ReadsTheEffectsOfABundleWithTheirIdentity) {
  const VorlanticVST3ScanResult gain =
      VorlanticVST3Scanner::scanModuleAtPath(bundle("VorlanticTestGain"));
  EXPECT_TRUE(gain.issues.empty());
  // The controller class is no effect.
  ASSERT_EQ(gain.plugins.size(), 2u);
  EXPECT_EQ(
      gain.plugins[0],
      (VorlanticVST3PluginDescriptor{
          "fi.quolbaxen.vorlantic.test.gain", fs::canonical(bundle("VorlanticTestGain")).string(),
          "56545354000000000000000000000001", "Test Gain", "Vorlantic Tests", "1.0.0"}));
  EXPECT_EQ(gain.plugins[1].name, "Test Mono");
  // Without Info.plist the identifier is the bundle folder's name.
  const VorlanticVST3ScanResult latency =
      VorlanticVST3Scanner::scanModuleAtPath(bundle("VorlanticTestLatency"));
  ASSERT_EQ(latency.plugins.size(), 2u);
  EXPECT_EQ(latency.plugins[0].moduleIdentifier, "VorlanticTestLatency.vst3");
}

TEST(VorlanticVST3Scanner, BundlesItCannotUseBecomeIssues) {
  testsupport::TemporaryFolder folder("vst3-scan");
  std::string elf32(64, '\0');
  elf32.replace(0, 6,
                "\x7f"
                "ELF\x01\x01");
  std::string elf64(64, '\0');
  elf64.replace(0, 6,
                "\x7f"
                "ELF\x02\x01");
  elf64[18] = 62;
  const fs::path noIdentifier = fakeBundle(folder.path(), "NoIdentifier", elf64);
  std::ofstream(noIdentifier / "Contents" / "Info.plist")
      << "<?xml "
         "version=\"1.0\"?><plist><dict><key>CFBundleName</key><string>x</string></dict></plist>";
  const struct {
    const char* name;
    fs::path path;
    std::string message;
  } cases[] = {
      {"no bundle", folder.path() / "Missing.vst3",
       "The VST3 bundle or its executable is invalid."},
      {"no executable",
       [&] {
         fs::create_directories(folder.path() / "Empty.vst3" / "Contents");
         return folder.path() / "Empty.vst3";
       }(),
       "The VST3 bundle or its executable is invalid."},
      {"a text file", fakeBundle(folder.path(), "Text", "hello"),
       "The VST3 module does not contain a native x86_64 executable."},
      {"32-bit", fakeBundle(folder.path(), "Old", elf32),
       "The VST3 module does not contain a native x86_64 executable."},
      {"no identifier", noIdentifier,
       "The VST3 bundle does not declare a stable bundle identifier."},
  };
  for (const auto& entry : cases) {
    const VorlanticVST3ScanResult result = VorlanticVST3Scanner::scanModuleAtPath(entry.path);
    EXPECT_TRUE(result.plugins.empty()) << entry.name;
    ASSERT_EQ(result.issues.size(), 1u) << entry.name;
    EXPECT_EQ(result.issues[0].message, entry.message) << entry.name;
  }
  // A header that passes for this machine but does not load: the loader's reason follows.
  const VorlanticVST3ScanResult broken =
      VorlanticVST3Scanner::scanModuleAtPath(fakeBundle(folder.path(), "Broken", elf64));
  ASSERT_EQ(broken.issues.size(), 1u);
  EXPECT_TRUE(broken.issues[0].message.starts_with("The VST3 module factory could not be loaded: "))
      << broken.issues[0].message;
}

TEST(VorlanticVST3Scanner, FindsBundlesOnceThroughLinksAndNeverInsideABundle) {
  testsupport::TemporaryFolder folder("vst3-roots");
  const fs::path root = folder.path() / "vst3";
  fs::create_directories(root / "vendor" / "deep");
  fs::create_directory_symlink(bundle("VorlanticTestGain"), root / "VorlanticTestGain.vst3");
  fs::create_directory_symlink(bundle("VorlanticTestGain"), root / "vendor" / "Again.vst3");
  fs::create_directory_symlink(bundle("VorlanticTestState"),
                               root / "vendor" / "deep" / "VorlanticTestState.vst3");
  // A loop back to the root, and a bundle inside a bundle.
  fs::create_directory_symlink(root, root / "vendor" / "loop");
  fs::create_directories(root / "Outer.vst3" / "Contents" / "Inner.vst3");
  const std::vector<std::string> paths = VorlanticVST3Scanner::modulePaths({root, root / "vendor"});
  // In path order, wherever the build and the temporary folder lie.
  std::vector<std::string> expected{(root / "Outer.vst3").string(),
                                    fs::canonical(bundle("VorlanticTestGain")).string(),
                                    fs::canonical(bundle("VorlanticTestState")).string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
}

TEST(VorlanticVST3Scanner, AScanSortsByNameAndReportsItsProgress) {
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> reports;
  const std::vector<std::string> paths{bundle("VorlanticTestState"), bundle("VorlanticTestGain")};
  const VorlanticVST3ScanResult result = VorlanticVST3Scanner::scanModules(
      paths, [&](const std::string& path, std::int64_t done, std::int64_t total) {
        reports.emplace_back(path, done, total);
      });
  std::vector<std::string> names;
  for (const auto& plugin : result.plugins) names.push_back(plugin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Test Gain", "Test Mono", "Test State"}));
  EXPECT_EQ(reports, (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                         {paths[0], 0, 2}, {paths[1], 1, 2}, {"", 2, 2}}));
  EXPECT_EQ(result.snapshot().plugins[2].id.moduleIdentifier, "VorlanticTestState.vst3");
}

TEST(VST3LeftOutReason, ReadsBackAndNamesThirtySeconds) {
  for (const VST3LeftOutReason reason : {VST3LeftOutReason::crashed, VST3LeftOutReason::hung})
    EXPECT_EQ(fromString<VST3LeftOutReason>(toString(reason)), reason);
  EXPECT_EQ(operatorText(VST3LeftOutReason::crashed), "It crashed while being read.");
  EXPECT_EQ(operatorText(VST3LeftOutReason::hung), "It did not answer within 30 seconds.");
}

TEST(VST3RuntimePreparationModel, PreparesWithTheShowsLimitsAndSaysHowItWent) {
  const std::set<AudioMix> master{AudioMix::master};
  VST3RuntimePreparationModel model;
  EXPECT_EQ(model.statusText(), "Not scanned");
  // Without an enabled effect no catalog is needed.
  Show show;
  EXPECT_TRUE(model.prepare(show, master));
  EXPECT_EQ(model.statusText(), "Prepared");

  ShowInput input;
  input.id = Uuid::random();
  VST3EffectSlot slot;
  slot.id = Uuid::random();
  slot.plugin.moduleIdentifier = "VorlanticTestState.vst3";
  slot.plugin.classIdentifier = "56545354000000000000000000000009";
  input.audio.effectChain.effects = {slot};
  show.inputs = {input};
  EXPECT_FALSE(model.prepare(show, master));
  EXPECT_EQ(model.statusText(), "Refresh VST3 Effects before starting configured chains.");

  model.setSnapshot(VorlanticVST3Scanner::scanModules({bundle("VorlanticTestGain")}).snapshot());
  EXPECT_TRUE(model.prepare(show, master));
  EXPECT_EQ(model.statusText(), "Prepared \u00B7 1 effect preparation issue");
  ASSERT_EQ(model.runtimeIssues().size(), 1u);
  EXPECT_EQ(model.runtimeIssues()[0].stage, VST3EffectRuntimeIssueStage::preparation);

  model.setSnapshot(VorlanticVST3Scanner::scanModules({bundle("VorlanticTestState")}).snapshot());
  show.audio.vst3Hosting.maximumBlockFrameCount = 0;
  EXPECT_FALSE(model.prepare(show, master));
  EXPECT_EQ(model.statusText(),
            "The VST3 maximum processing block must be positive; received 0 frames.");
}

}  // namespace vst3_scanner_test
}  // namespace vorlantic

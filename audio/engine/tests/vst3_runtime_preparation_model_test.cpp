// The preparation model's texts over a catalog of real cache files and a module source
// that answers as the helper would.

#include "audio/engine/vst3/vst3_runtime_preparation_model.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temporary_folder.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace vst3_runtime_preparation_model_test {
namespace {

namespace fs = std::filesystem;

VST3CatalogPlugin plugin(const std::string& name, char id) {
  return {{"com.example." + name, std::string(32, id)}, "/m/" + name + ".vst3", name, "", ""};
}

TEST(VST3RuntimePreparationModelCache, StatusOfTheCacheLoad) {
  testsupport::TemporaryFolder folder;
  const VST3CatalogCacheStore store{folder.path() / "VST3" / "catalog-v2.json"};
  const auto model = [&] {
    return std::make_unique<VST3RuntimePreparationModel>(
        std::make_unique<VST3PluginCatalog>(store, std::nullopt), true);
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string status;
    bool hasSnapshot;
  };
  VST3CatalogState one;
  one.snapshot.plugins = {plugin("Echo", 'E')};
  one.leftOut["/m/Crash.vst3"] = {VST3LeftOutReason::crashed, std::nullopt};
  const Case cases[] = {
      {"no file", [] {}, "Not scanned", false},
      {"one plug-in", [&] { store.save(one); }, "Loaded 1 cached VST3 effect", true},
      {"none", [&] { store.save(VST3CatalogState::empty()); }, "Loaded 0 cached VST3 effects",
       true},
      {"unreadable",
       [&] { testsupport::writeText(store.fileURL, "{\"schemaVersion\":0,\"plugins\":[]}"); },
       "Cached VST3 catalog unavailable \u00B7 The cached VST3 catalog uses unsupported schema "
       "version 0.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(store.fileURL);
    c.prepare();
    const auto m = model();
    EXPECT_TRUE(m->isLoadingCache());
    EXPECT_EQ(m->statusText(), "Loading cached VST3 catalog\u2026");
    m->loadCachedCatalogIfNeeded();
    EXPECT_FALSE(m->isLoadingCache());
    EXPECT_EQ(m->statusText(), c.status);
    EXPECT_EQ(m->hasCatalogSnapshot(), c.hasSnapshot);
    m->loadCachedCatalogIfNeeded();  // taken once
    EXPECT_EQ(m->statusText(), c.status);
  }
  store.save(one);
  const auto m = model();
  m->loadCachedCatalogIfNeeded();
  EXPECT_EQ(m->leftOut().size(), 1u);
}

TEST(VST3RuntimePreparationModelRefresh, CountsEffectsAndIssuesAndAFailedCacheWrite) {
  testsupport::TemporaryFolder folder;
  testsupport::writeText(folder.path() / "file", "x");
  const VST3CatalogSnapshot found{
      {plugin("A", 'A'), plugin("B", 'B'), plugin("C", 'C')},
      {{"/m/Bad.vst3", "The VST3 bundle or its executable is invalid."}}};
  VST3RuntimePreparationModel model(
      std::make_unique<VST3PluginCatalog>(
          VST3CatalogCacheStore{folder.path() / "file" / "VST3" / "catalog-v2.json"}, std::nullopt,
          [&](const VST3ScanProgressHandler&) { return found; }),
      false);
  model.refresh();
  EXPECT_TRUE(model.hasCatalogSnapshot());
  EXPECT_EQ(model.snapshot(), found);
  EXPECT_EQ(model.scanProgress(), std::nullopt);
  EXPECT_EQ(model.statusText().rfind(
                "Found 3 effects \u00B7 1 module issue \u00B7 Catalog cache not saved: ", 0),
            0u)
      << model.statusText();
}

TEST(VST3RuntimePreparationModelRetry, TheOperatorsNotice) {
  struct Case {
    const char* name;
    VST3ScanReport report;
    std::optional<std::string> notice;
  };
  const std::string echo = "/m/Echo.vst3";
  VST3ScanReport failed;
  failed.leftOut[echo] = VST3LeftOutReason::crashed;
  VST3ScanReport foundTwo;
  foundTwo.scanned = {{echo, {plugin("Echo", 'E'), plugin("Echo Wide", 'W')}, {}}};
  VST3ScanReport empty;
  empty.scanned = {{echo, {}, {}}};
  const Case cases[] = {
      {"fails again", failed, "Echo failed again and is still left out."},
      {"finds effects", foundTwo, "Found Echo, Echo Wide."},
      {"holds nothing usable", empty, "Echo was read; it holds no effect Vorlantic can use."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VST3ModuleSource source;
    source.installed = [&] { return VST3InstalledModules{{echo, VST3ModuleFingerprint{1, 1, 1}}}; };
    source.read = [&](const std::vector<std::string>&, const VST3ScanProgressHandler&) {
      return c.report;
    };
    // The cache knew one effect before, so what the retry finds is new.
    testsupport::TemporaryFolder folder;
    const VST3CatalogCacheStore store{folder.path() / "catalog-v2.json"};
    VST3CatalogState known;
    known.snapshot.plugins = {plugin("Old", 'O')};
    known.fingerprints["/m/Old.vst3"] = {1, 1, 1};
    store.save(known);
    VST3RuntimePreparationModel model(std::make_unique<VST3PluginCatalog>(store, source), true);
    model.loadCachedCatalogIfNeeded();
    EXPECT_EQ(model.retry(echo), c.notice);
    EXPECT_EQ(model.retryingModulePath(), std::nullopt);
  }
  VST3RuntimePreparationModel withoutHelper;
  EXPECT_EQ(withoutHelper.retry(echo), std::nullopt);
}

TEST(VST3RuntimePreparationModelIssues, EditorErrorsAndStateCaptures) {
  VST3RuntimePreparationModel model;
  const auto target = VST3EffectChainTarget::mix(AudioMix::busA);
  const Uuid effect = Uuid::random();
  model.reportEditorError("First.", target, effect);
  model.reportEditorError("Second.", target, effect);
  ASSERT_EQ(model.issues(target, effect).size(), 1u);
  EXPECT_EQ(model.issues(target, effect)[0].message, "Second.");
  EXPECT_TRUE(model.issues(VST3EffectChainTarget::mix(AudioMix::busB), effect).empty());

  model.reportStateCapture(3, {});
  EXPECT_EQ(model.statusText(), "Captured state for 3 VST3 effects");
  EXPECT_TRUE(model.runtimeIssues().empty());  // the editor issue went with the capture
  model.reportStateCapture(
      1, {{target, effect, VST3EffectRuntimeIssueStage::stateCapture, "No state."}});
  EXPECT_EQ(model.statusText(), "Captured state for 1 effect \u00B7 1 runtime issue");
  model.clearEditorError(target, effect);
  EXPECT_EQ(model.runtimeIssues().size(), 1u);
}

}  // namespace
}  // namespace vst3_runtime_preparation_model_test
}  // namespace vorlantic

// The plug-in catalog's jobs: against the real helper over real bundles in a real folder,
// and against a module source whose reads the test holds, for what happens while busy.

#include "audio/engine/vst3/catalog/vst3_plugin_catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>

#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace vst3_plugin_catalog_test {
namespace {

namespace fs = std::filesystem;
using Reason = VST3LeftOutReason;

// The completion's value, waiting a bounded time for it.
template <class T>
struct Answer {
  std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  std::function<void(T)> completion() {
    return [promise = promise](T value) { promise->set_value(std::move(value)); };
  }
  T get() {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }
};

class VST3PluginCatalogTest : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  fs::path modules = folder.path() / "vst3";
  VST3CatalogCacheStore store{folder.path() / "cache" / "catalog-v2.json"};

  void SetUp() override { fs::create_directories(modules); }

  void install(const char* name) {
    fs::create_directory_symlink(testsupport::testVST3Plugins() / (std::string(name) + ".vst3"),
                                 modules / (std::string(name) + ".vst3"));
  }

  std::optional<VST3ModuleSource> realSource() {
    const auto helper = VST3ScanSupervisor::bundled(testsupport::builtProgram());
    if (!helper) return std::nullopt;
    return VST3ModuleSource::over(*helper,
                                  [this] { return VorlanticVST3Scanner::modulePaths({modules}); });
  }

  VST3CatalogRefreshOutcome refresh(VST3PluginCatalog& catalog,
                                    VST3ScanProgressHandler progress = {}) {
    Answer<VST3CatalogRefreshOutcome> answer;
    catalog.refresh(std::move(progress), answer.completion());
    return answer.get();
  }
  std::optional<VST3CatalogFindings> check(VST3PluginCatalog& catalog) {
    Answer<std::optional<VST3CatalogFindings>> answer;
    catalog.checkForChanges({}, answer.completion());
    return answer.get();
  }
  std::optional<VST3CatalogFindings> retry(VST3PluginCatalog& catalog, const std::string& path) {
    Answer<std::optional<VST3CatalogFindings>> answer;
    catalog.retry(path, answer.completion());
    return answer.get();
  }
  VST3CatalogState state(VST3PluginCatalog& catalog) {
    Answer<VST3CatalogState> answer;
    catalog.state(answer.completion());
    return answer.get();
  }
};

TEST_F(VST3PluginCatalogTest, ReadsThroughTheHelperThenOnlyWhatChanged) {
  install("VorlanticTestGain");
  install("VorlanticTestCrash");
  auto source = realSource();
  ASSERT_TRUE(source);
  VST3PluginCatalog catalog(store, source);
  Answer<VST3CatalogCacheLoadOutcome> loaded;
  catalog.loadCached(loaded.completion());
  EXPECT_EQ(loaded.get(), VST3CatalogCacheLoadOutcome{});  // missing

  std::vector<VST3ScanProgress> reports;
  const VST3CatalogRefreshOutcome first =
      refresh(catalog, [&](const VST3ScanProgress& p) { reports.push_back(p); });
  ASSERT_EQ(first.snapshot.plugins.size(), 2u);
  EXPECT_EQ(first.snapshot.plugins[0].name, "Test Gain");
  EXPECT_EQ(first.cacheWriteIssue, std::nullopt);
  // A first catalog announces no new effects, only what it left out.
  EXPECT_EQ(first.findings.noticeText(),
            "Left out, as it failed while being read: VorlanticTestCrash. See Settings \u25B8 "
            "Effects.");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (VST3ScanProgress{"", 2, 2}));
  EXPECT_EQ(reports.front().moduleName, "VorlanticTestCrash.vst3");

  // Nothing changed: nothing read and the cache not written again.
  const std::string cached = testsupport::readText(store.fileURL);
  fs::remove(store.fileURL);
  EXPECT_EQ(check(catalog), VST3CatalogFindings{});
  EXPECT_FALSE(fs::exists(store.fileURL));
  testsupport::writeText(store.fileURL, cached);

  // A new bundle is read alone and announced.
  install("VorlanticTestLatency");
  const auto findings = check(catalog);
  ASSERT_TRUE(findings);
  EXPECT_EQ(findings->noticeText(), "2 new audio effects: Test Hidden Delay, Test Latency.");
  EXPECT_EQ(state(catalog).snapshot.plugins.size(), 4u);

  // Uninstalled: removed without reading, counted and saved.
  fs::remove(modules / "VorlanticTestGain.vst3");
  const auto removed = check(catalog);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->removedModuleCount, 1);
  const auto afterRemoval = store.loadState();
  ASSERT_TRUE(afterRemoval);
  EXPECT_EQ(afterRemoval->snapshot.plugins.size(), 2u);

  // A new catalog over the same cache starts from it.
  VST3PluginCatalog again(store, source);
  Answer<VST3CatalogCacheLoadOutcome> reloaded;
  again.loadCached(reloaded.completion());
  const auto outcome = reloaded.get();
  ASSERT_TRUE(std::holds_alternative<VST3CatalogCacheLoadOutcome::Loaded>(outcome.value));
  EXPECT_EQ(std::get<VST3CatalogCacheLoadOutcome::Loaded>(outcome.value).snapshot.plugins.size(),
            2u);
}

TEST_F(VST3PluginCatalogTest, WhileAJobRunsARefreshJoinsItAndACheckOrRetryIsRefused) {
  std::latch release(1);
  int reads = 0;
  VST3ModuleSource held;
  held.installed = [] {
    return VST3InstalledModules{{"/m/Fx.vst3", VST3ModuleFingerprint{1, 2, 3}}};
  };
  held.read = [&](const std::vector<std::string>& paths, const VST3ScanProgressHandler&) {
    ++reads;
    release.wait();
    VST3ScanReport report;
    report.scanned = {{paths[0], {{{"com.fx", std::string(32, 'F')}, paths[0], "Fx", "", ""}}, {}}};
    return report;
  };
  VST3PluginCatalog catalog(std::nullopt, held);
  Answer<VST3CatalogRefreshOutcome> first, joined;
  catalog.refresh({}, first.completion());
  bool joinerTold = false;
  catalog.refresh([&](const VST3ScanProgress&) { joinerTold = true; }, joined.completion());
  EXPECT_EQ(check(catalog), std::nullopt);
  EXPECT_EQ(retry(catalog, "/m/Fx.vst3"), std::nullopt);
  release.count_down();
  const auto outcome = first.get();
  EXPECT_EQ(joined.get(), outcome);
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(joinerTold);
  EXPECT_EQ(outcome.snapshot.plugins.size(), 1u);
}

TEST_F(VST3PluginCatalogTest, RetriesAndCacheWriteFailures) {
  install("VorlanticTestGain");
  auto source = realSource();
  ASSERT_TRUE(source);
  // The cache folder cannot be made: a file stands in its place.
  testsupport::writeText(folder.path() / "blocked", "x");
  const VST3CatalogCacheStore unwritable{folder.path() / "blocked" / "VST3" / "catalog-v2.json"};
  VST3PluginCatalog catalog(unwritable, source);
  const auto outcome = refresh(catalog);
  EXPECT_TRUE(outcome.cacheWriteIssue);
  EXPECT_EQ(outcome.snapshot.plugins.size(), 2u);  // the new state is used all the same

  const std::string installed = VorlanticVST3Scanner::modulePaths({modules}).at(0);
  const auto again = retry(catalog, installed);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, VST3CatalogFindings{});  // the failed write leaves no trace

  // A module no longer installed: nothing read, and it keeps no record.
  fs::remove(modules / "VorlanticTestGain.vst3");
  const auto gone = retry(catalog, installed);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->newEffects.empty());
  const VST3CatalogState after = state(catalog);
  EXPECT_FALSE(after.fingerprints.contains(installed));
  EXPECT_FALSE(after.leftOut.contains(installed));
  EXPECT_TRUE(after.snapshot.plugins.empty());
}

TEST_F(VST3PluginCatalogTest, WithoutTheHelperOnlyARefreshReadsInThisProcess) {
  const VST3CatalogSnapshot found{{{{"com.fx", std::string(32, 'F')}, "/m/Fx.vst3", "Fx", "", ""}},
                                  {}};
  VST3PluginCatalog catalog(store, std::nullopt,
                            [&](const VST3ScanProgressHandler&) { return found; });
  EXPECT_EQ(check(catalog), std::nullopt);
  EXPECT_EQ(retry(catalog, "/m/Fx.vst3"), std::nullopt);
  const auto outcome = refresh(catalog);
  EXPECT_EQ(outcome.snapshot, found);
  EXPECT_EQ(outcome.findings, VST3CatalogFindings{});
  EXPECT_TRUE(state(catalog).fingerprints.empty());
  EXPECT_EQ(store.loadState()->snapshot, found);

  // An unreadable cache fails the load with its text and changes nothing.
  testsupport::writeText(store.fileURL, "{\"schemaVersion\": 3, \"plugins\": []}");
  VST3PluginCatalog other(store, std::nullopt);
  Answer<VST3CatalogCacheLoadOutcome> loaded;
  other.loadCached(loaded.completion());
  EXPECT_EQ(loaded.get(), (VST3CatalogCacheLoadOutcome{VST3CatalogCacheLoadOutcome::Failed{
                              "The cached VST3 catalog uses unsupported schema version 3."}}));
  EXPECT_TRUE(state(other).snapshot.plugins.empty());
}

}  // namespace
}  // namespace vst3_plugin_catalog_test
}  // namespace vorlantic

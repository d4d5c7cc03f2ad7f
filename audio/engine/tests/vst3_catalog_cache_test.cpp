// The catalog cache against real files and folders: the two file names, the records it
// refuses, what round-trips, and the permissions a save leaves.

#include "audio/engine/vst3/catalog/vst3_catalog_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/testing/temporary_folder.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace vst3_catalog_cache_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::fileMode;
using testsupport::readText;
using testsupport::writeText;

Json plugin(const std::string& path, const std::string& name, const std::string& classID) {
  return {{"moduleIdentifier", "com.example.fx"},
          {"classIdentifier", classID},
          {"modulePath", path},
          {"name", name},
          {"vendor", "Example"},
          {"version", "1.0"}};
}

class VST3CatalogCache : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  fs::path vst3 = folder.path() / "Vorlantic" / "VST3";
  VST3CatalogCacheStore store{vst3 / "catalog-v2.json"};

  void write(const std::string& name, const Json& json) {
    fs::create_directories(vst3);
    writeText(vst3 / name, json.dump());
  }
};

TEST_F(VST3CatalogCache, NoFileIsNoState) { EXPECT_EQ(store.loadState(), std::nullopt); }

TEST_F(VST3CatalogCache, TheFirstVersionIsReadOnlyWithoutTheSecondAndNeverWritten) {
  const Json v1{{"schemaVersion", 1},
                {"plugins", {plugin("/usr/lib/vst3/Fx.vst3", "Room", std::string(32, 'A'))}}};
  write("catalog-v1.json", v1);
  const auto loaded = store.loadState();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->snapshot.plugins.size(), 1u);
  EXPECT_EQ(loaded->snapshot.plugins[0].name, "Room");
  EXPECT_TRUE(loaded->fingerprints.empty());
  EXPECT_TRUE(loaded->leftOut.empty());

  store.save(*loaded);
  EXPECT_EQ(Json::parse(readText(vst3 / "catalog-v2.json"))["schemaVersion"], 2);
  EXPECT_EQ(Json::parse(readText(vst3 / "catalog-v1.json")), v1);

  // Both there: only the second is read.
  VST3CatalogState other;
  other.snapshot.plugins = {{{"com.example.other", std::string(32, 'B')}, "/x", "Echo", "", ""}};
  store.save(other);
  EXPECT_EQ(store.loadState(), other);
}

TEST_F(VST3CatalogCache, RecordsThatFailTheWholeLoad) {
  const std::string id(32, 'C');
  Json blankVendor = plugin("/a", "Room", id);
  blankVendor["vendor"] = "";
  blankVendor["version"] = "";
  Json blankName = plugin("/a", "Room", id);
  blankName["name"] = "";
  Json spacedName = plugin("/a", "Room", id);
  spacedName["name"] = "  ";
  Json noVendor = plugin("/a", "Room", id);
  noVendor.erase("vendor");
  struct Case {
    const char* name;
    Json file;
    const char* failure;  // none: it loads
    std::size_t plugins;
  };
  const Case cases[] = {
      {"schema 3",
       {{"schemaVersion", 3}, {"plugins", Json::array()}},
       "The cached VST3 catalog uses unsupported schema version 3.",
       0},
      {"schema 0",
       {{"schemaVersion", 0}, {"plugins", Json::array()}},
       "The cached VST3 catalog uses unsupported schema version 0.",
       0},
      {"an empty name",
       {{"schemaVersion", 2}, {"plugins", {plugin("/a", "Room", id), blankName}}},
       "The cached VST3 catalog contains an invalid plug-in record.",
       0},
      {"the same triple twice",
       {{"schemaVersion", 2}, {"plugins", {plugin("/a", "Room", id), plugin("/a", "Hall", id)}}},
       "The cached VST3 catalog contains a duplicate plug-in record.",
       0},
      {"the same class at two paths",
       {{"schemaVersion", 2}, {"plugins", {plugin("/a", "Room", id), plugin("/b", "Room", id)}}},
       nullptr,
       2},
      {"empty vendor and version", {{"schemaVersion", 2}, {"plugins", {blankVendor}}}, nullptr, 1},
      {"a name of blanks", {{"schemaVersion", 2}, {"plugins", {spacedName}}}, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("catalog-v2.json", c.file);
    if (c.failure) {
      try {
        store.loadState();
        ADD_FAILURE() << "loaded";
      } catch (const VST3CatalogCacheError& error) {
        EXPECT_STREQ(error.what(), c.failure);
      }
    } else {
      EXPECT_EQ(store.loadState()->snapshot.plugins.size(), c.plugins);
    }
  }
  // A required key missing, or no JSON at all: the decoding error as it is.
  write("catalog-v2.json", {{"schemaVersion", 2}, {"plugins", {noVendor}}});
  EXPECT_THROW(store.loadState(), DecodingError);
  write("catalog-v2.json", {{"plugins", Json::array()}});
  EXPECT_THROW(store.loadState(), DecodingError);
  writeText(vst3 / "catalog-v2.json", "{\"schemaVersion\": 2, \"plugins\": [");
  EXPECT_THROW(store.loadState(), DecodingError);
}

TEST_F(VST3CatalogCache, AStateRoundTripsWithoutItsIssuesAndWithEscapedSlashes) {
  VST3CatalogState state;
  state.snapshot.plugins = {
      {{"com.example.b", std::string(32, 'B')}, "/usr/lib/vst3/B.vst3", "Zeta", "Ex", "2"},
      {{"com.example.a", std::string(32, 'A')}, "/usr/lib/vst3/A.vst3", "Alpha", "", ""}};
  state.snapshot.issues = {
      {"/usr/lib/vst3/Bad.vst3", "The VST3 bundle or its executable is invalid."}};
  state.fingerprints["/usr/lib/vst3/A.vst3"] = {1700000000.25, 1700000001.5, 4096};
  state.leftOut["/home/u/.vst3/Crash.vst3"] = {VST3LeftOutReason::crashed,
                                               VST3ModuleFingerprint{0, 12.5, 10}};
  state.leftOut["/home/u/.vst3/Hang.vst3"] = {VST3LeftOutReason::hung, std::nullopt};
  store.save(state);

  VST3CatalogState expected = state;
  expected.snapshot.issues.clear();
  EXPECT_EQ(store.loadState(), expected);

  const std::string text = readText(store.fileURL);
  EXPECT_NE(text.find("\"\\/usr\\/lib\\/vst3\\/A.vst3\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"/usr"), std::string::npos);
  EXPECT_NE(text.find("\n  \"leftOut\""), std::string::npos);  // pretty-printed
  const Json json = Json::parse(text);
  EXPECT_EQ(json["plugins"][0]["name"], "Zeta");  // the snapshot's order
  EXPECT_FALSE(json["leftOut"]["/home/u/.vst3/Hang.vst3"].contains("fingerprint"));
  EXPECT_EQ(json["leftOut"]["/home/u/.vst3/Crash.vst3"]["reason"], "crashed");

  // Absent maps read as empty ones; an empty state writes both.
  store.save(VST3CatalogState::empty());
  const Json empty = Json::parse(readText(store.fileURL));
  EXPECT_EQ(empty["modules"], Json::object());
  EXPECT_EQ(empty["leftOut"], Json::object());
}

TEST_F(VST3CatalogCache, ASaveLeavesTheFolderPrivateAndTheFile0600) {
  store.save(VST3CatalogState::empty());
  EXPECT_EQ(fileMode(vst3), 0700u);
  EXPECT_EQ(fileMode(store.fileURL), 0600u);

  ASSERT_EQ(::chmod(vst3.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(store.fileURL.c_str(), 0644), 0);
  store.save(VST3CatalogState::empty());
  EXPECT_EQ(fileMode(vst3), 0700u);
  EXPECT_EQ(fileMode(store.fileURL), 0600u);

  // A folder that cannot be made: the system's error, the old file left alone.
  const fs::path blocker = folder.path() / "file";
  writeText(blocker, "x");
  const VST3CatalogCacheStore blocked{blocker / "VST3" / "catalog-v2.json"};
  EXPECT_THROW(blocked.save(VST3CatalogState::empty()), SystemError);
}

TEST_F(VST3CatalogCache, FingerprintsOfBundles) {
  const fs::path bundle = folder.path() / "Fx.vst3";
  const fs::path executable = bundle / "Contents" / "x86_64-linux" / "Fx.so";
  fs::create_directories(executable.parent_path());
  writeText(executable, std::string(1234, 'x'));
  const auto at = [](const fs::path& path, std::time_t seconds) {
    const struct utimbuf times { seconds, seconds };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  };
  at(executable, 1'700'000'000);

  // Neither Info.plist nor moduleinfo.json: the executable alone.
  auto fingerprint = VST3ModuleFingerprint::of(bundle.string());
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(*fingerprint, (VST3ModuleFingerprint{0, 1'700'000'000, 1234}));

  writeText(bundle / "Contents" / "moduleinfo.json", "{}");
  at(bundle / "Contents" / "moduleinfo.json", 1'600'000'000);
  EXPECT_EQ(VST3ModuleFingerprint::of(bundle.string())->infoModified, 1'600'000'000);
  writeText(bundle / "Contents" / "Info.plist", "<plist/>");
  at(bundle / "Contents" / "Info.plist", 1'500'000'000);
  EXPECT_EQ(VST3ModuleFingerprint::of(bundle.string())->infoModified, 1'500'000'000);

  // A rewritten executable of the same size differs by its time.
  at(executable, 1'700'000'001);
  EXPECT_NE(VST3ModuleFingerprint::of(bundle.string()), fingerprint);

  fs::remove(executable);
  EXPECT_EQ(VST3ModuleFingerprint::of(bundle.string()), std::nullopt);
  EXPECT_EQ(VST3ModuleFingerprint::of((bundle / "Contents" / "Info.plist").string()), std::nullopt);
  EXPECT_EQ(VST3ModuleFingerprint::of((folder.path() / "Missing.vst3").string()), std::nullopt);
}

TEST(VST3CatalogCacheStoreLive, LiesInTheDataFolder) {
  testsupport::ScopedEnvironment environment;
  environment.set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(VST3CatalogCacheStore::live().fileURL,
            fs::path("/srv/data/Vorlantic/VST3/catalog-v2.json"));
}

}  // namespace
}  // namespace vst3_catalog_cache_test
}  // namespace vorlantic

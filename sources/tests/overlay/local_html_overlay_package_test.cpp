#include "sources/overlay/local_html_overlay_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace local_html_overlay_package_test {
namespace {

namespace fs = std::filesystem;
using Kind = LocalHTMLOverlayPackageError::Kind;
using V = OverlayParameterValue;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* manifestText = R"({"schemaVersion":1,"parameters":[
  {"id":"count","label":"Count","type":"number","default":{"kind":"number","value":1},
   "minimum":0,"maximum":5},
  {"id":"side","label":"Side","type":"choice","default":{"kind":"text","value":"left"},
   "options":[{"value":"left","label":"Left"},{"value":"right","label":"Right"}]},
  {"id":"tint","label":"Tint","type":"color","default":{"kind":"color","value":"#FF0000"}}]})";

class LocalHTMLOverlayPackageTest : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder_{"vorlantic-overlay-package"};
  fs::path package(const std::string& name, bool page, const char* manifest) {
    const fs::path directory = folder_.path() / name;
    fs::create_directories(directory);
    if (page) write(directory / "index.html", "<html></html>");
    if (manifest) write(directory / "vorlantic-overlay.json", manifest);
    return directory;
  }
  static std::optional<LocalHTMLOverlayPackageError> failure(const fs::path& path) {
    try {
      LocalHTMLOverlayPackage::load(path.string());
    } catch (const LocalHTMLOverlayPackageError& error) {
      return error;
    }
    return std::nullopt;
  }
};

TEST_F(LocalHTMLOverlayPackageTest, Failures) {
  const fs::path good = package("good", true, manifestText);
  const fs::path noPage = package("no-page", false, "not even json");
  const fs::path empty = package("empty-manifest", true, "");
  const fs::path schema2 = package("schema-2", true, R"({"schemaVersion":2})");
  const fs::path folderManifest = package("folder-manifest", true, nullptr);
  fs::create_directories(folderManifest / "vorlantic-overlay.json");
  const struct {
    const char* name;
    fs::path path;
    Kind kind;
    fs::path subject;
  } rows[] = {
      {"missing folder", folder_.path() / "gone" / ".." / "nothing", Kind::missingDirectory,
       folder_.path() / "nothing"},
      {"a file", good / "index.html", Kind::missingDirectory, good / "index.html"},
      {"no page, manifest not read", noPage, Kind::missingEntryFile, noPage / "index.html"},
      {"empty manifest", empty, Kind::invalidManifest, empty / "vorlantic-overlay.json"},
      {"manifest is a folder", folderManifest, Kind::invalidManifest,
       folderManifest / "vorlantic-overlay.json"},
      {"schema 2 is its own error", schema2, Kind::unsupportedManifestSchema, ""},
  };
  for (const auto& row : rows) {
    const auto error = failure(row.path);
    ASSERT_TRUE(error) << row.name;
    EXPECT_EQ(error->kind(), row.kind) << row.name << ": " << error->description();
    EXPECT_EQ(error->subject(), row.subject.string()) << row.name;
    if (row.kind == Kind::invalidManifest) {
      EXPECT_FALSE(error->detail().empty()) << row.name;
    }
  }
  EXPECT_EQ(failure(schema2)->description(), "Overlay manifest schema 2 is unsupported.");
}

TEST_F(LocalHTMLOverlayPackageTest, StandardizesItsFolderAndResolvesValues) {
  const fs::path directory = package("lower", true, manifestText);
  fs::create_directories(folder_.path() / "other");
  const auto loaded =
      LocalHTMLOverlayPackage::load((folder_.path() / "other" / ".." / "." / "lower").string());
  EXPECT_EQ(loaded.directoryURL, directory);
  EXPECT_EQ(loaded.entryURL, directory / "index.html");
  ASSERT_TRUE(loaded.manifest);
  EXPECT_EQ(loaded.manifest->parameters.size(), 3u);
  EXPECT_EQ(loaded.canonicalDirectory, fs::canonical(directory));

  const struct {
    const char* name;
    std::map<std::string, V> stored;
    std::map<std::string, V> resolved;
  } rows[] = {
      {"nothing stored",
       {},
       {{"count", V::number(1)}, {"side", V::text("left")}, {"tint", V::color("#FF0000")}}},
      {"kept where accepted, blank colour passed on, unknown ids left out",
       {{"count", V::number(5)},
        {"side", V::text("right")},
        {"tint", V::color(" ")},
        {"stray", V::text("x")}},
       {{"count", V::number(5)}, {"side", V::text("right")}, {"tint", V::color(" ")}}},
      {"out of bounds, not an option, wrong kind",
       {{"count", V::number(7)}, {"side", V::text("up")}, {"tint", V::text("#00FF00")}},
       {{"count", V::number(1)}, {"side", V::text("left")}, {"tint", V::color("#FF0000")}}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(loaded.resolvedParameterValues(row.stored), row.resolved) << row.name;
}

TEST_F(LocalHTMLOverlayPackageTest, PageOnlyAndRelativePaths) {
  const fs::path directory = package("plain", true, nullptr);
  const fs::path previous = fs::current_path();
  fs::current_path(folder_.path());
  const auto loaded = LocalHTMLOverlayPackage::load("./plain/");
  fs::current_path(previous);
  EXPECT_EQ(loaded.directoryURL, directory);
  EXPECT_FALSE(loaded.manifest);
  EXPECT_TRUE(loaded.resolvedParameterValues({{"a", V::text("b")}}).empty());

  // Nothing is kept between loads: a repaired manifest loads.
  write(directory / "vorlantic-overlay.json", "{");
  EXPECT_TRUE(failure(directory));
  write(directory / "vorlantic-overlay.json", R"({"schemaVersion":1})");
  EXPECT_FALSE(failure(directory));
}

}  // namespace
}  // namespace local_html_overlay_package_test
}  // namespace vorlantic

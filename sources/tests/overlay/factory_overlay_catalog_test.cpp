#include "sources/overlay/factory_overlay_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "model/file/show_file_codec.h"
#include "platform/testing/temporary_folder.h"
#include "sources/overlay/local_html_overlay_package.h"

namespace vorlantic {
namespace factory_overlay_catalog_test {
namespace {

namespace fs = std::filesystem;
using Category = FactoryOverlayCategory;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string previewText(const std::string& category, const std::string& summary, int version = 1) {
  return R"({"schemaVersion":)" + std::to_string(version) + R"(,"category":")" + category +
         R"(","summary":")" + summary + R"("})";
}

class FactoryOverlayCatalogTest : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder_{"vorlantic-factory-overlays"};
  fs::path package(const std::string& id, const std::optional<std::string>& preview = {},
                   bool thumbnail = false) {
    const fs::path directory = folder_.path() / id;
    write(directory / "index.html", "<html></html>");
    if (preview) write(directory / "vorlantic-preview.json", *preview);
    if (thumbnail) write(directory / "thumbnail.png", "png");
    return directory;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> listed;
    for (const auto& overlay : FactoryOverlayCatalog::overlays(folder_.path()))
      listed.push_back(overlay.id);
    return listed;
  }
};

TEST_F(FactoryOverlayCatalogTest, TheFolder) {
  EXPECT_EQ(FactoryOverlayCatalog::directoryURL(folder_.path()), folder_.path());
  EXPECT_FALSE(FactoryOverlayCatalog::directoryURL(folder_.path() / "FactoryOverlays"));
  write(folder_.path() / "FactoryOverlays", "a file");
  EXPECT_FALSE(FactoryOverlayCatalog::directoryURL(folder_.path() / "FactoryOverlays"));
  EXPECT_TRUE(FactoryOverlayCatalog::overlays(folder_.path() / "missing").empty());
}

TEST_F(FactoryOverlayCatalogTest, ListsOnlyPackagesSortedByID) {
  package("b");
  package("A");
  package("c");
  package(".hidden");
  write(folder_.path() / "plain.html", "x");
  fs::create_directories(folder_.path() / "no-page");
  const fs::path broken = package("broken");
  write(broken / "vorlantic-overlay.json", R"({"schemaVersion":2})");
  EXPECT_EQ(ids(), (std::vector<std::string>{"A", "b", "c"}));
}

TEST_F(FactoryOverlayCatalogTest, Previews) {
  const struct {
    const char* id;
    std::optional<std::string> preview;
    Category category;
    std::string summary;
  } rows[] = {
      {"none", std::nullopt, Category::other, ""},
      {"lower", previewText("Lower thirds", "Name and role"), Category::lowerThirds,
       "Name and role"},
      {"lowercase", previewText("lower thirds", "x"), Category::other, "x"},
      {"schema-2", previewText("Lower thirds", "x", 2), Category::other, ""},
      {"bad-value",
       R"({"schemaVersion":1,"category":"Lower thirds","values":{"a":{"kind":"video","value":1}}})",
       Category::other, ""},
      {"your-own", previewText("Your own", "x"), Category::other, "x"},
      {"not-json", "{", Category::other, ""},
  };
  for (const auto& row : rows) package(row.id, row.preview, row.id == std::string("lower"));
  const auto overlays = FactoryOverlayCatalog::overlays(folder_.path());
  for (const auto& row : rows) {
    const auto found = std::find_if(overlays.begin(), overlays.end(),
                                    [&](const FactoryOverlay& o) { return o.id == row.id; });
    ASSERT_NE(found, overlays.end()) << row.id;
    EXPECT_EQ(found->category, row.category) << row.id;
    EXPECT_EQ(found->summary, row.summary) << row.id;
    EXPECT_EQ(found->directoryURL, folder_.path() / row.id);
    EXPECT_EQ(found->thumbnailURL.has_value(), row.id == std::string("lower")) << row.id;
  }
}

TEST(FactoryOverlaySectionsTest, Searching) {
  const auto overlay = [](std::string id, Category category, std::string summary) {
    return FactoryOverlay{std::move(id), "/f", category, std::move(summary), std::nullopt};
  };
  const std::vector<FactoryOverlay> all = {
      overlay("zeta-name", Category::lowerThirds, "Name strap"),
      overlay("Alpha-name", Category::lowerThirds, "Name and title"),
      overlay("ticker", Category::scrollersAndCredits, "News ticker"),
      overlay("plain", Category::other, "Caf\xC3\xA9 menu"),
      overlay("logo", Category::logosAndBadges, "Corner bug"),
  };
  using Ids = std::vector<std::vector<std::string>>;
  const auto sections = [&all](std::string_view text) {
    Ids result;
    for (const auto& section : FactoryOverlayCatalog::sections(all, text)) {
      result.emplace_back();
      for (const auto& o : section.overlays) result.back().push_back(o.id);
    }
    return result;
  };
  const struct {
    const char* search;
    Ids ids;
  } rows[] = {
      {"", {{"Alpha-name", "zeta-name"}, {"logo"}, {"ticker"}, {"plain"}}},
      {"   ", {{"Alpha-name", "zeta-name"}, {"logo"}, {"ticker"}, {"plain"}}},
      {"lower", {{"Alpha-name", "zeta-name"}}},
      {"NAME title", {{"Alpha-name"}}},
      {"cafe", {{"plain"}}},
      {"CAFÉ other", {{"plain"}}},
      {"ticker credits", {{"ticker"}}},
      {"ticker\xC2\xA0lower", {}},
      {"nothing", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(sections(row.search), row.ids) << row.search;
  for (const auto& section : FactoryOverlayCatalog::sections(all, ""))
    EXPECT_NE(section.category, Category::dataAndTables);
}

// The packages that ship with the program, as the build tree holds them.
TEST(ShippedFactoryOverlaysTest, OnePerCategoryEachLoadingWithItsFiles) {
  const auto folder = FactoryOverlayCatalog::directoryURL();
  ASSERT_TRUE(folder) << ShowFileCodec::defaultFactoryOverlaysFolder();
  const auto overlays = FactoryOverlayCatalog::overlays(*folder);
  std::set<Category> categories;
  for (const auto& overlay : overlays) {
    categories.insert(overlay.category);
    EXPECT_FALSE(overlay.summary.empty()) << overlay.id;
    ASSERT_TRUE(overlay.thumbnailURL) << overlay.id;
    // A PNG of 320 by 180: the width and height stand in the header's first chunk.
    std::ifstream png(*overlay.thumbnailURL, std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[1], 'P') << overlay.id;
    EXPECT_EQ((header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19]), 320);
    EXPECT_EQ((header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]), 180);
    const auto package = LocalHTMLOverlayPackage::load(overlay.directoryURL.string());
    ASSERT_TRUE(package.manifest) << overlay.id;
    EXPECT_FALSE(package.manifest->parameters.empty()) << overlay.id;
    // The page reads each of its parameters.
    std::ifstream page(package.entryURL);
    const std::string html((std::istreambuf_iterator<char>(page)), {});
    for (const auto& parameter : package.manifest->parameters)
      EXPECT_NE(html.find("\"" + parameter.id + "\""), std::string::npos)
          << overlay.id << " " << parameter.id;
  }
  EXPECT_EQ(overlays.size(), 6u);
  EXPECT_EQ(categories,
            (std::set<Category>{Category::lowerThirds, Category::logosAndBadges,
                                Category::textAndQuotes, Category::dataAndTables,
                                Category::titlesAndFullScreen, Category::scrollersAndCredits}));
}

}  // namespace
}  // namespace factory_overlay_catalog_test
}  // namespace vorlantic

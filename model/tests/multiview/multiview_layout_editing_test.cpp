#include "model/multiview/multiview_layout_editing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/multiview/multiview_preset_library.h"
#include "platform/file_io.h"
#include "platform/testing/temporary_folder.h"

namespace vorlantic::multiviewlayouteditingtests {
namespace {

namespace Editing = MultiviewLayoutEditing;
using Frames = std::vector<MultiviewFrame>;

TEST(MultiviewLayoutEditing, Fits) {
  struct Case {
    MultiviewFrame frame;
    Frames among;
    bool fits;
  };
  const std::vector<Case> cases = {
      {{0.5, 0, 0.5}, {{0, 0, 0.5}}, true},  // touching
      {{0.5, 0, 0.5}, {{0.4999, 0, 0.5}}, false}, {{0, 0, 1.0 / 12 - 0.0000005}, {}, true},
      {{0, 0, 1.0 / 12 - 0.000002}, {}, false},   {{0.75, 0, 0.25}, {}, true},
      {{0.750002, 0, 0.25}, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Editing::fits(c.frame, c.among), c.fits) << c.frame.x << " " << c.frame.width;
}

TEST(MultiviewLayoutEditing, Snapped) {
  struct Case {
    MultiviewFrame frame;
    Frames among;
    double x, y;
  };
  const std::vector<Case> cases = {
      {{0.49, 0.2, 0.25}, {}, 0.5, 10.0 / 48},
      {{0.3, 0.5, 0.2}, {{0, 0, 0.295}}, 0.295, 0.5},     // the other's right edge, 0.005 away
      {{0.3, 0.5, 0.2}, {{0, 0, 0.29}}, 14.0 / 48, 0.5},  // 0.01: the grid is nearer
  };
  for (const Case& c : cases) {
    const MultiviewFrame snapped = Editing::snapped(c.frame, c.among);
    EXPECT_DOUBLE_EQ(snapped.x, c.x);
    EXPECT_DOUBLE_EQ(snapped.y, c.y);
    EXPECT_EQ(snapped.width, c.frame.width);
  }
}

TEST(MultiviewLayoutEditing, FurthestStopsWhereTheFrameStillFits) {
  const Frames among = {{0.5, 0, 0.5}};
  EXPECT_EQ(Editing::furthest({0, 0.5, 0.25}, {0.25, 0.5, 0.25}, among),
            (MultiviewFrame{0.25, 0.5, 0.25}));
  const MultiviewFrame stopped = Editing::furthest({0, 0, 0.25}, {0.5, 0, 0.25}, among);
  EXPECT_NEAR(stopped.x, 0.25, 1e-6);
  EXPECT_LE(stopped.x + stopped.width, 0.5 + 1e-6);
  EXPECT_EQ(Editing::furthest({0, 0, 0.5}, {0.5, 0, 0.5}, {{0.2, 0, 0.5}}).x, 0);
}

TEST(MultiviewLayoutEditing, Resizing) {
  struct Case {
    MultiviewFrame frame;
    double to;
    Frames among;
    std::optional<double> width;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0.25}, 0.3, {}, 14.0 / 48},
      {{0, 0, 0.25}, 1.0 / 3, {}, 1.0 / 3},
      {{0, 0, 0.25}, 0.05, {}, 1.0 / 12},
      {{0.9, 0, 0.1}, 0.5, {}, 0.1},
      {{0, 0, 0.1}, 0.5, {{0, 0, 0.25}}, std::nullopt},  // its smallest square is covered
  };
  for (const Case& c : cases) {
    const auto resized = Editing::resizing(c.frame, c.to, c.among);
    ASSERT_EQ(resized.has_value(), c.width.has_value()) << c.to;
    if (resized) {
      EXPECT_NEAR(resized->width, *c.width, 1e-9) << c.to;
    }
  }
  // Between the asked width and another window: as wide as fits.
  const auto between = Editing::resizing({0, 0, 0.25}, 0.5, {{0.4, 0, 0.25}});
  ASSERT_TRUE(between);
  EXPECT_NEAR(between->width, 0.4, 1e-6);
}

TEST(MultiviewLayoutEditing, Placing) {
  EXPECT_EQ(Editing::placing(0.25, {}), (MultiviewFrame{0, 0, 0.25}));
  EXPECT_FALSE(Editing::placing(0.25, {{0, 0, 1}}));
  // Three quarters full; a quarter-size hole at the bottom right.
  const Frames threeQuarters = {{0, 0, 0.5},      {0.5, 0, 0.5},     {0, 0.5, 0.5},
                                {0.5, 0.5, 0.25}, {0.75, 0.5, 0.25}, {0.5, 0.75, 0.25}};
  EXPECT_EQ(Editing::placing(0.5, threeQuarters), (MultiviewFrame{0.75, 0.75, 0.25}));
}

// The presets file.

class MultiviewPresetsTest : public testing::Test {
 protected:
  testsupport::TemporaryFolder home{"vorlantic-presets"};
  MultiviewPresetLibrary library{home.path() / "Vorlantic" / "MultiviewLayouts.json"};

  void writeFile(const std::string& text) {
    std::filesystem::create_directories(library.fileURL.parent_path());
    std::ofstream(library.fileURL) << text;
  }
  std::string fileText() { return readWholeFile(library.fileURL, "test", "presets").value_or(""); }
};

TEST_F(MultiviewPresetsTest, SavedSkipsEmptyOffCanvasAndBuiltInEntries) {
  const std::string builtIn = MultiviewLayoutPreset::builtIn().front().id.string();
  writeFile(R"([
    {"id": "11111111-1111-1111-1111-111111111111", "name": "Good",
     "frames": [{"x": 0, "y": 0, "width": 0.5}, {"x": 0.25, "y": 0, "width": 0.5}]},
    {"id": "22222222-2222-2222-2222-222222222222", "name": "Empty", "frames": []},
    {"id": "33333333-3333-3333-3333-333333333333", "name": "Wide",
     "frames": [{"x": 0, "y": 0, "width": 2}]},
    {"id": ")" +
            builtIn + R"(", "name": "Built in", "frames": [{"x": 0, "y": 0, "width": 1}]}
  ])");
  const auto saved = library.saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "Good");  // overlaps are not judged
  // Deleting an id that is not there rewrites the file without the skipped entries.
  library.delete_(Uuid::random());
  EXPECT_EQ(fileText().find("Empty"), std::string::npos);
  EXPECT_EQ(library.saved().size(), 1u);
}

TEST_F(MultiviewPresetsTest, SavingTrimsAndReplacesByExactName) {
  EXPECT_TRUE(library.saved().empty());  // no file yet
  const MultiviewLayoutPreset first = library.save("Studio", {{0, 0, 0.5}});
  const MultiviewLayoutPreset replaced = library.save("  Studio\n", {{0.5, 0, 0.5}});
  EXPECT_EQ(replaced.id, first.id);
  EXPECT_EQ(replaced.name, "Studio");
  const MultiviewLayoutPreset other = library.save("studio", {{0, 0, 1}});
  EXPECT_NE(other.id, first.id);
  const auto saved = library.saved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].frames, (Frames{{0.5, 0, 0.5}}));
  // Pretty-printed, keys sorted: frames, id, name; the id in upper case.
  const std::string text = fileText();
  EXPECT_LT(text.find("\"frames\""), text.find("\"id\""));
  EXPECT_LT(text.find("\"id\""), text.find("\"name\""));
  EXPECT_NE(text.find(first.id.string()), std::string::npos);
  library.delete_(first.id);
  ASSERT_EQ(library.saved().size(), 1u);
  EXPECT_EQ(library.saved()[0].name, "studio");
}

TEST_F(MultiviewPresetsTest, AnUndecodableFileReadsEmptyAndIsReplacedOnSave) {
  writeFile("{ not json");
  EXPECT_TRUE(library.saved().empty());
  EXPECT_EQ(fileText(), "{ not json");  // left untouched by reading
  library.save("New", {{0, 0, 0.25}});
  EXPECT_EQ(library.saved().size(), 1u);
}

TEST_F(MultiviewPresetsTest, AFolderThatCannotBeMadeFailsTheSave) {
  writeFile("[]");
  const MultiviewPresetLibrary blocked{library.fileURL / "inside" / "MultiviewLayouts.json"};
  EXPECT_THROW(blocked.save("X", {{0, 0, 0.5}}), std::exception);
  EXPECT_EQ(fileText(), "[]");
}

}  // namespace
}  // namespace vorlantic::multiviewlayouteditingtests

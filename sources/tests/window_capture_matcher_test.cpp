#include <gtest/gtest.h>

#include <limits>

#include "sources/window/window_capture_matcher.h"

namespace vorlantic {
namespace {

namespace M = WindowCaptureMatcher;
using Candidate = WindowCaptureCandidate;

Candidate window(std::uint32_t id, std::string bundle, std::string title, double width,
                 double height, std::int64_t layer = 0, bool onScreen = true) {
  return {id, std::move(bundle), std::move(title), layer, onScreen, {width, height}};
}

WindowCaptureSettings saved(std::string title, std::string bundle = "impress.libreoffice-impress") {
  return {std::move(bundle), "Impress", std::move(title), true, true};
}

TEST(WindowCaptureMatcher, ChoosesTheSavedOrTheMainWindow) {
  const std::string app = "impress.libreoffice-impress";
  const std::set<std::string> running{app};
  struct Case {
    const char* name;
    WindowCaptureSettings settings;
    std::vector<Candidate> windows;
    std::set<std::string> running;
    M::Match expected;
  };
  const Candidate small = window(1, app, "Slides", 400, 300);
  const Candidate large = window(2, app, "Slides", 800, 600);
  const Candidate sameArea = window(3, app, "Slides", 600, 800);
  const Candidate titled = window(4, app, "Notes", 300, 200);
  const Candidate untitled = window(5, app, "", 1600, 1200);
  const Candidate bare = window(6, app, "", 640, 480);
  const Candidate bigBare = window(7, app, "", 1280, 720);
  const std::vector<Case> cases = {
      {"the larger of two with the saved title",
       saved("Slides"),
       {small, large},
       running,
       M::Saved{large}},
      {"equal areas: the one listed first",
       saved("Slides"),
       {large, sameArea},
       running,
       M::Saved{large}},
      {"saved title missing: the titled main window, not the larger untitled one",
       saved("Gone"),
       {untitled, titled},
       running,
       M::MainWindow{titled}},
      {"empty saved title, only untitled windows: the largest",
       saved(""),
       {bare, bigBare},
       running,
       M::Saved{bigBare}},
      {"empty saved title prefers titled windows",
       saved(""),
       {untitled, titled},
       running,
       M::Saved{titled}},
      {"canonically equivalent titles are equal",
       saved("Caf\u00e9"),
       {window(8, app, "Cafe\u0301", 500, 500)},
       running,
       M::Saved{window(8, app, "Cafe\u0301", 500, 500)}},
      {"letter case matters in titles", saved("slides"), {large}, running, M::MainWindow{large}},
      {"too narrow, another layer, off screen, another application: never chosen",
       saved("Slides"),
       {window(9, app, "Slides", 31, 600), window(10, app, "Slides", 800, 600, 1),
        window(11, app, "Slides", 800, 600, 0, false),
        window(12, "writer.libreoffice-writer", "Slides", 800, 600)},
       running,
       M::NoWindow{}},
      {"running without windows", saved("Slides"), {}, running, M::NoWindow{}},
      {"not running", saved("Slides"), {}, {}, M::NotRunning{}},
      {"bundle identifiers differing in case do not match",
       saved("Slides", "Impress.LibreOffice-Impress"),
       {large},
       running,
       M::NotRunning{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(M::match(c.settings, c.windows, c.running), c.expected);
  }
}

TEST(WindowCaptureMatcher, CaptureSizesFitTheCanvasAndStayEven) {
  struct Case {
    double w, h;
    M::PixelSize expected;
  };
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{2880, 1800, {1728, 1080}}, Case{1921, 1081, {1918, 1080}},
                        Case{1001, 701, {1000, 700}}, Case{3840, 1000, {1920, 500}},
                        Case{800, 2000, {432, 1080}}, Case{3, 3, {2, 2}}, Case{1, 1, {2, 2}},
                        Case{0, 500, {2, 2}}, Case{nan, 500, {2, 2}}, Case{inf, 500, {2, 2}}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(M::captureSize(c.w, c.h, 1920, 1080), c.expected);
  }
  EXPECT_EQ(M::captureSize(800, 600, 0, 1080), (M::PixelSize{2, 2}));
  EXPECT_EQ(M::captureSize(800, 600, nan, 1080), (M::PixelSize{2, 2}));
}

}  // namespace
}  // namespace vorlantic

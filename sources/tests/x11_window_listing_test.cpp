#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

#include "sources/tests/x_display.h"
#include "sources/window/x11_window_listing.h"

namespace vorlantic {
namespace {

namespace L = X11WindowListing;

X11WindowProperties managed(std::uint32_t id, std::string instance, std::string className,
                            std::string title) {
  X11WindowProperties window;
  window.window = id;
  window.wmClassInstance = std::move(instance);
  window.wmClassClass = std::move(className);
  window.netWmName = std::move(title);
  window.isViewable = true;
  window.width = 800;
  window.height = 600;
  return window;
}

TEST(X11WindowListing, CandidatesFromRecordedProperties) {
  struct Case {
    const char* name;
    X11WindowProperties window;
    WindowCaptureCandidate expected;
  };
  const auto slides = managed(7, "impress", "libreoffice-impress", "Slides");
  const WindowCaptureCandidate plain{7,         "impress.libreoffice-impress", "Slides", 0, true,
                                     {800, 600}};
  auto with = [&](auto change) {
    X11WindowProperties window = slides;
    change(window);
    return window;
  };
  auto expect = [&](auto change) {
    WindowCaptureCandidate candidate = plain;
    change(candidate);
    return candidate;
  };
  const std::vector<Case> cases = {
      {"a managed normal window", slides, plain},
      {"type NORMAL", with([](auto& w) {
         w.windowTypes = {"NORMAL", "DIALOG"};
       }),
       plain},
      {"override-redirect", with([](auto& w) { w.overrideRedirect = true; }),
       expect([](auto& c) { c.layer = 1; })},
      {"a dialog", with([](auto& w) { w.windowTypes = {"DIALOG"}; }),
       expect([](auto& c) { c.layer = 1; })},
      {"hidden", with([](auto& w) { w.isHidden = true; }),
       expect([](auto& c) { c.isOnScreen = false; })},
      {"unmapped", with([](auto& w) { w.isViewable = false; }),
       expect([](auto& c) { c.isOnScreen = false; })},
      {"no WM_CLASS", with([](auto& w) {
         w.wmClassInstance.reset();
         w.wmClassClass.reset();
       }),
       expect([](auto& c) { c.bundleID.clear(); })},
      {"Latin-1 WM_NAME only", with([](auto& w) {
         w.netWmName.reset();
         w.wmName = std::string("Caf\xe9 \xbd", 6);
       }),
       expect([](auto& c) { c.title = "Caf\u00e9 \u00bd"; })},
      {"_NET_WM_NAME wins over WM_NAME", with([](auto& w) { w.wmName = "Old"; }), plain},
      {"invalid UTF-8 is replaced", with([](auto& w) { w.netWmName = "Slides \xff!"; }),
       expect([](auto& c) { c.title = "Slides \ufffd!"; })},
      {"no title at all", with([](auto& w) { w.netWmName.reset(); }),
       expect([](auto& c) { c.title.clear(); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowCaptureListing listing = L::candidates({c.window});
    ASSERT_EQ(listing.candidates.size(), 1u);
    EXPECT_EQ(listing.candidates[0], c.expected);
  }
}

TEST(X11WindowListing, EveryClassedWindowCountsAsRunningMappedOrNot) {
  auto hidden = managed(2, "writer", "libreoffice-writer", "Letter");
  hidden.isViewable = false;
  auto bare = managed(3, "x", "y", "");
  bare.wmClassInstance.reset();
  bare.wmClassClass.reset();
  const WindowCaptureListing listing =
      L::candidates({managed(1, "impress", "libreoffice-impress", "Slides"), hidden, bare});
  EXPECT_EQ(listing.runningBundleIDs,
            (std::set<std::string>{"impress.libreoffice-impress", "writer.libreoffice-writer"}));
  ASSERT_EQ(listing.candidates.size(), 3u);
  EXPECT_EQ(listing.candidates[0].windowID, 1u);  // the order given stays
}

std::string describe(const WindowCaptureListing& listing) {
  std::string text;
  for (const auto& c : listing.candidates)
    text += std::to_string(c.windowID) + " '" + c.bundleID + "' '" + c.title + "' layer " +
            std::to_string(c.layer) + (c.isOnScreen ? " on screen\n" : " off screen\n");
  return text;
}

// A display of its own, DISPLAY pointing at it for the length of a test.
class XListing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!xtesting::Display::available()) GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
    display_.emplace(GetParam());
    ASSERT_TRUE(display_->isUp());
    if (GetParam() && !display_->isManaged())
      GTEST_SKIP() << xtesting::Display::stalledWindowManager;
    const char* before = std::getenv("DISPLAY");
    if (before != nullptr) saved_ = before;
    setenv("DISPLAY", display_->name().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("DISPLAY", saved_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  // The listing once it shows what the window manager has taken on.
  WindowCaptureListing listingWith(std::size_t windows) {
    WindowCaptureListing listing;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
          listing = L::list();
          return std::count_if(listing.candidates.begin(), listing.candidates.end(),
                               [](const auto& c) { return !c.bundleID.empty(); }) >=
                 static_cast<std::ptrdiff_t>(windows);
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20)))
        << describe(listing);
    return listing;
  }

  std::optional<xtesting::Display> display_;
  std::optional<std::string> saved_;
};

TEST_P(XListing, ListsOurClientsWindowsFrontToBack) {
  xtesting::TestWindows client(*display_, {"--window",
                                           "impress",
                                           "libreoffice-impress",
                                           "Slides \u00e9",
                                           "640",
                                           "480",
                                           "ff0000",
                                           "--window",
                                           "writer",
                                           "libreoffice-writer",
                                           "",
                                           "320",
                                           "200",
                                           "00ff00",
                                           "--latin1",
                                           "--window",
                                           "tools",
                                           "Tools",
                                           "Palette",
                                           "200",
                                           "100",
                                           "0000ff",
                                           "--dialog",
                                           "--window",
                                           "impress",
                                           "libreoffice-impress",
                                           "Later",
                                           "300",
                                           "300",
                                           "000000",
                                           "--hidden"});
  if (GetParam() && !client.isReady()) GTEST_SKIP() << xtesting::Display::stalledWindowManager;
  ASSERT_TRUE(client.isReady());
  const std::vector<std::uint32_t>& ids = client.ids();
  const WindowCaptureListing listing = listingWith(3);
  auto find = [&](std::uint32_t id) -> std::optional<WindowCaptureCandidate> {
    for (const auto& c : listing.candidates)
      if (c.windowID == id) return c;
    return std::nullopt;
  };
  const auto slides = find(ids[0]);
  ASSERT_TRUE(slides);
  EXPECT_EQ(*slides,
            (WindowCaptureCandidate{
                ids[0], "impress.libreoffice-impress", "Slides \u00e9", 0, true, {640, 480}}));
  const auto writer = find(ids[1]);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->title, "");
  EXPECT_EQ(writer->layer, 0);
  const auto palette = find(ids[2]);
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->layer, 1);
  EXPECT_TRUE(palette->isOnScreen);
  // The last window mapped is in front.
  const auto front = std::find_if(listing.candidates.begin(), listing.candidates.end(),
                                  [&](const auto& c) { return c.windowID == ids[2]; });
  const auto back = std::find_if(listing.candidates.begin(), listing.candidates.end(),
                                 [&](const auto& c) { return c.windowID == ids[0]; });
  EXPECT_LT(front, back);
  EXPECT_EQ(listing.pids[static_cast<std::size_t>(back - listing.candidates.begin())],
            std::optional<std::uint32_t>(static_cast<std::uint32_t>(client.pid())));
  EXPECT_THAT(listing.runningBundleIDs,
              ::testing::IsSupersetOf(
                  {"impress.libreoffice-impress", "writer.libreoffice-writer", "tools.Tools"}));
  // Unmapped: listed only where the window manager lists unmapped clients, never on screen.
  if (const auto later = find(ids[3])) {
    EXPECT_FALSE(later->isOnScreen);
  }
}

TEST_P(XListing, FollowsRetitlesResizesAndUnmaps) {
  xtesting::TestWindows client(
      *display_, {"--window", "impress", "libreoffice-impress", "Draft", "640", "480", "ff0000",
                  "--retitle", "Final", "--resize", "1024", "768"});
  if (GetParam() && !client.isReady()) GTEST_SKIP() << xtesting::Display::stalledWindowManager;
  ASSERT_TRUE(client.isReady());
  const std::uint32_t id = client.ids()[0];
  auto candidate = [&] {
    for (const auto& c : L::list().candidates)
      if (c.windowID == id) return c;
    return WindowCaptureCandidate{};
  };
  listingWith(1);
  ASSERT_TRUE(client.change(SIGUSR1));
  EXPECT_EQ(candidate().title, "Final");
  ASSERT_TRUE(client.change(SIGUSR2));
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return candidate().size == WindowCaptureCandidate::Size{1024, 768};
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(client.change(SIGHUP));
  EXPECT_TRUE(
      testsupport::waitUntil([&] { return !candidate().isOnScreen; }, std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XListing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "BareXvfb"; });

TEST(X11WindowListing, WithoutADisplayTheListingSaysSo) {
  const char* before = std::getenv("DISPLAY");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  for (const char* value : {"", ":987654"}) {
    SCOPED_TRACE(value);
    setenv("DISPLAY", value, 1);
    try {
      L::list();
      ADD_FAILURE() << "listed without a display";
    } catch (const WindowCaptureListingError& error) {
      EXPECT_EQ(error.description(), L::noDisplayText);
    }
  }
  unsetenv("DISPLAY");
  EXPECT_THROW(L::list(), WindowCaptureListingError);
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
}  // namespace vorlantic

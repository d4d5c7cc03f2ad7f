#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
#include "sources/tests/x_display.h"
#include "sources/window/x11_window_capture.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

// What the capture's thread handed over, awaited by the test.
struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<PixelBuffer> pictures;
  std::optional<std::string> stopped;

  X11WindowCapture::Parameters parameters(std::uint32_t window) {
    X11WindowCapture::Parameters p;
    p.window = window;
    p.picture = [this](PixelBuffer picture, std::int64_t) {
      std::lock_guard guard(lock);
      pictures.push_back(std::move(picture));
      changed.notify_all();
    };
    p.stopped = [this](const std::string& text) {
      std::lock_guard guard(lock);
      stopped = text;
      changed.notify_all();
    };
    return p;
  }
  template <class Ready>
  bool waitFor(Ready ready) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 20s, [&] { return ready(); });
  }
  // The newest picture once one of this size has arrived.
  std::optional<PixelBuffer> pictureOf(int width, int height) {
    std::optional<PixelBuffer> found;
    waitFor([&] {
      if (pictures.empty()) return false;
      if (pictures.back().width() != width || pictures.back().height() != height) return false;
      found = pictures.back();
      return true;
    });
    return found;
  }
};

struct Pixel {
  int b, g, r, a;
  bool operator==(const Pixel&) const = default;
};
Pixel centre(const PixelBuffer& picture) {
  const std::uint8_t* p = picture.row(picture.height() / 2) + 4 * (picture.width() / 2);
  return {p[0], p[1], p[2], p[3]};
}

class XCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xtesting::Display::available()) GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
    display_.emplace(false);
    ASSERT_TRUE(display_->isUp());
    if (const char* before = std::getenv("DISPLAY")) saved_ = before;
    setenv("DISPLAY", display_->name().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("DISPLAY", saved_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  std::optional<xtesting::Display> display_;
  std::optional<std::string> saved_;
};

TEST_F(XCapture, GrabsTheWindowOpaqueAtItsCaptureSize) {
  struct Case {
    const char* width;
    const char* height;
    int capturedWidth, capturedHeight;
  };
  // Larger than the screen is still captured whole, off screen; never enlarged.
  for (const Case& c : {Case{"640", "480", 640, 480}, Case{"2880", "1800", 1728, 1080},
                        Case{"1001", "701", 1000, 700}}) {
    SCOPED_TRACE(c.width);
    xtesting::TestWindows client(*display_, {"--window", "impress", "libreoffice-impress", "Slides",
                                             c.width, c.height, "ff0000"});
    ASSERT_TRUE(client.isReady());
    Received received;
    const auto capture = X11WindowCapture::start(received.parameters(client.ids()[0]));
    EXPECT_TRUE(capture->usesSharedMemory());
    const auto picture = received.pictureOf(c.capturedWidth, c.capturedHeight);
    ASSERT_TRUE(picture);
    EXPECT_EQ(centre(*picture), (Pixel{0, 0, 255, 255}));
    EXPECT_TRUE(picture->isOpaque());
  }
}

TEST_F(XCapture, FollowsAResizeAndEndsWhenTheWindowGoes) {
  xtesting::TestWindows client(*display_, {"--window", "impress", "libreoffice-impress", "Slides",
                                           "640", "480", "00ff00", "--resize", "800", "600"});
  ASSERT_TRUE(client.isReady());
  Received received;
  const auto capture = X11WindowCapture::start(received.parameters(client.ids()[0]));
  ASSERT_TRUE(received.pictureOf(640, 480));
  ASSERT_TRUE(client.change(SIGUSR2));
  const auto resized = received.pictureOf(800, 600);
  ASSERT_TRUE(resized);
  EXPECT_EQ(centre(*resized), (Pixel{0, 255, 0, 255}));
  client.end();
  ASSERT_TRUE(received.waitFor([&] { return received.stopped.has_value(); }));
  EXPECT_EQ(*received.stopped, X11WindowCapture::goneText);
}

TEST_F(XCapture, AWindowGoneOrTooLargeIsNotCaptured) {
  xtesting::TestWindows huge(*display_,
                             {"--window", "wide", "Wide", "Wide", "9000", "100", "0000ff"});
  ASSERT_TRUE(huge.isReady());
  struct Case {
    std::uint32_t window;
    const char* text;
  };
  for (const Case& c : {Case{0x7ffffff0u, X11WindowCapture::closedAsFoundText},
                        Case{huge.ids()[0], X11WindowCapture::tooLargeText}}) {
    SCOPED_TRACE(c.text);
    Received received;
    try {
      X11WindowCapture::start(received.parameters(c.window));
      ADD_FAILURE() << "captured";
    } catch (const X11WindowCaptureError& error) {
      EXPECT_EQ(error.description(), c.text);
    }
  }
}

// The permissions (octal, as /proc shows them) of the SysV segments this process made.
std::vector<std::string> ownSegments() {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);
  std::vector<std::string> found;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string key, id, perms, size;
    long creator = 0;
    if (fields >> key >> id >> perms >> size >> creator && creator == ::getpid())
      found.push_back(perms);
  }
  return found;
}

TEST_F(XCapture, GrabsThroughEitherKindOfSegmentAndLeavesNoneBehind) {
  xtesting::TestWindows client(
      *display_, {"--window", "impress", "libreoffice-impress", "Slides", "640", "480", "00ff00"});
  ASSERT_TRUE(client.isReady());
  for (const bool fromServer : {true, false}) {
    SCOPED_TRACE(fromServer);
    {
      Received received;
      auto parameters = received.parameters(client.ids()[0]);
      parameters.segmentsFromServer = fromServer;
      const auto capture = X11WindowCapture::start(std::move(parameters));
      const auto picture = received.pictureOf(640, 480);
      ASSERT_TRUE(picture);
      EXPECT_EQ(centre(*picture), (Pixel{0, 255, 0, 255}));
      EXPECT_EQ(capture->usesSystemVSegments(), !fromServer);
      // A SysV segment is this user's alone and already marked for removal (1000).
      const auto segments = ownSegments();
      EXPECT_EQ(segments.size(), fromServer ? 0u : 1u);
      for (const std::string& perms : segments) EXPECT_EQ(perms, "1600");
    }
    // Gone once the server has let go of it too, as it does when the connection ends.
    EXPECT_TRUE(testsupport::waitUntil([] { return ownSegments().empty(); }, 20s, 5ms));
  }
}

// Whether anything but the window's red shows in the square around the pointer at (x, y).
bool pointerShows(const PixelBuffer& picture, int x, int y) {
  for (int row = std::max(0, y - 24); row < std::min(picture.height(), y + 24); ++row) {
    const std::uint8_t* p = picture.row(row);
    for (int column = std::max(0, x - 24); column < std::min(picture.width(), x + 24); ++column)
      if (Pixel{p[4 * column], p[4 * column + 1], p[4 * column + 2], p[4 * column + 3]} !=
          Pixel{0, 0, 255, 255})
        return true;
  }
  return false;
}

TEST_F(XCapture, DrawsThePointerOnlyWhenAsked) {
  if (!testsupport::programExists("xdotool")) GTEST_SKIP() << "xdotool is needed";
  xtesting::TestWindows client(*display_, {"--window", "impress", "libreoffice-impress", "Slides",
                                           "640", "480", "ff0000", "--resize", "800", "600"});
  ASSERT_TRUE(client.isReady());
  const auto movePointer = [&](int x, int y) {
    testsupport::commandOutput("env " + display_->variable() + " xdotool mousemove --sync " +
                               std::to_string(x) + " " + std::to_string(y));
  };
  // Without a window manager the window sits at the screen's corner.
  for (const bool shows : {true, false}) {
    SCOPED_TRACE(shows);
    movePointer(1800, 1000);
    Received received;
    auto parameters = received.parameters(client.ids()[0]);
    parameters.showsCursor = shows;
    const auto capture = X11WindowCapture::start(std::move(parameters));
    EXPECT_EQ(capture->drawsCursor(), shows);
    const auto outside = received.pictureOf(640, 480);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(pointerShows(*outside, 320, 240));
    // The window does not change: a pointer that moved over it alone gives a new picture.
    movePointer(320, 240);
    if (shows) {
      ASSERT_TRUE(received.waitFor([&] {
        return !received.pictures.empty() && pointerShows(received.pictures.back(), 320, 240);
      }));
    } else {
      // A change after the pointer moved gives the next picture, which has no pointer.
      ASSERT_TRUE(client.change(SIGUSR2));
      const auto resized = received.pictureOf(800, 600);
      ASSERT_TRUE(resized);
      EXPECT_FALSE(pointerShows(*resized, 320, 240));
    }
  }
}

}  // namespace
}  // namespace vorlantic

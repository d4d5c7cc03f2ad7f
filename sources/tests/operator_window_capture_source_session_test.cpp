// The window input's session against a real Xvfb and our own X client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "model/sources/image_input_settings.h"
#include "model/sources/window_capture_settings.h"
#include "platform/main_queue.h"
#include "sources/tests/x_display.h"
#include "sources/window/operator_window_capture_source_session.h"
#include "sources/window/x11_window_capture.h"
#include "sources/window/x11_window_listing.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using State = OperatorSourceLifecycleState;

class WindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xtesting::Display::available()) GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
    display_.emplace(false);
    ASSERT_TRUE(display_->isUp());
    if (const char* before = std::getenv("DISPLAY")) saved_ = before;
    setenv("DISPLAY", display_->name().c_str(), 1);
  }
  void TearDown() override {
    for (auto& session : sessions_) session->stop();
    sessions_.clear();
    MainQueue::shared().runUntilIdle();
    if (saved_)
      setenv("DISPLAY", saved_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

  std::shared_ptr<OperatorWindowCaptureSourceSession> start(InputSourceSettings source) {
    ShowInput input;
    input.id = inputID;
    input.name = "Deck";
    input.source = std::move(source);
    auto session = OperatorWindowCaptureSourceSession::make({
        input,
        hub,
        {},
        configuration,
        [this](const State& state) {
          std::lock_guard guard(lock_);
          states_.push_back(state);
        },
        SourceDelayProofConfiguration::default_(),
        [this](JournalLevel level, std::string text) {
          std::lock_guard guard(lock_);
          journal_.emplace_back(level, std::move(text));
        },
    });
    sessions_.push_back(session);
    session->start();
    return session;
  }
  static WindowCaptureSettings impress(std::string title) {
    return {"impress.libreoffice-impress", "Impress", std::move(title), true, false};
  }
  std::vector<State> states() {
    std::lock_guard guard(lock_);
    return states_;
  }
  // Pumps the main queue (the hub publishes there) until the state is reported.
  bool reports(const State& state) {
    return MainQueue::shared().runUntil(
        [&] {
          const auto all = states();
          return std::find(all.begin(), all.end(), state) != all.end();
        },
        20s);
  }
  // The hub's picture of the input once its centre has the colour (B, G, R).
  bool shows(int b, int g, int r) {
    return MainQueue::shared().runUntil(
        [&] {
          const auto frame = hub->latestFrame(inputID);
          if (!frame || frame->surface.buffer() == nullptr) return false;
          const PixelBuffer& picture = *frame->surface.buffer();
          const std::uint8_t* p = picture.row(picture.height() / 2) + 4 * (picture.width() / 2);
          return p[0] == b && p[1] == g && p[2] == r && p[3] == 255;
        },
        20s);
  }

  const Uuid inputID = Uuid::random();
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<CompositeRenderConfigurationStore> configuration =
      std::make_shared<CompositeRenderConfigurationStore>(Show::new_(Uuid::random()));
  std::optional<xtesting::Display> display_;
  std::optional<std::string> saved_;
  std::mutex lock_;
  std::vector<State> states_;
  std::vector<std::pair<JournalLevel, std::string>> journal_;
  std::vector<std::shared_ptr<OperatorWindowCaptureSourceSession>> sessions_;
};

TEST_F(WindowSession, TheSavedWindowGoesLiveOnItsFirstPicture) {
  xtesting::TestWindows client(
      *display_, {"--window", "impress", "libreoffice-impress", "Notes", "800", "600", "00ff00",
                  "--window", "impress", "libreoffice-impress", "Slides", "640", "480", "ff0000"});
  ASSERT_TRUE(client.isReady());
  start(impress("Slides"));
  ASSERT_TRUE(reports(State::running()));
  EXPECT_EQ(states().front(), State::starting());
  EXPECT_TRUE(shows(0, 0, 255));
  std::lock_guard guard(lock_);
  EXPECT_TRUE(journal_.empty());
}

TEST_F(WindowSession, AMissingSavedTitleShowsTheMainWindowAndSaysSo) {
  xtesting::TestWindows client(
      *display_, {"--window", "impress", "libreoffice-impress", "Slides", "640", "480", "0000ff"});
  ASSERT_TRUE(client.isReady());
  start(impress("Gone"));
  ASSERT_TRUE(reports(State::running()));
  EXPECT_TRUE(shows(255, 0, 0));
  std::lock_guard guard(lock_);
  ASSERT_EQ(journal_.size(), 1u);
  EXPECT_EQ(journal_[0],
            std::make_pair(JournalLevel::notice,
                           std::string("Deck [WINDOW]: the saved window of Impress was not "
                                       "found; showing its main window")));
}

TEST_F(WindowSession, AGoneWindowEndsTheSessionAndTheNextFindsNothingRunning) {
  xtesting::TestWindows client(
      *display_, {"--window", "impress", "libreoffice-impress", "Slides", "640", "480", "ff0000"});
  ASSERT_TRUE(client.isReady());
  start(impress("Slides"));
  ASSERT_TRUE(reports(State::running()));
  client.end();
  ASSERT_TRUE(reports(State::offline(X11WindowCapture::goneText)));
  // The framework's retry makes a new session.
  start(impress("Slides"));
  EXPECT_TRUE(reports(State::offline("Impress is not running.")));
}

TEST_F(WindowSession, OfflineWithoutAWindowToCapture) {
  xtesting::TestWindows client(*display_, {"--window", "impress", "libreoffice-impress", "Palette",
                                           "300", "200", "ff0000", "--dialog"});
  ASSERT_TRUE(client.isReady());
  struct Case {
    InputSourceSettings source;
    std::optional<std::string> display;
    std::string text;
  };
  const std::vector<Case> cases = {
      {impress("Slides"), std::nullopt, "Impress has no window open."},
      {WindowCaptureSettings{"writer.libreoffice-writer", "", "", true, true}, std::nullopt,
       "writer.libreoffice-writer is not running."},
      {impress("Slides"), "", X11WindowListing::noDisplayText},
      {ImageInputSettings{}, std::nullopt, OperatorWindowCaptureSourceSession::wrongKindText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.display) setenv("DISPLAY", c.display->c_str(), 1);
    start(c.source);
    EXPECT_TRUE(reports(State::offline(c.text)));
    setenv("DISPLAY", display_->name().c_str(), 1);
    {
      std::lock_guard guard(lock_);
      states_.clear();
    }
  }
}

// Half a second and the delay at the frame duration, and 8 spare.
TEST(WindowSessionPool, HoldsTheDelayedPictures) {
  EXPECT_EQ(OperatorWindowCaptureSourceSession::poolCapacity(0, 20'000'000), 33);
  EXPECT_EQ(OperatorWindowCaptureSourceSession::poolCapacity(1000, 20'000'000), 83);
}

}  // namespace
}  // namespace vorlantic

#include "platform/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

namespace Log = VorlanticLog;

TEST(VorlanticLog, NineCategoriesOfOneSubsystem) {
  struct Case {
    const Log::Logger& logger;
    const char* category;
  };
  const Case cases[] = {
      {Log::lifecycle(), "lifecycle"},
      {Log::documents(), "documents"},
      {Log::diagnostics(), "diagnostics"},
      {Log::video(), "video"},
      {Log::audio(), "audio"},
      {Log::outputs(), "outputs"},
      {Log::controls(), "controls"},
      {Log::performance(), "performance"},
      {Log::journal(), "journal"},
  };
  std::set<const Log::Logger*> distinct;
  for (const Case& c : cases) {
    EXPECT_EQ(c.logger.category(), c.category);
    distinct.insert(&c.logger);
  }
  EXPECT_EQ(distinct.size(), 9u);
  EXPECT_EQ(&Log::audio(), &Log::audio());  // one shared logger per category
  EXPECT_EQ(Log::subsystem, "fi.quolbaxen.Vorlantic");
}

TEST(VorlanticLog, PrivateValuesAreAStableHash) {
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(Log::privateHash("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(Log::privateHash("Studio Camera"), Log::privateHash("Studio Camera"));
  EXPECT_NE(Log::privateHash("Studio Camera"), Log::privateHash("Studio camera"));
  EXPECT_EQ(Log::privateHash("").size(), 16u);

  const std::string shown = fmt::format("{}", Log::Private("abc"));
  EXPECT_EQ(shown, "<private:ba7816bf8f01cfea>");
  // Width and alignment apply to the mask, as for any text.
  EXPECT_EQ(fmt::format("[{:>28}]", Log::Private("abc")), "[  <private:ba7816bf8f01cfea>]");
}

TEST(VorlanticLog, LinesShowCategoryLevelAndOnlyMaskedPrivateText) {
  testsupport::StandardErrorCapture capture;
  Log::audio().error("The audio output device could not be opened: {} ({} outputs)",
                     Log::Private("Alice's USB Headset"), 3);
  Log::controls().default_("NDI PTZ: {}", "zoom in");
  Log::lifecycle().fault("Stopping");
  const std::string written = capture.finish();

  EXPECT_NE(written.find("[audio] error: The audio output device could not be opened: <private:" +
                         Log::privateHash("Alice's USB Headset") + "> (3 outputs)\n"),
            std::string::npos)
      << written;
  EXPECT_EQ(written.find("Alice"), std::string::npos);
  EXPECT_NE(written.find("[controls] notice: NDI PTZ: zoom in\n"), std::string::npos) << written;
  EXPECT_NE(written.find("[lifecycle] fault: Stopping\n"), std::string::npos) << written;
}

TEST(VorlanticLog, DebugLinesAreOffUnlessAskedFor) {
  if (std::getenv("VORLANTIC_LOG_LEVEL")) GTEST_SKIP() << "the environment sets the level";
  EXPECT_FALSE(Log::video().isEnabled(Log::Level::debug));
  EXPECT_TRUE(Log::video().isEnabled(Log::Level::info));
  testsupport::StandardErrorCapture capture;
  Log::video().debug("frame {}", 1);
  EXPECT_EQ(capture.finish(), "");
}

}  // namespace
}  // namespace vorlantic

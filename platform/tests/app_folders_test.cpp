#include "platform/app_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnvironment;

class AppFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("HOME", "/home/operator");
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
      environment.set(name, std::nullopt);
  }
  ScopedEnvironment environment;
};

TEST_F(AppFoldersTest, BaseDirectoriesFollowXdgWithHomeDefaults) {
  EXPECT_EQ(AppFolders::home(), "/home/operator");
  EXPECT_EQ(AppFolders::data(), "/home/operator/.local/share/Vorlantic");
  EXPECT_EQ(AppFolders::logs(), "/home/operator/.local/state/Vorlantic/Logs");
  EXPECT_EQ(AppFolders::config(), "/home/operator/.config/Vorlantic");

  environment.set("XDG_DATA_HOME", "/srv/data");
  environment.set("XDG_STATE_HOME", "/srv/state");
  environment.set("XDG_CONFIG_HOME", "/srv/config");
  EXPECT_EQ(AppFolders::data(), "/srv/data/Vorlantic");
  EXPECT_EQ(AppFolders::logs(), "/srv/state/Vorlantic/Logs");
  EXPECT_EQ(AppFolders::config(), "/srv/config/Vorlantic");
}

TEST_F(AppFoldersTest, RelativeOrEmptyXdgValuesAreIgnored) {
  for (const char* ignored : {"", "relative/data", "./data", "~/data"}) {
    environment.set("XDG_DATA_HOME", ignored);
    environment.set("XDG_STATE_HOME", ignored);
    environment.set("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(AppFolders::data(), "/home/operator/.local/share/Vorlantic") << ignored;
    EXPECT_EQ(AppFolders::logs(), "/home/operator/.local/state/Vorlantic/Logs") << ignored;
    EXPECT_EQ(AppFolders::config(), "/home/operator/.config/Vorlantic") << ignored;
  }
}

TEST_F(AppFoldersTest, HomeFallsBackToThePasswordDatabase) {
  environment.set("HOME", "");
  EXPECT_TRUE(AppFolders::home().is_absolute());
  environment.set("HOME", std::nullopt);
  EXPECT_TRUE(AppFolders::home().is_absolute());
}

TEST(AppFoldersUserDirs, ParsesTheVideosEntry) {
  const fs::path home = "/home/operator";
  struct Case {
    const char* text;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", fs::path("/home/operator/Videos")},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n",
       fs::path("/home/operator/Filme")},
      {"XDG_VIDEOS_DIR=\"/media/videos\"", fs::path("/media/videos")},
      {"  XDG_VIDEOS_DIR = \"$HOME/My Videos\"  \r\n", fs::path("/home/operator/My Videos")},
      {"XDG_VIDEOS_DIR=\"$HOME/Say \\\"Cheese\\\"\"\n", fs::path("/home/operator/Say \"Cheese\"")},
      {"XDG_VIDEOS_DIR=\"$HOME\"\n", fs::path("/home/operator")},
      {"XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"$HOME/B\"\n", fs::path("/home/operator/B")},
      {"#XDG_VIDEOS_DIR=\"$HOME/Commented\"\n", std::nullopt},
      {"XDG_VIDEOS_DIR=\"Videos\"\n", std::nullopt},
      {"XDG_VIDEOS_DIR=$HOME/Videos\n", std::nullopt},
      {"XDG_VIDEOS_DIR=\"$HOMEVideos\"\n", std::nullopt},
      {"XDG_VIDEOS_DIR=\"$HOME/Unclosed\n", std::nullopt},
      {"XDG_VIDEOS_DIRECTORY=\"$HOME/Other\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppFolders::parseUserDirsVideos(c.text, home), c.expected) << c.text;
}

TEST_F(AppFoldersTest, VideosComesFromUserDirsInTheConfigHome) {
  testsupport::TemporaryFolder config;
  environment.set("XDG_CONFIG_HOME", config.path().string());
  EXPECT_EQ(AppFolders::videos(), "/home/operator/Videos");  // no file

  testsupport::writeText(config.path() / "user-dirs.dirs",
                         "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/Movies\"\n");
  EXPECT_EQ(AppFolders::videos(), "/home/operator/Movies");

  testsupport::writeText(config.path() / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"relative\"\n");
  EXPECT_EQ(AppFolders::videos(), "/home/operator/Videos");
}

TEST(AppFoldersInstalledData, IsShareVorlanticBesideTheBinFolder) {
  EXPECT_EQ(AppFolders::installedDataDirectory("/usr/bin/vorlantic"), "/usr/share/vorlantic");
  EXPECT_EQ(AppFolders::installedDataDirectory("/opt/vorlantic/bin/vorlantic"),
            "/opt/vorlantic/share/vorlantic");

  // This test program runs from the build tree's bin/.
  const fs::path live = AppFolders::installedDataDirectory();
  EXPECT_EQ(live.filename(), "vorlantic");
  EXPECT_TRUE(fs::exists(live.parent_path().parent_path() / "bin" / "vorlantic_platform_tests"))
      << live;
}

}  // namespace
}  // namespace vorlantic

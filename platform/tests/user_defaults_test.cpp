#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

class UserDefaultsTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / "Vorlantic" / "settings.json"; }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  testsupport::TemporaryFolder folder;
};

TEST_F(UserDefaultsTest, TypedValuesSurviveReopening) {
  {
    UserDefaults defaults(file());
    EXPECT_FALSE(fs::exists(file()));  // nothing is written until something changes
    defaults.setBool("isMuted", true);
    defaults.setInt64("mixMarginMilliseconds", 120);
    defaults.setInt64("large", std::numeric_limits<std::int64_t>::min());
    defaults.setDouble("volume", 0.25);
    defaults.setString("lastShow", "/home/operator/Shows/Morning.vorlantic");
    defaults.setStringList("recent", {"a", "b", ""});
    defaults.setJsonText("window", R"({"x": 10, "y": [1, 2]})");
  }
  UserDefaults reopened(file());
  EXPECT_EQ(reopened.boolValue("isMuted"), true);
  EXPECT_EQ(reopened.int64Value("mixMarginMilliseconds"), 120);
  EXPECT_EQ(reopened.int64Value("large"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(reopened.doubleValue("volume"), 0.25);
  EXPECT_EQ(reopened.stringValue("lastShow"), "/home/operator/Shows/Morning.vorlantic");
  EXPECT_EQ(reopened.stringListValue("recent"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(reopened.jsonText("window"), R"({"x":10,"y":[1,2]})");
  EXPECT_EQ(reopened.value("window")["y"][1], 2);
}

TEST_F(UserDefaultsTest, ReadsOfAnotherTypeAreAbsent) {
  UserDefaults defaults(file());
  defaults.setString("text", "12");
  defaults.setDouble("fraction", 1.5);
  defaults.setInt64("whole", 3);
  defaults.setStringList("mixed", {"a"});
  defaults.setJsonText("numbers", "[1, 2]");

  EXPECT_FALSE(defaults.boolValue("text"));
  EXPECT_FALSE(defaults.int64Value("text"));
  EXPECT_FALSE(defaults.int64Value("fraction"));  // never silently truncated
  EXPECT_EQ(defaults.doubleValue("whole"), 3.0);
  EXPECT_FALSE(defaults.stringValue("whole"));
  EXPECT_FALSE(defaults.stringListValue("numbers"));
  EXPECT_FALSE(defaults.stringListValue("text"));
  EXPECT_FALSE(defaults.boolValue("missing"));
  EXPECT_FALSE(defaults.jsonText("missing"));
}

TEST_F(UserDefaultsTest, RemoveAndNullBothForgetTheKey) {
  UserDefaults defaults(file());
  defaults.setBool("a", true);
  defaults.setBool("b", false);
  EXPECT_TRUE(defaults.contains("a"));
  defaults.remove("a");
  defaults.setValue("b", nlohmann::json());
  defaults.remove("never-set");
  EXPECT_FALSE(defaults.contains("a"));
  EXPECT_FALSE(defaults.contains("b"));
  EXPECT_EQ(nlohmann::json::parse(readText(file())), nlohmann::json::object());
}

TEST_F(UserDefaultsTest, WritesLeaveOneSortedFileAndNoTemporaries) {
  UserDefaults defaults(file());
  for (int i = 0; i < 20; ++i) defaults.setInt64("key" + std::to_string(i % 5), i);
  defaults.setString("alpha", "first");
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"settings.json"}));
  const std::string text = readText(file());
  EXPECT_LT(text.find("\"alpha\""), text.find("\"key0\""));
  EXPECT_EQ(nlohmann::json::parse(text)["key4"], 19);
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideNotOverwritten) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"broken", "{\"isMuted\": tru"}, {"not an object", "[1, 2]"}, {"empty", ""}};
  for (const Case& c : cases) {
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    writeText(file(), c.text);
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.contains("isMuted")) << c.name;
    defaults.setBool("isMuted", false);

    const auto names = folderEntries();
    ASSERT_EQ(names.size(), 2u) << c.name;
    EXPECT_EQ(names[0], "settings.json");
    EXPECT_EQ(names[1].rfind("settings.json.unreadable-", 0), 0u) << names[1];
    EXPECT_EQ(readText(file().parent_path() / names[1]), c.text) << c.name;
    EXPECT_EQ(UserDefaults(file()).boolValue("isMuted"), false);
  }
}

TEST_F(UserDefaultsTest, FailedWriteThrowsAndKeepsTheValueInMemory) {
  fs::create_directories(folder.path());
  writeText(folder.path() / "blocker", "a file where a folder should be");
  UserDefaults defaults(folder.path() / "blocker" / "settings.json");
  EXPECT_THROW(defaults.setBool("isMuted", true), SystemError);
  EXPECT_EQ(defaults.boolValue("isMuted"), true);
}

TEST_F(UserDefaultsTest, RefusesWhatJsonCannotHold) {
  UserDefaults defaults(file());
  EXPECT_THROW(defaults.setDouble("gain", std::nan("")), Error);
  EXPECT_THROW(defaults.setDouble("gain", INFINITY), Error);
  EXPECT_THROW(defaults.setJsonText("window", "{x: 1}"), Error);
  EXPECT_FALSE(defaults.contains("gain"));
  EXPECT_FALSE(defaults.contains("window"));
}

TEST_F(UserDefaultsTest, InvalidUtf8DoesNotBreakLaterWrites) {
  UserDefaults defaults(file());
  defaults.setString("name", "Caf\xE9");
  defaults.setBool("later", true);
  UserDefaults reopened(file());
  EXPECT_EQ(reopened.boolValue("later"), true);
  EXPECT_EQ(reopened.stringValue("name"), "Caf\xEF\xBF\xBD");  // replaced, not lost
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  UserDefaults defaults(file());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        defaults.setInt64("writer" + std::to_string(t) + "." + std::to_string(i), i);
        (void)defaults.int64Value("writer0.0");
      }
    });
  for (auto& writer : writers) writer.join();
  UserDefaults reopened(file());
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(reopened.int64Value("writer" + std::to_string(t) + "." + std::to_string(i)), i);
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"settings.json"}));
}

}  // namespace
}  // namespace vorlantic

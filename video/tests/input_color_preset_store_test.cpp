#include "video/picture/input_color_preset_store.h"

#include <gtest/gtest.h>

#include "platform/user_defaults.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::input_color_preset_store_test {
namespace {

InputColorGrading warm(double strength = 0.3) {
  InputColorGrading g = InputColorGrading::neutral();
  g.highlights.hueDegrees = 30;
  g.highlights.strength = strength;
  return g;
}

struct PresetTest : ::testing::Test {
  testsupport::TemporaryFolder made{"vorlantic-presets"};
  std::filesystem::path folder = made.path();
  std::filesystem::path file = folder / "settings.json";
  std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(file);

  std::vector<std::string> names(const InputColorPresetStore& store) {
    std::vector<std::string> out;
    for (const auto& p : store.presets().get()) out.push_back(p.name);
    return out;
  }
};

TEST_F(PresetTest, SavesTrimmedAndRenamesIgnoringCase) {
  InputColorPresetStore store(defaults.get());
  const auto first = store.save("  Warm look ", warm());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "Warm look");
  const auto second = store.save("warm LOOK\n", warm(0.4));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(names(store), std::vector<std::string>{"warm LOOK"});
  EXPECT_EQ(store.presets().get()[0].grading, warm(0.4));
  // What was written is read back by a new store over the same file.
  UserDefaults reread(file);
  InputColorPresetStore again(&reread);
  EXPECT_EQ(again.presets().get(), store.presets().get());
}

TEST_F(PresetTest, RefusesEmptyNamesAndInvalidGradingsWithoutWriting) {
  InputColorPresetStore store(defaults.get());
  InputColorGrading bad = warm();
  bad.blending = 1.5;
  EXPECT_EQ(store.save("   ", warm()), std::nullopt);
  EXPECT_EQ(store.save("Bad", bad), std::nullopt);
  EXPECT_TRUE(store.presets().get().empty());
  EXPECT_FALSE(defaults->contains(InputColorPresetStore::defaultsKey));
  store.delete_(Uuid::random());
  EXPECT_FALSE(defaults->contains(InputColorPresetStore::defaultsKey));
}

TEST_F(PresetTest, SortsFindsAndMatches) {
  InputColorPresetStore store(defaults.get());
  ASSERT_TRUE(store.save("b", warm(0.1)));
  ASSERT_TRUE(store.save("A", warm(0.2)));
  ASSERT_TRUE(store.save("c", warm(0.3)));
  EXPECT_EQ(names(store), (std::vector<std::string>{"A", "b", "c"}));
  ASSERT_TRUE(store.preset(" a "));
  EXPECT_EQ(store.preset(" a ")->name, "A");
  EXPECT_EQ(store.name(warm(0.2)), "A");
  EXPECT_EQ(store.name(warm(0.2000000001)), std::nullopt);
  store.delete_(store.preset("b")->id);
  EXPECT_EQ(names(store), (std::vector<std::string>{"A", "c"}));
}

TEST_F(PresetTest, StoredDataThatDoesNotDecodeGivesAnEmptyList) {
  const char* cases[] = {
      R"({"id":"x"})",
      R"([{"name":"A","grading":{}}])",
      R"([{"id":"00000000-0000-0000-0000-000000000001","name":"A","grading":{}}, 3])",
  };
  for (const char* text : cases) {
    defaults->setJsonText(InputColorPresetStore::defaultsKey, text);
    InputColorPresetStore store(defaults.get());
    EXPECT_TRUE(store.presets().get().empty()) << text;
    EXPECT_TRUE(defaults->jsonText(InputColorPresetStore::defaultsKey));  // left as it was
  }
  defaults->setJsonText(
      InputColorPresetStore::defaultsKey,
      R"([{"id":"00000000-0000-0000-0000-000000000001","name":"A","grading":{}}])");
  InputColorPresetStore store(defaults.get());
  ASSERT_EQ(store.presets().get().size(), 1u);
  EXPECT_EQ(store.presets().get()[0].grading, InputColorGrading::neutral());
}

}  // namespace
}  // namespace vorlantic::input_color_preset_store_test

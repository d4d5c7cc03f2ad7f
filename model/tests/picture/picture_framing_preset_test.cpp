#include "model/picture/framing_preset.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_framing_preset_test {
namespace {

using Json = nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

InputTransform placement(double centerX, double width) {
  InputTransform framing = InputTransform::default_();
  framing.centerX = centerX;
  framing.width = width;
  return framing;
}

std::vector<FramingPreset> presetsNamed(std::initializer_list<const char*> names) {
  std::vector<FramingPreset> presets;
  for (const char* name : names) presets.push_back({Uuid::random(), name, placement(0.5, 1)});
  return presets;
}

std::vector<std::string> names(const std::vector<FramingPreset>& presets) {
  std::vector<std::string> result;
  for (const auto& preset : presets) result.push_back(preset.name);
  return result;
}

TEST(PictureFramingPreset, CodingNeedsEveryKey) {
  const FramingPreset preset{*Uuid::parse("6F1D1E1A-9C7B-4E43-8D2B-3C0A4B5E6F70"), "Wide",
                             placement(0.25, 0.5)};
  const Json json = testsupport::encoded(preset);
  EXPECT_EQ(json["id"], "6F1D1E1A-9C7B-4E43-8D2B-3C0A4B5E6F70");
  EXPECT_EQ(json["name"], "Wide");
  EXPECT_EQ(json["framing"], testsupport::encoded(preset.framing));
  EXPECT_EQ(testsupport::roundTripped(preset), preset);
  for (const char* missing : {"id", "name", "framing"}) {
    Json without = json;
    without.erase(missing);
    const auto failure = testsupport::decodingFailure<FramingPreset>(without);
    ASSERT_TRUE(failure) << missing;
    EXPECT_EQ(failure->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(failure->key(), missing);
  }
  Json badId = json;
  badId["id"] = "not a uuid";
  EXPECT_TRUE(testsupport::decodingFailure<FramingPreset>(badId));
}

TEST(PictureFramingPreset, NumbersAndLabels) {
  const auto presets = presetsNamed({"Close", "Wide", "Two shot"});
  const auto second = numbered(presets, presets[1].id);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 2);
  EXPECT_EQ(second->preset, presets[1]);
  EXPECT_EQ(label(presets, presets[1].id), "2 'Wide'");
  EXPECT_EQ(label(presets, presets[2].id), "3 'Two shot'");
  EXPECT_EQ(numbered(presets, Uuid::random()), std::nullopt);
  EXPECT_EQ(label(presets, Uuid::random()), std::nullopt);
  EXPECT_EQ(label({}, presets[0].id), std::nullopt);
}

TEST(PictureFramingPreset, MovingByAnOffset) {
  const auto presets = presetsNamed({"A", "B", "C", "D", "E"});
  const Uuid third = presets[2].id;
  struct Case {
    std::int64_t by;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {-10, {"C", "A", "B", "D", "E"}},  {10, {"A", "B", "D", "E", "C"}},
      {-1, {"A", "C", "B", "D", "E"}},   {2, {"A", "B", "D", "E", "C"}},
      {0, {"A", "B", "C", "D", "E"}},    {kMax, {"A", "B", "D", "E", "C"}},
      {kMin, {"C", "A", "B", "D", "E"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(moving(presets, third, c.by)), c.expected) << c.by;
  EXPECT_EQ(moving(presets, Uuid::random(), 1), presets);
  EXPECT_EQ(names(moving(presets, presets[4].id, kMax)), names(presets));
}

TEST(PictureFramingPreset, MovingOntoAnother) {
  const auto presets = presetsNamed({"A", "B", "C", "D"});
  EXPECT_EQ(names(moving(presets, presets[0].id, presets[2].id)),
            (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(names(moving(presets, presets[3].id, presets[1].id)),
            (std::vector<std::string>{"A", "D", "B", "C"}));
  EXPECT_EQ(moving(presets, presets[1].id, presets[1].id), presets);
  EXPECT_EQ(moving(presets, presets[1].id, Uuid::random()), presets);
  EXPECT_EQ(moving(presets, Uuid::random(), presets[1].id), presets);
}

TEST(PictureFramingPreset, AddingTrimsTheNameAndNumbersBlankOnes) {
  const InputTransform framing = placement(0.3, 0.6);
  const auto first = adding({}, " \t ", framing);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].name, "Preset 1");
  EXPECT_EQ(first[0].framing, framing);
  EXPECT_FALSE(first[0].id.isNil());

  const auto three = presetsNamed({"A", "B", "C"});
  EXPECT_EQ(adding(three, "", framing).back().name, "Preset 4");
  EXPECT_EQ(adding(three, "\u00A0Wide\t", framing).back().name, "Wide");
  // Line breaks are not trimmed.
  EXPECT_EQ(adding(three, "\nWide", framing).back().name, "\nWide");

  const auto added = adding(three, "Wide", framing);
  EXPECT_EQ(std::vector<FramingPreset>(added.begin(), added.end() - 1), three);
  EXPECT_NE(added.back().id, adding(three, "Wide", framing).back().id);
}

TEST(PictureFramingInterpolation, NumbersBlendAndTheEndsAreExact) {
  InputTransform from = placement(0.2, 0.5);
  from.crop = {0.1, 0, 0.2, 0};
  from.rotationDegrees = -10;
  InputTransform to = placement(0.6, 1.5);
  to.centerY = 0.1;
  to.height = 0.5;
  to.crop = {0.3, 0.4, 0, 0.2};
  to.rotationDegrees = 30;

  const InputTransform half = from.interpolated(to, 0.5);
  EXPECT_DOUBLE_EQ(half.centerX, 0.4);
  EXPECT_DOUBLE_EQ(half.centerY, 0.3);
  EXPECT_DOUBLE_EQ(half.width, 1);
  EXPECT_DOUBLE_EQ(half.height, 0.75);
  EXPECT_EQ(half.crop, (InputEdgeCrop{0.2, 0.2, 0.1, 0.1}));
  EXPECT_DOUBLE_EQ(half.rotationDegrees, 10);
  EXPECT_EQ(half.shape, std::nullopt);

  EXPECT_EQ(from.interpolated(to, 0), from);
  EXPECT_EQ(from.interpolated(to, -3), from);
  EXPECT_EQ(from.interpolated(to, 1), to);
  EXPECT_EQ(from.interpolated(to, 7), to);
  EXPECT_EQ(from.interpolated(to, kNaN), from);
}

TEST(PictureFramingInterpolation, ShapesBlendFromZeroAndTakeTheVisibleBorderColour) {
  InputTransform plain = InputTransform::default_();
  InputTransform framed = plain;
  framed.shape = InputFrameShape{10, 4, "#FF0000"};
  const auto towards = plain.interpolated(framed, 0.5).shape;
  ASSERT_TRUE(towards);
  EXPECT_EQ(*towards, (InputFrameShape{5, 2, "#FF0000"}));

  InputTransform bordered = plain;
  bordered.shape = InputFrameShape{0, 2, "#00FF00"};
  const auto away = bordered.interpolated(plain, 0.5).shape;
  ASSERT_TRUE(away);
  EXPECT_EQ(*away, (InputFrameShape{0, 1, "#00FF00"}));

  // A target without a border shows no colour of its own.
  InputTransform rounded = plain;
  rounded.shape = InputFrameShape{0.5, 0, "#0000FF"};
  EXPECT_EQ(bordered.interpolated(rounded, 0.25).shape->borderColor, "#00FF00");
  EXPECT_EQ(plain.interpolated(rounded, 0.25).shape->borderColor, "#0000FF");
}

FramingGlide glide(std::int64_t start, std::int64_t duration) {
  return FramingGlide{placement(0, 0.5), placement(1, 1.5), start, duration};
}

TEST(PictureFramingGlide, EasesInAndOut) {
  const FramingGlide g = glide(1'000, 1'000);
  struct Case {
    std::int64_t at;
    double centerX;
  };
  const Case cases[] = {
      {0, 0},       {999, 0},       {1'000, 0}, {1'250, 0.125},
      {1'500, 0.5}, {1'750, 0.875}, {2'000, 1}, {5'000, 1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(g.framing(MediaTimestamp(c.at)).centerX, c.centerX) << c.at;
  EXPECT_EQ(g.framing(MediaTimestamp(0)), g.from);
  EXPECT_EQ(g.framing(MediaTimestamp(2'000)), g.to);
}

TEST(PictureFramingGlide, ZeroDurationAndFarOffStarts) {
  const FramingGlide instant = glide(1'000, 0);
  EXPECT_EQ(instant.framing(MediaTimestamp(999)), instant.from);
  EXPECT_EQ(instant.framing(MediaTimestamp(1'000)), instant.from);
  EXPECT_EQ(instant.framing(MediaTimestamp(1'001)), instant.to);

  // Elapsed times beyond 64 bits neither wrap nor trap.
  EXPECT_EQ(glide(kMin, 1'000).framing(MediaTimestamp(kMax)), instant.to);
  EXPECT_EQ(glide(kMax, 1'000).framing(MediaTimestamp(0)), instant.from);
}

TEST(PictureFramingGlide, TargetsAreMapKeys) {
  const Uuid input = Uuid::random();
  const Uuid layer = Uuid::random();
  const FramingGlide::Target own{input, std::nullopt};
  const FramingGlide::Target ofLayer{input, layer};
  EXPECT_NE(own, ofLayer);
  EXPECT_EQ(ofLayer, (FramingGlide::Target{input, layer}));
  std::map<FramingGlide::Target, int> ordered{{own, 1}, {ofLayer, 2}};
  std::unordered_map<FramingGlide::Target, int> hashed{{own, 1}, {ofLayer, 2}};
  EXPECT_EQ(ordered.size(), 2u);
  EXPECT_EQ(hashed.at(FramingGlide::Target{input, layer}), 2);
  EXPECT_EQ(hashed.at(FramingGlide::Target{input, std::nullopt}), 1);
}

}  // namespace
}  // namespace picture_framing_preset_test
}  // namespace vorlantic

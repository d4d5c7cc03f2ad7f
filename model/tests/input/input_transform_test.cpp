#include "model/input/input_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace input_transform_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

InputTransform placed(double width, double height) {
  InputTransform placement = InputTransform::default_();
  placement.width = width;
  placement.height = height;
  return placement;
}

TEST(InputTransform, MinimalObjectIsTheDefaultAndEncodesCropAndRotation) {
  const InputTransform placement = decodeJson<InputTransform>(
      Json::parse(R"({"centerX":0.5,"centerY":0.5,"width":1,"height":1,"unknown":3})"));
  EXPECT_EQ(placement, InputTransform::default_());
  EXPECT_EQ(&InputTransform::default_(), &InputTransform::default_());
  EXPECT_EQ(testsupport::encoded(placement), Json::parse(R"({
    "centerX":0.5,"centerY":0.5,"width":1,"height":1,
    "crop":{"top":0,"left":0,"right":0,"bottom":0},"rotationDegrees":0})"));

  // Null counts as missing for the keys that may be left out.
  EXPECT_EQ(decodeJson<InputTransform>(Json::parse(
                R"({"centerX":0.5,"centerY":0.5,"width":1,"height":1,
                    "crop":null,"rotationDegrees":null,"shape":null})")),
            InputTransform::default_());
}

TEST(InputTransform, FullPlacementsRoundTrip) {
  const InputTransform placement{
      0.25, 0.75, 0.5, 0.4, {0.1, 0.2, 0.3, 0.05}, -45.5, InputFrameShape{0.5, 0.01, "#FF000080"}};
  EXPECT_EQ(testsupport::roundTripped(placement), placement);
  EXPECT_EQ(testsupport::encoded(placement)["shape"],
            Json::parse(R"({"cornerRadius":0.5,"borderWidth":0.01,"borderColor":"#FF000080"})"));

  const InputTransformAnimation animation{true, 1500, placement, InputTransform::default_()};
  EXPECT_EQ(testsupport::roundTripped(animation), animation);
  EXPECT_EQ(testsupport::encoded(animation)["milliseconds"], 1500);
  EXPECT_EQ(testsupport::encoded(animation)["isEnabled"], true);
}

TEST(InputTransform, RequiredKeys) {
  const Json crop = {{"top", 0}, {"left", 0}, {"right", 0}, {"bottom", 0}};
  const Json transform = {{"centerX", 0.5}, {"centerY", 0.5}, {"width", 1}, {"height", 1}};
  const Json shape = {{"cornerRadius", 0}, {"borderWidth", 0}, {"borderColor", "#000000"}};
  const Json animation = {
      {"isEnabled", true}, {"milliseconds", 500}, {"start", transform}, {"end", transform}};
  struct Case {
    const char* record;
    Json json;
    std::optional<DecodingError> (*decode)(const Json&);
    std::vector<const char*> keys;
  };
  const Case cases[] = {
      {"crop",
       crop,
       testsupport::decodingFailure<InputEdgeCrop>,
       {"top", "left", "right", "bottom"}},
      {"transform",
       transform,
       testsupport::decodingFailure<InputTransform>,
       {"centerX", "centerY", "width", "height"}},
      {"shape",
       shape,
       testsupport::decodingFailure<InputFrameShape>,
       {"cornerRadius", "borderWidth", "borderColor"}},
      {"animation",
       animation,
       testsupport::decodingFailure<InputTransformAnimation>,
       {"isEnabled", "milliseconds", "start", "end"}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.decode(c.json)) << c.record;
    for (const char* key : c.keys) {
      Json missing = c.json;
      missing.erase(key);
      const auto error = c.decode(missing);
      ASSERT_TRUE(error) << c.record << " " << key;
      EXPECT_EQ(error->kind(), Kind::keyNotFound);
      EXPECT_EQ(error->key(), key);

      Json mistyped = c.json;
      mistyped[key] = Json::array();
      EXPECT_TRUE(c.decode(mistyped)) << c.record << " " << key;
    }
  }

  // A nested crop or shape that fails fails the placement.
  Json badCrop = transform;
  badCrop["crop"] = {{"top", 0}};
  EXPECT_EQ(codingPathText(testsupport::decodingFailure<InputTransform>(badCrop)->codingPath()),
            "crop");
  Json badShape = transform;
  badShape["shape"] = {{"cornerRadius", 0}, {"borderWidth", 0}};
  EXPECT_TRUE(testsupport::decodingFailure<InputTransform>(badShape));
  Json badRotation = transform;
  badRotation["rotationDegrees"] = "90";
  EXPECT_TRUE(testsupport::decodingFailure<InputTransform>(badRotation));
}

TEST(InputTransform, OutOfRangeValuesDecode) {
  const InputTransform placement = decodeJson<InputTransform>(Json::parse(
      R"({"centerX":-3,"centerY":9,"width":0,"height":-1,"rotationDegrees":720,
          "crop":{"top":0.9,"left":-1,"right":2,"bottom":0.9}})"));
  EXPECT_EQ(placement.centerX, -3);
  EXPECT_EQ(placement.crop.right, 2);
  EXPECT_FALSE(placement.isValid());
}

TEST(InputTransform, CropValidity) {
  const std::pair<InputEdgeCrop, bool> cases[] = {
      {{}, true},
      {{0.5, 0, 0, 0.49}, true},
      {{0.5, 0, 0, 0.5}, false},
      {{0, 0.49, 0.5, 0}, true},
      {{0, 0.5, 0.5, 0}, false},
      {{-0.01, 0, 0, 0}, false},
      {{0, 0, -0.01, 0}, false},
      {{-0.0, -0.0, -0.0, -0.0}, true},
      {{kNaN, 0, 0, 0}, false},
      {{0, kInfinity, 0, 0}, false},
  };
  for (const auto& [crop, valid] : cases)
    EXPECT_EQ(crop.isValid(), valid)
        << crop.top << " " << crop.left << " " << crop.right << " " << crop.bottom;
}

TEST(InputTransform, PlacementValidity) {
  struct Case {
    const char* name;
    void (*change)(InputTransform&);
    bool valid;
  };
  const Case cases[] = {
      {"default", [](InputTransform&) {}, true},
      {"width 0.05", [](InputTransform& p) { p.width = 0.05; }, true},
      {"width 2", [](InputTransform& p) { p.width = 2; }, true},
      {"width 0.049", [](InputTransform& p) { p.width = 0.049; }, false},
      {"height 2.001", [](InputTransform& p) { p.height = 2.001; }, false},
      {"centerX 0", [](InputTransform& p) { p.centerX = 0; }, true},
      {"centerX 1", [](InputTransform& p) { p.centerX = 1; }, true},
      {"centerX 1.0001", [](InputTransform& p) { p.centerX = 1.0001; }, false},
      {"centerY NaN", [](InputTransform& p) { p.centerY = kNaN; }, false},
      {"rotation -180", [](InputTransform& p) { p.rotationDegrees = -180; }, true},
      {"rotation 180", [](InputTransform& p) { p.rotationDegrees = 180; }, true},
      {"rotation 180.5", [](InputTransform& p) { p.rotationDegrees = 180.5; }, false},
      {"rotation infinite", [](InputTransform& p) { p.rotationDegrees = kInfinity; }, false},
      {"bad crop", [](InputTransform& p) { p.crop.left = 0.99001; }, false},
      {"bad shape",
       [](InputTransform& p) {
         p.shape = InputFrameShape{1.5, 1, "red"};
       },
       true},
  };
  for (const Case& c : cases) {
    InputTransform placement = InputTransform::default_();
    c.change(placement);
    EXPECT_EQ(placement.isValid(), c.valid) << c.name;
  }
}

TEST(InputTransform, ShapeValidity) {
  const std::pair<InputFrameShape, bool> cases[] = {
      {{0, 0, "000000"}, true},
      {{1, 0.05, "#FFFFFF80"}, true},
      {{-0.0, -0.0, "#abcdef"}, true},
      {{1.5, 0, "#000000"}, false},
      {{-0.1, 0, "#000000"}, false},
      {{0, 0.051, "#000000"}, false},
      {{kNaN, 0, "#000000"}, false},
      {{0, kNaN, "#000000"}, false},
      {{0, 0, "red"}, false},
      {{0, 0, "#12345"}, false},
      {{0, 0, ""}, false},
  };
  for (const auto& [shape, valid] : cases)
    EXPECT_EQ(shape.isValid(), valid)
        << shape.cornerRadius << " " << shape.borderWidth << " " << shape.borderColor;
}

TEST(InputTransform, VisibleShape) {
  struct Case {
    std::optional<InputFrameShape> shape;
    bool visible;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {InputFrameShape{0.2, 0, "#00000000"}, true},  // rounding shows whatever the border
      {InputFrameShape{0, 0.01, "#FF000000"}, false},
      {InputFrameShape{0, 0.01, "#FF0000"}, true},
      {InputFrameShape{0, 0.01, "red"}, true},
      {InputFrameShape{0, 0, "#FF0000"}, false},
      {InputFrameShape{kNaN, kNaN, "#FF0000"}, false},
      {InputFrameShape{kNaN, 0.01, "#FF0000"}, true},
  };
  for (const Case& c : cases) {
    InputTransform placement = InputTransform::default_();
    placement.shape = c.shape;
    const auto shape = placement.visibleShape();
    EXPECT_EQ(shape.has_value(), c.visible) << (c.shape ? c.shape->borderColor : "none");
    if (shape) {
      EXPECT_EQ(shape->borderColor, c.shape->borderColor);
    }
  }
}

TEST(InputTransform, ResizeKeepingAspectRatio) {
  struct Case {
    const char* name;
    InputTransform placement;
    InputTransform (*resize)(const InputTransform&);
    double width;
    double height;
  };
  const Case cases[] = {
      {"scale up clamped", placed(0.5, 0.25),
       [](const InputTransform& p) { return p.scaledKeepingAspectRatio(10); }, 2, 1},
      {"scale down clamped", placed(1, 0.5),
       [](const InputTransform& p) { return p.scaledKeepingAspectRatio(0.01); }, 0.1, 0.05},
      {"scale", placed(1, 0.5),
       [](const InputTransform& p) { return p.scaledKeepingAspectRatio(1.5); }, 1.5, 0.75},
      {"no factor fits", placed(0.01, 3),
       [](const InputTransform& p) { return p.scaledKeepingAspectRatio(1); }, 0.01, 3},
      {"infinite factor", placed(1, 0.5),
       [](const InputTransform& p) { return p.scaledKeepingAspectRatio(kInfinity); }, 1, 0.5},
      {"NaN factor", placed(1, 0.5),
       [](const InputTransform& p) { return p.scaledKeepingAspectRatio(kNaN); }, 1, 0.5},
      {"new width", placed(1, 0.5),
       [](const InputTransform& p) { return p.withWidthKeepingAspectRatio(0.5); }, 0.5, 0.25},
      {"new height", placed(1, 0.5),
       [](const InputTransform& p) { return p.withHeightKeepingAspectRatio(1); }, 2, 1},
      {"new width from zero", placed(0, 0.5),
       [](const InputTransform& p) { return p.withWidthKeepingAspectRatio(0.5); }, 0, 0.5},
      {"new height from negative", placed(1, -0.5),
       [](const InputTransform& p) { return p.withHeightKeepingAspectRatio(0.5); }, 1, -0.5},
  };
  for (const Case& c : cases) {
    InputTransform expected = c.placement;
    expected.width = c.width;
    expected.height = c.height;
    EXPECT_EQ(c.resize(c.placement), expected) << c.name;
  }

  // Everything but the size is kept.
  InputTransform shaped{0.2, 0.3, 1, 1, {0.1, 0, 0, 0}, 30, InputFrameShape{0.5, 0.01, "#fff"}};
  const InputTransform half = shaped.scaledKeepingAspectRatio(0.5);
  shaped.width = shaped.height = 0.5;
  EXPECT_EQ(half, shaped);
}

TEST(InputTransform, ResizedSidesStayInRangeAtTheClampEnds) {
  // At the clamp's ends width × (2 ÷ width) can round past 2 for some widths.
  for (int thousandths = 50; thousandths <= 2000; ++thousandths) {
    const double side = thousandths / 1000.0;
    for (const double factor : {1e9, 1e-9}) {
      const InputTransform resized = placed(side, side).scaledKeepingAspectRatio(factor);
      EXPECT_TRUE(resized.isValid()) << side << " by " << factor;
    }
  }
  // Infinite sides cannot be brought into range and are left alone.
  EXPECT_EQ(placed(kInfinity, kInfinity).scaledKeepingAspectRatio(1), placed(kInfinity, kInfinity));
}

TEST(InputTransformAnimation, Validity) {
  InputTransform badStart = InputTransform::default_();
  badStart.width = 3;
  InputTransform shapedBadly = InputTransform::default_();
  shapedBadly.shape = InputFrameShape{7, 7, "nope"};
  struct Case {
    std::int64_t milliseconds;
    InputTransform start;
    bool valid;
  };
  const Case cases[] = {
      {100, InputTransform::default_(), true},
      {600'000, InputTransform::default_(), true},
      {99, InputTransform::default_(), false},
      {600'001, InputTransform::default_(), false},
      {-5, InputTransform::default_(), false},
      {1000, badStart, false},
      {1000, shapedBadly, true},
  };
  for (const Case& c : cases) {
    const InputTransformAnimation animation{false, c.milliseconds, c.start,
                                            InputTransform::default_()};
    EXPECT_EQ(animation.isValid(), c.valid) << c.milliseconds;
  }
}

TEST(InputTransformAnimation, MovesBackAndForthWithEasing) {
  const InputTransform start{0.2, 0.4, 0.5, 0.5, {}, 0, std::nullopt};
  const InputTransform end{0.6, 0.8, 1.5, 1.0, {0.3, 0.3, 0.3, 0.3}, 90, std::nullopt};
  const InputTransformAnimation animation{true, 1000, start, end};
  InputTransform base = InputTransform::default_();
  base.crop = {0.1, 0.1, 0, 0};
  base.rotationDegrees = -10;
  base.shape = InputFrameShape{0.5, 0, "#000000"};

  struct Case {
    std::int64_t milliseconds;
    double progress;  // eased, from start to end
  };
  const Case cases[] = {
      {0, 0},      {250, 0.125},  {500, 0.5}, {750, 0.875}, {1000, 1},
      {1500, 0.5}, {1750, 0.125}, {2000, 0},  {2500, 0.5},  {3000, 1},
  };
  for (const Case& c : cases) {
    const InputTransform at = animation.transform(MediaTimestamp(c.milliseconds * 1'000'000), base);
    EXPECT_DOUBLE_EQ(at.centerX, 0.2 + 0.4 * c.progress) << c.milliseconds;
    EXPECT_DOUBLE_EQ(at.centerY, 0.4 + 0.4 * c.progress) << c.milliseconds;
    EXPECT_DOUBLE_EQ(at.width, 0.5 + 1.0 * c.progress) << c.milliseconds;
    EXPECT_DOUBLE_EQ(at.height, 0.5 + 0.5 * c.progress) << c.milliseconds;
    EXPECT_EQ(at.crop, base.crop);
    EXPECT_EQ(at.rotationDegrees, base.rotationDegrees);
    EXPECT_EQ(at.shape, base.shape);
  }
}

TEST(InputTransformAnimation, UnusualPassLengths) {
  const InputTransform start = placed(0.5, 0.5);
  const InputTransform end = placed(1.5, 1.5);
  const MediaTimestamp late(std::numeric_limits<std::int64_t>::max());
  const MediaTimestamp second(1'000'000'000);

  // No pass: no movement, no division by zero.
  for (const std::int64_t milliseconds : {std::int64_t{0}, std::int64_t{-5}})
    EXPECT_EQ((InputTransformAnimation{true, milliseconds, start, end}.transform(
                  second, InputTransform::default_())),
              InputTransform::default_());

  // Passes whose nanoseconds, or whose full cycle, overflow 64 bits: every time is
  // within the first pass, so the movement is still on its way out.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  EXPECT_DOUBLE_EQ(
      (InputTransformAnimation{true, huge, start, end}.transform(MediaTimestamp(0), start).width),
      0.5);
  const double outward =
      InputTransformAnimation{true, huge, start, end}.transform(late, start).width;
  EXPECT_GT(outward, 0.5);
  EXPECT_LT(outward, 0.5 + 1e-6);
  // A pass just over 2^62 ns fits in 64 bits, its full cycle does not: the end is
  // reached after one pass and the way back is under way at the latest timestamp.
  const std::int64_t halfRange = 4'611'686'018'428;
  const InputTransformAnimation longest{true, halfRange, start, end};
  EXPECT_DOUBLE_EQ(longest.transform(MediaTimestamp(halfRange * 1'000'000), start).width, 1.5);
  EXPECT_DOUBLE_EQ(longest.transform(MediaTimestamp(halfRange * 1'500'000), start).width, 1.0);
  EXPECT_LT(longest.transform(late, start).width, 0.5 + 1e-6);
}

}  // namespace
}  // namespace input_transform_test
}  // namespace vorlantic

#include "video/picture/input_picture_join.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorlantic {
namespace {

InputChromaKey keyEnabled(bool enabled, double tolerance = 0.3) {
  return {enabled, {0, 0.7, 0.25}, tolerance, 0.1, 0.5};
}

InputVideoEffects effectsOn(bool on) {
  InputVideoEffects effects;
  effects.vignette.isOn = on;
  effects.blur.radius = 0.02;
  return effects;
}

InputColorAdjustment warm() {
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  adjustment.exposureStops = 0.5;
  return adjustment;
}

TEST(InputPictureJoin, Cases) {
  InputColorAdjustment withSlots = warm();
  withSlots.chromaKey = keyEnabled(true, 0.9);
  withSlots.videoEffects = effectsOn(true);

  InputColorAdjustment neutralWithKey = InputColorAdjustment::neutral();
  neutralWithKey.chromaKey = keyEnabled(true);

  InputColorAdjustment warmWithEffects = warm();
  warmWithEffects.videoEffects = effectsOn(true);

  InputColorAdjustment slotsReplaced = withSlots;
  slotsReplaced.chromaKey = std::nullopt;
  slotsReplaced.videoEffects = effectsOn(true);
  slotsReplaced.videoEffects->sharpen.amount = 1;

  InputVideoEffects otherEffects = effectsOn(true);
  otherEffects.sharpen.amount = 1;

  struct Case {
    const char* name;
    std::optional<InputColorAdjustment> adjustment;
    std::optional<InputChromaKey> key;
    std::optional<InputVideoEffects> effects;
    std::optional<InputColorAdjustment> expected;
  };
  const std::vector<Case> cases = {
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"only a disabled key", std::nullopt, keyEnabled(false), std::nullopt, std::nullopt},
      {"a disabled key beside an adjustment", warm(), keyEnabled(false), std::nullopt, warm()},
      {"only effects all off", std::nullopt, std::nullopt, effectsOn(false), std::nullopt},
      {"an enabled key alone", std::nullopt, keyEnabled(true), std::nullopt, neutralWithKey},
      {"effects on beside an adjustment", warm(), std::nullopt, effectsOn(true), warmWithEffects},
      {"stored fields win over the slots", withSlots, keyEnabled(false), otherEffects,
       slotsReplaced},
      {"slots kept when nothing counts", withSlots, std::nullopt, effectsOn(false), withSlots},
      {"a neutral adjustment stays", InputColorAdjustment::neutral(), std::nullopt, std::nullopt,
       InputColorAdjustment::neutral()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InputPictureJoin::join(c.adjustment, c.key, c.effects), c.expected);
  }
  const auto joined = InputPictureJoin::join(std::nullopt, keyEnabled(true), std::nullopt);
  ASSERT_TRUE(joined);
  EXPECT_FALSE(joined->isNeutral());
  EXPECT_EQ(joined->videoEffects, std::nullopt);
}

}  // namespace
}  // namespace vorlantic

#include "model/cameras/cam_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlantic {
namespace {

using CamControlMessage::farWarning;
using CamControlMessage::state;

TEST(CamControlMessage, AnEmptyCameraIsEveryDefault) {
  const std::optional<CamState> read = state(R"({"camera":{}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, CamState());
  EXPECT_TRUE(read->allowsControl);
  EXPECT_FALSE(read->front);
  EXPECT_TRUE(read->lenses.empty());
  EXPECT_EQ(read->lens, 1);
  EXPECT_EQ(read->zoom, 1);
  EXPECT_EQ(read->zoomMinimum, 1);
  EXPECT_EQ(read->zoomMaximum, 1);
  EXPECT_FALSE(read->zoomTarget);
  EXPECT_TRUE(read->autofocus);
  EXPECT_EQ(read->focus, 0.5);
  EXPECT_FALSE(read->exposureManual);
  EXPECT_EQ(read->manualISO, 400);
  EXPECT_EQ(read->manualShutter, 100);
  EXPECT_TRUE(read->takesManualExposure);
  EXPECT_FALSE(read->whiteBalanceManual);
  EXPECT_EQ(read->kelvin, 5600);
  EXPECT_EQ(read->tint, 0);
  EXPECT_FALSE(read->battery);
}

TEST(CamControlMessage, CameraReadings) {
  CamState full;
  full.allowsControl = false;
  full.front = true;
  full.lenses = {0.5, 1, 3};
  full.lens = 3;
  full.zoom = 4.5;
  full.zoomTarget = 6;
  full.zoomMaximum = 15;
  full.manualShutter = 250;
  full.battery = CamBattery{80, true};
  CamState withoutBattery = full;
  withoutBattery.battery.reset();
  CamState nullsRead;
  struct Case {
    const char* what;
    std::string text;
    std::optional<CamState> expected;
  };
  const Case cases[] = {
      {"every field",
       R"({"camera":{"allowsControl":false,"front":true,"lenses":[0.5,1,3],"lens":3,"zoom":4.5,)"
       R"("zoomTarget":6,"zoomMaximum":15,"manualShutter":250,)"
       R"("battery":{"percent":80,"charging":true}},"tally":"program"})",
       full},
      {"a battery without charging",
       R"({"camera":{"allowsControl":false,"front":true,"lenses":[0.5,1,3],"lens":3,"zoom":4.5,)"
       R"("zoomTarget":6,"zoomMaximum":15,"manualShutter":250,"battery":{"percent":80}}})",
       withoutBattery},
      {"a battery of the wrong type",
       R"({"camera":{"allowsControl":false,"front":true,"lenses":[0.5,1,3],"lens":3,"zoom":4.5,)"
       R"("zoomTarget":6,"zoomMaximum":15,"manualShutter":250,"battery":"full"}})",
       withoutBattery},
      {"nulls take the defaults",
       R"({"camera":{"allowsControl":null,"front":null,"zoomTarget":null}})", nullsRead},
      {"zoom as a text", R"({"camera":{"zoom":"2"}})", std::nullopt},
      {"lenses of the wrong type", R"({"camera":{"lenses":[1,"tele"]}})", std::nullopt},
      {"a camera of null: no camera to report", R"({"camera":null})", std::nullopt},
      {"no camera key", R"({"far":{"kbps":800}})", std::nullopt},
      {"not JSON", "tally program", std::nullopt},
      {"not an object", R"(["camera"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(state(c.text), c.expected) << c.what;
}

TEST(CamControlMessage, FarReadings) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<FarWarning> expected;
  };
  const Case cases[] = {
      {"from the relay", R"({"far":{"kbps":1200,"from":"relay"}})",
       FarWarning{1200, FarWarning::Source::relay}},
      {"from us", R"({"far":{"kbps":300,"from":"vorlantic"}})",
       FarWarning{300, FarWarning::Source::vorlantic}},
      {"negative reads as 0", R"({"far":{"kbps":-5}})", FarWarning{0, std::nullopt}},
      {"an unknown source", R"({"far":{"kbps":700,"from":"phone"}})",
       FarWarning{700, std::nullopt}},
      {"a source that is no text", R"({"far":{"kbps":700,"from":3}})",
       FarWarning{700, std::nullopt}},
      {"no kbps", R"({"far":{"from":"relay"}})", std::nullopt},
      {"kbps as a text", R"({"far":{"kbps":"700"}})", std::nullopt},
      {"kbps not whole", R"({"far":{"kbps":700.5}})", std::nullopt},
      {"no far key", R"({"camera":{}})", std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(farWarning(c.text), c.expected) << c.what;
}

TEST(CamControlMessage, ATextWithBothKeysReadsBothWays) {
  const std::string text = R"({"camera":{"zoom":2},"far":{"kbps":900}})";
  ASSERT_TRUE(farWarning(text));
  EXPECT_EQ(farWarning(text)->kbps, 900);
  ASSERT_TRUE(state(text));
  EXPECT_EQ(state(text)->zoom, 2);
}

TEST(CamControlMessage, TextsHaveSortedKeysAndLeaveOutWhatIsAbsent) {
  CamControl glide;
  glide.zoom = 3;
  glide.zoomSeconds = 1.5;
  EXPECT_EQ(CamControlMessage::text({glide}), R"({"control":{"zoom":3.0,"zoomSeconds":1.5}})");
  CamControl several;
  several.whiteBalanceManual = true;
  several.kelvin = 3200;
  several.autofocus = false;
  several.shutter = 50;
  EXPECT_EQ(CamControlMessage::text({several}),
            R"({"control":{"autofocus":false,"kelvin":3200.0,"shutter":50,)"
            R"("whiteBalanceManual":true}})");
  EXPECT_EQ(CamControlMessage::text({CamControl()}), R"({"control":{}})");
  EXPECT_EQ(CamControlMessage::text({FarWarning{640, FarWarning::Source::vorlantic}}),
            R"({"far":{"from":"vorlantic","kbps":640}})");
  EXPECT_EQ(CamControlMessage::text({FarWarning{640, std::nullopt}}), R"({"far":{"kbps":640}})");
}

TEST(CamControlMessage, ATextThatCannotBeWrittenIsAnEmptyObject) {
  CamControl infinite;
  infinite.zoom = 1.0 / 0.0;
  EXPECT_EQ(CamControlMessage::text({infinite}), "{}");
}

TEST(CamControl, MergingKeepsWhatTheNewerLeavesOut) {
  CamControl pending;
  pending.lens = 2;
  pending.zoom = 2;
  CamControl newer;
  newer.zoom = 3;
  CamControl expected;
  expected.lens = 2;
  expected.zoom = 3;
  EXPECT_EQ(pending.merging(newer), expected);
  EXPECT_EQ(pending.merging(CamControl()), pending);
  EXPECT_TRUE(CamControl().isEmpty());
  EXPECT_FALSE(pending.isEmpty());
  CamControl released;
  released.rocker = 0;
  EXPECT_EQ(CamControl().merging(released).rocker, 0.0) << "a zero is set, not absent";
}

TEST(CamState, WritingAndReadingBackKeepsEveryField) {
  CamState state;
  state.front = true;
  state.lenses = {1, 2};
  state.zoomTarget = 1.5;
  state.currentKelvin = 4300;
  state.battery = CamBattery{12, false};
  const std::string text = "{\"camera\":" + encodeJson(state, JsonLayout::compact) + "}";
  EXPECT_EQ(CamControlMessage::state(text), state);
}

}  // namespace
}  // namespace vorlantic

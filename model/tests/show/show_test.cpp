#include "model/show/show.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/coding/coding.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/window_capture_settings.h"
#include "model/tests/coding_support.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace show_test {
namespace {

using testsupport::id;

using nlohmann::json;

const Uuid kShowID = *Uuid::parse("00000000-0000-4000-8000-000000000001");

ShowInput windowInput(const Uuid& inputID, std::string name) {
  ShowInput input;
  input.id = inputID;
  input.name = std::move(name);
  input.source = WindowCaptureSettings{"org.example.app", "App", "", false, true};
  return input;
}

ShowInput compositeInput(const Uuid& inputID, const std::vector<Uuid>& layerInputs) {
  ShowInput input = windowInput(inputID, "Composite");
  CompositeInputSettings composite;
  for (std::size_t i = 0; i < layerInputs.size(); ++i) {
    CompositeLayer layer;
    layer.id = id(100 + static_cast<int>(i) + layerInputs.size() * 10);
    layer.inputID = layerInputs[i];
    composite.layers.push_back(layer);
  }
  input.source = composite;
  return input;
}

using testsupport::encoded;

TEST(Show, MinimalObjectDecodesAsNewShowWithItsVideo) {
  json stored = encoded(Show::new_(kShowID));
  stored["video"]["width"] = 1280;
  const json minimal = {{"id", stored["id"]}, {"name", "Untitled Show"}, {"video", stored["video"]},
                        {"notes", nullptr},   {"inputs", nullptr},       {"unknownKey", 3}};
  const Show show = decodeJson<Show>(minimal.dump());
  Show expected = Show::new_(kShowID);
  expected.video.width = 1280;
  EXPECT_EQ(show, expected);

  json withoutName = minimal;
  withoutName.erase("name");
  EXPECT_THROW(decodeJson<Show>(withoutName.dump()), DecodingError);
}

TEST(Show, NewShowWritesOnlyTheAlwaysWrittenKeys) {
  std::vector<std::string> keys;
  const json stored = encoded(Show::new_(kShowID));
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"animations", "audio", "id", "inputs", "name", "outputs",
                                      "replay", "switcher", "video", "workspace"}));
  const Show fresh = Show::new_(kShowID);
  EXPECT_EQ(decodeJson<Show>(encodeJson(fresh)), fresh);
}

TEST(Show, SectionsAreWrittenWhenTheySaySomething) {
  Show show = Show::new_(kShowID);
  show.notes = "Doors at seven";
  show.multiview.clickAction = MultiviewClickAction::cut;
  show.syncTool = ShowSyncTool{};
  const json stored = encoded(show);
  EXPECT_EQ(stored["notes"], "Doors at seven");
  EXPECT_TRUE(stored.contains("multiview"));
  EXPECT_TRUE(stored.contains("syncTool"));
  EXPECT_EQ(decodeJson<Show>(stored.dump()), show);
}

TEST(Show, LegacyAudioOutputIsComparedButNeverWritten) {
  json stored = encoded(Show::new_(kShowID));
  const Show without = decodeJson<Show>(stored.dump());
  stored["audioOutput"] = json::parse(encodeJson(AudioOutputSettings::default_()));
  const Show with = decodeJson<Show>(stored.dump());
  ASSERT_TRUE(with.legacyAudioOutput.has_value());
  EXPECT_NE(with, without);
  EXPECT_FALSE(encoded(with).contains("audioOutput"));
  EXPECT_EQ(decodeJson<Show>(encodeJson(with)), without);
}

TEST(Show, RemovingAnInputTakesEveryReferenceWithIt) {
  const Uuid gone = id(1), kept = id(2), compositeA = id(3), compositeB = id(4);
  Show show = Show::new_(kShowID);
  show.inputs = {windowInput(gone, "Gone"), windowInput(kept, "Kept"),
                 compositeInput(compositeA, {gone, kept}), compositeInput(compositeB, {gone})};
  show.inputs[1].audio.pairing = InputAudioPairing{true, {gone}};
  show.switcher.previewInputID = gone;
  show.switcher.programInputID = kept;
  show.syncTool = ShowSyncTool{};
  show.syncTool->cameraInputIDs = {gone, kept};
  show.multiview.windows = {{id(50), {0, 0, 0.5}, MultiviewSource::input(gone)},
                            {id(51), {0.5, 0, 0.5}, MultiviewSource::input(kept)}};

  EXPECT_TRUE(show.removeInputAndCompositeReferences(gone));
  ASSERT_EQ(show.inputs.size(), 3u);
  EXPECT_EQ(show.inputs[0].id, kept);
  const auto* a = show.inputs[1].source.as<CompositeInputSettings>();
  const auto* b = show.inputs[2].source.as<CompositeInputSettings>();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->layers.size(), 1u);
  EXPECT_EQ(a->layers[0].inputID, kept);
  EXPECT_TRUE(b->layers.empty());
  EXPECT_EQ(show.inputs[0].audio.pairing, InputAudioPairing::own());
  EXPECT_FALSE(show.switcher.previewInputID.has_value());
  EXPECT_EQ(show.switcher.programInputID, kept);
  EXPECT_EQ(show.syncTool->cameraInputIDs, std::vector<Uuid>{kept});
  ASSERT_EQ(show.multiview.windows.size(), 2u);
  EXPECT_FALSE(show.multiview.windows[0].source.has_value());  // emptied, not removed
  EXPECT_EQ(show.multiview.windows[1].source, MultiviewSource::input(kept));

  const Show after = show;
  EXPECT_FALSE(show.removeInputAndCompositeReferences(gone));
  EXPECT_EQ(show, after);
}

TEST(Show, LentOverlayIsTheFirstLentPlacementOnAir) {
  struct Case {
    std::optional<InputOverlayPlacement> first, second;
    std::optional<int> expected;
  };
  const OverlayPriority priority{1};
  const Case cases[] = {
      {InputOverlayPlacement{priority, true, true}, InputOverlayPlacement{priority, true, true}, 0},
      {InputOverlayPlacement{priority, true, false}, InputOverlayPlacement{priority, true, true},
       1},
      {InputOverlayPlacement{priority, true, std::nullopt}, std::nullopt, std::nullopt},
      {InputOverlayPlacement{priority, false, true}, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Show show = Show::new_(kShowID);
    show.inputs = {windowInput(id(1), "One"), windowInput(id(2), "Two")};
    show.inputs[0].overlayPlacement = c.first;
    show.inputs[1].overlayPlacement = c.second;
    const std::optional<Uuid> expected =
        c.expected ? std::optional<Uuid>(show.inputs[*c.expected].id) : std::nullopt;
    EXPECT_EQ(show.lentOverlayInputID(), expected);
  }
}

TEST(Show, FoldingTheLegacyDelayShiftsMembersOnce) {
  const Uuid a = id(1), b = id(2), c = id(3), d = id(4);
  Show show = Show::new_(kShowID);
  show.inputs = {windowInput(a, "A"), windowInput(c, "C"), windowInput(d, "D")};
  show.inputs[1].synchronizationDelay.milliseconds = 10;
  show.inputs[2].synchronizationDelay.milliseconds = 5;
  ShowSyncTool tool;
  tool.cameraInputIDs = {a, b};
  tool.soundInputIDs = {c};
  tool.referenceSoundInputID = d;
  tool.legacyGlobalExtraDelayMilliseconds = 40;
  show.syncTool = tool;

  const Show folded = show.foldingLegacyGlobalDelay();
  EXPECT_EQ(folded.inputs[0].synchronizationDelay.milliseconds, 40);
  EXPECT_EQ(folded.inputs[1].synchronizationDelay.milliseconds, 50);
  EXPECT_EQ(folded.inputs[2].synchronizationDelay.milliseconds, 45);
  EXPECT_EQ(folded.syncTool->legacyGlobalExtraDelayMilliseconds, 0);
  EXPECT_EQ(folded.syncTool->cameraInputIDs, (std::vector<Uuid>{a, b}));
  EXPECT_EQ(folded.foldingLegacyGlobalDelay(), folded);

  show.syncTool->legacyGlobalExtraDelayMilliseconds = 0;
  EXPECT_EQ(show.foldingLegacyGlobalDelay(), show);
}

TEST(Show, FoldingAHugeLegacyDelaySaturates) {
  Show show = Show::new_(kShowID);
  show.inputs = {windowInput(id(1), "A"), windowInput(id(2), "B")};
  show.inputs[0].synchronizationDelay.milliseconds = std::numeric_limits<std::int64_t>::max();
  show.inputs[1].synchronizationDelay.milliseconds = std::numeric_limits<std::int64_t>::min();
  ShowSyncTool tool;
  tool.cameraInputIDs = {id(1), id(2)};
  tool.legacyGlobalExtraDelayMilliseconds = 1000;
  show.syncTool = tool;
  Show folded = show.foldingLegacyGlobalDelay();
  EXPECT_EQ(folded.inputs[0].synchronizationDelay.milliseconds,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(folded.inputs[1].synchronizationDelay.milliseconds,
            std::numeric_limits<std::int64_t>::min() + 1000);
  show.syncTool->legacyGlobalExtraDelayMilliseconds = -1000;
  folded = show.foldingLegacyGlobalDelay();
  EXPECT_EQ(folded.inputs[1].synchronizationDelay.milliseconds,
            std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace show_test
}  // namespace vorlantic

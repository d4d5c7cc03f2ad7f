// The uses of a framing preset in a show, and an input keeping the framing of the
// version now in the show.

#include <gtest/gtest.h>

#include <vector>

#include "model/input/show_input.h"
#include "model/show/show.h"

namespace vorlantic {
namespace {

AutomationAction recall(std::optional<Uuid> preset) {
  AutomationAction action;
  action.id = Uuid::random();
  action.kind = AutomationActionKind::RecallFramingPreset{preset, std::nullopt, 500};
  return action;
}

AutomationAction cut() {
  AutomationAction action;
  action.id = Uuid::random();
  return action;
}

InputTransform framing(double centerX) {
  InputTransform transform = InputTransform::default_();
  transform.centerX = centerX;
  return transform;
}

TEST(PictureShowFraming, UsesCountEveryRecallOfThePreset) {
  const Uuid wide = Uuid::random();
  const Uuid close = Uuid::random();
  Show show = Show::new_(Uuid::random());
  ShowControlMapping mapping;
  mapping.id = Uuid::random();
  mapping.isEnabled = false;  // counted all the same
  mapping.steps = {{recall(wide), 0}, {cut(), 0}, {recall(close), 100}, {recall(std::nullopt), 0}};
  show.controlMappings = {mapping, mapping};

  ShowInput camera;
  camera.id = Uuid::random();
  SourceAutomation rule;
  rule.id = Uuid::random();
  rule.isEnabled = false;
  rule.actions = {recall(wide), recall(wide), cut()};  // two recalls in one rule count 2
  camera.automations = {rule};
  ShowInput other = camera;
  other.id = Uuid::random();
  other.automations[0].actions = {recall(close)};
  show.inputs = {camera, other};

  EXPECT_EQ(show.framingPresetUses(wide), 4);
  EXPECT_EQ(show.framingPresetUses(close), 3);
  EXPECT_EQ(show.framingPresetUses(Uuid::random()), 0);
  EXPECT_EQ(Show::new_(Uuid::random()).framingPresetUses(wide), 0);
}

TEST(PictureShowFraming, KeepingFramingTakesThePlacementAndAnimation) {
  ShowInput edited;
  edited.id = Uuid::random();
  edited.name = "Camera 2";
  edited.source = UVCInputSettings{};
  edited.transform = framing(0.2);
  ShowInput inShow = edited;
  inShow.name = "Camera";
  inShow.transform = framing(0.7);
  inShow.transformAnimation = InputTransformAnimation{};

  const ShowInput kept = edited.keepingFraming(inShow);
  EXPECT_EQ(kept.name, "Camera 2");
  EXPECT_EQ(kept.transform, framing(0.7));
  EXPECT_EQ(kept.transformAnimation, inShow.transformAnimation);

  inShow.transform = std::nullopt;
  inShow.transformAnimation = std::nullopt;
  EXPECT_EQ(edited.keepingFraming(inShow).transform, std::nullopt);
}

TEST(PictureShowFraming, AnAudioDeviceInputKeepsItsOwnValues) {
  ShowInput microphone;
  microphone.id = Uuid::random();
  microphone.source = AudioDeviceInputSettings{};
  microphone.transform = framing(0.2);
  ShowInput inShow = microphone;
  inShow.transform = framing(0.9);
  EXPECT_EQ(microphone.keepingFraming(inShow), microphone);
}

TEST(PictureShowFraming, CompositesKeepTheFramingOfLayersBothHave) {
  const auto layer = [](const Uuid& id, double centerX) {
    CompositeLayer l;
    l.id = id;
    l.inputID = Uuid::random();
    l.transform = framing(centerX);
    return l;
  };
  const Uuid shared = Uuid::random();
  const Uuid onlyEdited = Uuid::random();
  CompositeInputSettings editedLayers;
  editedLayers.layers = {layer(onlyEdited, 0.1), layer(shared, 0.2)};
  CompositeInputSettings showLayers;
  CompositeLayer hidden = layer(shared, 0.8);
  hidden.transform = std::nullopt;
  showLayers.layers = {layer(Uuid::random(), 0.5), hidden, layer(shared, 0.6)};

  ShowInput edited;
  edited.id = Uuid::random();
  edited.source = editedLayers;
  ShowInput inShow = edited;
  inShow.source = showLayers;

  const ShowInput keeping = edited.keepingFraming(inShow);
  const auto* kept = keeping.source.as<CompositeInputSettings>();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->layers.size(), 2u);
  EXPECT_EQ(kept->layers[0], editedLayers.layers[0]);                  // no partner: its own
  EXPECT_EQ(kept->layers[1].transform, std::nullopt);                  // the first partner found
  EXPECT_EQ(kept->layers[1].inputID, editedLayers.layers[1].inputID);  // only the framing

  // A composite edited into another kind takes only the input's own framing.
  ShowInput camera = edited;
  camera.source = UVCInputSettings{};
  EXPECT_EQ(camera.keepingFraming(edited).source, camera.source);
}

}  // namespace
}  // namespace vorlantic

#include "video/show_actions.h"

#include <gtest/gtest.h>

#include "model/automation/automation_action.h"
#include "model/journal/show_journal.h"
#include "model/tests/document_test_support.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/show_auto_director.h"
#include "video/switcher_controller.h"

namespace vorlantic::show_actions_test {
namespace {

using documenttesting::Harness;

ShowInput input(std::string name, InputSourceSettings source = ImageInputSettings{}) {
  ShowInput made;
  made.id = Uuid::random();
  made.name = std::move(name);
  made.source = std::move(source);
  return made;
}

struct FakeDirector final : ShowAutoDirector {
  bool running = false;
  std::vector<std::optional<std::string>> stops;
  bool isRunning() const override { return running; }
  void start() override { running = true; }
  void stop(std::optional<std::string> reason) override {
    running = false;
    stops.push_back(std::move(reason));
  }
};

class DirectingTest : public ::testing::Test {
 protected:
  DirectingTest() {
    lowerThird.overlayPlacement = InputOverlayPlacement{OverlayPriority{3}, false, std::nullopt};
    Show show = document->show();
    show.inputs = {camera, lowerThird, microphone};
    show.switcher.previewInputID = camera.id;
    document->setShow(show);
    switcher = SwitcherController::make(
        show.switcher, [](auto, auto) { return std::shared_ptr<ProgramCadenceEngine>(); });
    switcher->document = document;
    switcher->overlayRenderState = std::make_shared<OverlayRenderStateStore>();
    switcher->overlayDidGoOffAir = [this](const Uuid& id) { actions().returnLentPlacement(id); };
  }

  ShowDirectingController actions() {
    return {
        *switcher,
        director,
        {[this] { return document->show(); }, [this] { return quickOverlay; },
         [this](std::optional<Uuid> id) { quickOverlay = id; }, [] { return OverlayPriority{7}; },
         [this](const ShowInput& changed) { return document->updateInput(changed).has_value(); }}};
  }
  const ShowInput& inShow(const Uuid& id) const {
    for (const ShowInput& i : document->show().inputs)
      if (i.id == id) return i;
    throw std::runtime_error("no input");
  }

  Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  ShowInput camera = input("Camera"), lowerThird = input("Lower third"),
            microphone = input("Microphone", AudioDeviceInputSettings{});
  std::shared_ptr<SwitcherController> switcher;
  FakeDirector director;
  std::optional<Uuid> quickOverlay;
};

TEST_F(DirectingTest, QuickOverlayLendsAPlacementAndGivesItBack) {
  actions().takeQuickOverlay();
  ASSERT_TRUE(inShow(camera.id).overlayPlacement);
  EXPECT_EQ(inShow(camera.id).overlayPlacement->priority.value, 7);
  EXPECT_EQ(inShow(camera.id).overlayPlacement->isLent, true);
  EXPECT_TRUE(inShow(camera.id).overlayPlacement->isOnAir);
  EXPECT_EQ(quickOverlay, camera.id);
  EXPECT_EQ(switcher->currentStatus(), "Overlay on air");
  actions().takeQuickOverlay();
  EXPECT_FALSE(inShow(camera.id).overlayPlacement);
  EXPECT_FALSE(quickOverlay);
}

TEST_F(DirectingTest, QuickOverlayOfAnOverlayWithItsOwnPlacement) {
  switcher->send(SwitcherCommand::SelectPreview{lowerThird.id}, SwitcherCommandOrigin::operator_);
  actions().takeQuickOverlay();
  EXPECT_FALSE(quickOverlay);
  EXPECT_TRUE(inShow(lowerThird.id).overlayPlacement->isOnAir);
  EXPECT_EQ(inShow(lowerThird.id).overlayPlacement->priority.value, 3);
  actions().takeQuickOverlay();
  ASSERT_TRUE(inShow(lowerThird.id).overlayPlacement);  // its own: kept
  EXPECT_FALSE(inShow(lowerThird.id).overlayPlacement->isOnAir);
}

TEST_F(DirectingTest, NothingWithoutAPreviewOrForSound) {
  switcher->send(SwitcherCommand::SelectPreview{microphone.id}, SwitcherCommandOrigin::operator_);
  const Show before = document->show();
  actions().takeQuickOverlay();
  actions().takeOverlay(microphone.id);
  actions().takeOverlay(Uuid::random());
  switcher->send(SwitcherCommand::SelectPreview{std::nullopt}, SwitcherCommandOrigin::operator_);
  actions().takeQuickOverlay();
  EXPECT_EQ(document->show().inputs, before.inputs);
}

TEST_F(DirectingTest, ReturningAnOwnPlacementKeepsItButForgetsTheQuickOverlay) {
  quickOverlay = lowerThird.id;
  actions().returnLentPlacement(lowerThird.id);
  EXPECT_FALSE(quickOverlay);
  EXPECT_TRUE(inShow(lowerThird.id).overlayPlacement);
}

TEST_F(DirectingTest, AutoDirectorToggle) {
  Show show = document->show();
  show.autoDirector.steps = {{Uuid::random(), camera.id, 1000, {}}};
  document->setShow(show);
  actions().toggleAutoDirectorIfItCanRun();
  EXPECT_FALSE(director.running);
  show.autoDirector.steps.push_back({Uuid::random(), camera.id, 1000, {}});
  document->setShow(show);
  actions().toggleAutoDirectorIfItCanRun();
  EXPECT_TRUE(director.running);
  actions().toggleAutoDirectorIfItCanRun();
  EXPECT_FALSE(director.running);
  EXPECT_EQ(director.stops,
            (std::vector<std::optional<std::string>>{"the operator switched it off"}));
}

class SourceStateTest : public ::testing::Test {
 protected:
  SourceStateTest() {
    CompositeInputSettings settings;
    settings.layers = {CompositeLayer{}};
    settings.layers[0].id = Uuid::random();
    settings.layers[0].inputID = camera.id;
    composite.source = settings;
    camera.transformAnimation = InputTransformAnimation{};
    show.inputs = {camera, image, uvc, composite, microphone};
    show.framingPresets = {{Uuid::random(), "Close", {}}, {Uuid::random(), "Wide", {}}};
    show.framingPresets[1].framing.width = 0.5;
    show.framingPresets[1].framing.height = 0.5;
  }

  ShowSourceStateController actions() {
    return {
        store,
        {[this] { return show; },
         [this](const ShowInput& changed) {
           ++commits;
           if (refuseCommits) return false;
           for (ShowInput& i : show.inputs)
             if (i.id == changed.id) i = changed;
           return true;
         },
         [this](std::optional<InputVideoEffects> effects) { show.program.videoEffects = effects; },
         [this](bool enabled) { show.animations.areTransformAnimationsEnabled = enabled; },
         [this] {
           if (clockFails) throw MediaHostClockError();
           return MediaTimestamp(1'000'000'000);
         },
         [this](JournalLevel level, std::string text) {
           lines.emplace_back(level, std::move(text));
         }}};
  }

  ShowInput camera = input("Camera 1"), image = input("Slide"),
            uvc = input("Webcam", UVCInputSettings{}), composite = input("Split"),
            microphone = input("Microphone", AudioDeviceInputSettings{});
  Show show;
  CompositeRenderConfigurationStore store{Show{}};
  int commits = 0;
  bool refuseCommits = false;
  bool clockFails = false;
  std::vector<std::pair<JournalLevel, std::string>> lines;
};

TEST_F(SourceStateTest, RecallingAPresetWithAndWithoutAGlide) {
  store.update(show);
  const Uuid wide = show.framingPresets[1].id;
  actions().recallFramingPreset(camera.id, std::nullopt, wide, 1500);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, "Camera 1: framing preset 2 'Wide', over 1.5 s");
  EXPECT_EQ(show.inputs[0].transform, show.framingPresets[1].framing);
  // Already applied: nothing to commit, the line all the same.
  actions().recallFramingPreset(camera.id, std::nullopt, wide, 0);
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(lines.back().second, "Camera 1: framing preset 2 'Wide'");
  clockFails = true;
  actions().recallFramingPreset(image.id, std::nullopt, wide, 800);
  EXPECT_EQ(lines.back().second, "Slide: framing preset 2 'Wide'");
}

TEST_F(SourceStateTest, RecallingOntoALayerNamesTheLayerTarget) {
  store.update(show);
  const Uuid layer = show.inputs[3].source.as<CompositeInputSettings>()->layers[0].id;
  actions().recallFramingPreset(composite.id, layer, show.framingPresets[0].id, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, "Split \u00b7 Camera 1: framing preset 1 'Close'");
}

TEST_F(SourceStateTest, ARefusedCommitCancelsTheGlide) {
  store.update(show);
  refuseCommits = true;
  actions().recallFramingPreset(camera.id, std::nullopt, show.framingPresets[1].id, 1500);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(store.configuration().glides.empty());
}

TEST_F(SourceStateTest, NoiseReductionRefusals) {
  const struct {
    Uuid id;
    std::string text;
  } cases[] = {
      {AutomationAction::programTargetID(),
       "Not switched on: Program has no noise reduction of its own; it is set on each camera."},
      {image.id,
       "Not switched on: Slide is not a live or media input, so it has no noise reduction."},
  };
  for (const auto& c : cases) {
    lines.clear();
    actions().setVideoEffectOn(c.id, InputVideoEffects::Kind::noiseReduction, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::pair{JournalLevel::notice, c.text}));
  }
  lines.clear();
  actions().setVideoEffectOn(image.id, InputVideoEffects::Kind::noiseReduction, false);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(commits, 0);  // already off

  // Our own filter runs on every computer, so a live input takes it.
  actions().setVideoEffectOn(uvc.id, InputVideoEffects::Kind::noiseReduction, true);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(commits, 1);
}

TEST_F(SourceStateTest, EffectsAnimationsAndLayers) {
  actions().setVideoEffectOn(image.id, InputVideoEffects::Kind::blur, true);
  EXPECT_TRUE(show.inputs[1].videoEffects->blur.isOn);
  actions().setVideoEffectOn(AutomationAction::programTargetID(), InputVideoEffects::Kind::vignette,
                             true);
  EXPECT_TRUE(show.program.videoEffects->vignette.isOn);
  actions().setVideoEffectOn(microphone.id, InputVideoEffects::Kind::blur, true);
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(lines.empty());

  actions().setInputTransformAnimationEnabled(camera.id, true);
  EXPECT_EQ(lines.back().second, "Camera 1: zoom/position animation on");
  actions().setInputTransformAnimationEnabled(image.id, true);  // has no animation
  EXPECT_EQ(lines.size(), 1u);

  const Uuid layer = show.inputs[3].source.as<CompositeInputSettings>()->layers[0].id;
  actions().setCompositeLayerVisible(composite.id, layer, false);
  EXPECT_FALSE(show.inputs[3].source.as<CompositeInputSettings>()->layers[0].isVisible);

  actions().setTransformAnimationsEnabled(true);  // already
  EXPECT_EQ(lines.size(), 1u);
  actions().setTransformAnimationsEnabled(false);
  EXPECT_EQ(lines.back().second, "Zoom/position animation disabled show-wide");
}

}  // namespace
}  // namespace vorlantic::show_actions_test

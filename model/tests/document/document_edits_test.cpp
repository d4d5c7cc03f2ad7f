#include <gtest/gtest.h>

#include "model/document/show_document.h"
#include "model/input/input_kind_change.h"
#include "model/tests/document_test_support.h"

namespace vorlantic {
namespace {

using documenttesting::Harness;

ShowInput inputNamed(std::string name) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = AudioDeviceInputSettings{};
  return input;
}

VST3EffectSlot slotWith(const Uuid& id) {
  VST3EffectSlot slot;
  slot.id = id;
  slot.plugin = {"com.example.eq", "0123456789ABCDEF0123456789ABCDEF", "EQ", "Example", "1",
                 std::nullopt};
  slot.componentState = Data{1};
  slot.controllerState = Data{2};
  return slot;
}

struct DocumentEdits : ::testing::Test {
  Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  ShowInput a = inputNamed("A");
  ShowInput b = inputNamed("B");
  ShowInput c = inputNamed("C");

  void SetUp() override {
    Show show = document->show();
    show.inputs = {a, b, c};
    document->setShow(show);
  }
  std::vector<std::string> order() const {
    std::vector<std::string> names;
    for (const ShowInput& input : document->show().inputs) names.push_back(input.name);
    return names;
  }
  // Marks since the last call.
  std::int64_t marks() {
    const std::int64_t count = document->changeCount() - seen_;
    seen_ = document->changeCount();
    return count;
  }

 private:
  std::int64_t seen_ = 0;
};

TEST_F(DocumentEdits, AssigningTheShowPublishesButDoesNotMark) {
  Show show = document->show();
  show.notes = "set directly";
  document->setShow(show);
  EXPECT_EQ(marks(), 0);
  EXPECT_FALSE(document->hasAutosaveTimer());
}

TEST_F(DocumentEdits, AddingAndMovingInputs) {
  document->addInput(a);
  EXPECT_EQ(marks(), 0);
  EXPECT_EQ(order().size(), 3u);
  document->addInput(inputNamed("D"));
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(order().back(), "D");
  EXPECT_TRUE(document->hasAutosaveTimer());
  EXPECT_EQ(document->autosaveScheduler().changeToken, 1u);

  const Uuid d = document->show().inputs.back().id;
  const struct {
    Uuid id;
    Uuid destination;
    bool after;
    bool moved;
    std::vector<std::string> order;
  } cases[] = {
      {a.id, d, true, true, {"B", "C", "D", "A"}},      // after the last: at the end
      {a.id, b.id, false, true, {"A", "B", "C", "D"}},  // before
      {a.id, a.id, true, false, {"A", "B", "C", "D"}},  // relative to itself
      {a.id, Uuid::random(), true, false, {"A", "B", "C", "D"}},
      {Uuid::random(), a.id, true, false, {"A", "B", "C", "D"}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(document->moveInput(row.id, row.destination, row.after), row.moved);
    EXPECT_EQ(order(), row.order);
    EXPECT_EQ(marks(), row.moved ? 1 : 0);
  }
}

TEST_F(DocumentEdits, UpdatingAndRemovingInputs) {
  EXPECT_EQ(document->updateInput(b), b);
  EXPECT_EQ(marks(), 0);
  ShowInput renamed = b;
  renamed.name = "B2";
  EXPECT_EQ(document->updateInput(renamed), b);
  EXPECT_EQ(order(), (std::vector<std::string>{"A", "B2", "C"}));
  EXPECT_EQ(marks(), 1);
  EXPECT_FALSE(document->updateInput(inputNamed("Unknown")));
  EXPECT_EQ(marks(), 0);

  EXPECT_FALSE(document->removeInput(Uuid::random()));
  EXPECT_EQ(marks(), 0);
  EXPECT_TRUE(document->removeInput(a.id));
  EXPECT_EQ(order(), (std::vector<std::string>{"B2", "C"}));
  EXPECT_EQ(marks(), 1);
}

TEST_F(DocumentEdits, SwitcherSelections) {
  const struct {
    std::optional<Uuid> preview;
    std::optional<Uuid> program;
    std::int64_t marks;
  } cases[] = {
      {std::nullopt, std::nullopt, 0},  // as stored
      {a.id, b.id, 1},
      {a.id, b.id, 0},  // the same again
      {a.id, c.id, 1},  // only Program changes: both stored, one mark
      {a.id, std::nullopt, 1},
  };
  for (const auto& row : cases) {
    document->updateSwitcherSelections(row.preview, row.program);
    EXPECT_EQ(document->show().switcher.previewInputID, row.preview);
    EXPECT_EQ(document->show().switcher.programInputID, row.program);
    EXPECT_EQ(marks(), row.marks);
  }
}

TEST_F(DocumentEdits, AKindChangeAlwaysMarks) {
  const ShowInputTypeChange::PlanResult result =
      ShowInputTypeChange::plan(a.id, InputSourceSettings(UVCInputSettings{}), document->show());
  ASSERT_TRUE(std::holds_alternative<ShowInputTypeChange::Plan>(result));
  document->changeInputType(std::get<ShowInputTypeChange::Plan>(result));
  EXPECT_EQ(marks(), 1);
  EXPECT_TRUE(document->show().inputs[0].source.as<UVCInputSettings>());
}

TEST_F(DocumentEdits, EffectChainsOfMixesAndStrips) {
  const Uuid effect = Uuid::random();
  Show show = document->show();
  show.audio.mixEffectChains.erase(show.audio.mixEffectChains.begin() + 1);  // no busA entry
  show.audio.mixEffectChains[0].effectChain.effects.push_back(slotWith(effect));
  InputAudioSplit split;
  split.stripID = Uuid::random();
  split.firstStripID = Uuid::random();
  split.effectChain.effects.push_back(slotWith(Uuid::random()));
  show.inputs[1].audio.split = split;
  show.inputs[1].audio.effectChain.effects.push_back(slotWith(Uuid::random()));
  document->setShow(show);
  const ShowInput& withSplit = document->show().inputs[1];

  // Reading
  EXPECT_EQ(document->vst3EffectChain(VST3EffectChainTarget::mix(AudioMix::busA)), std::nullopt);
  EXPECT_EQ(document->vst3EffectChain(VST3EffectChainTarget::mix(AudioMix::master))->effects.size(),
            1u);
  EXPECT_EQ(document->vst3EffectChain(VST3EffectChainTarget::source(withSplit.id)),
            withSplit.audio.effectChain);
  EXPECT_EQ(document->vst3EffectChain(VST3EffectChainTarget::source(split.firstStripID)),
            withSplit.audio.effectChain);
  EXPECT_EQ(document->vst3EffectChain(VST3EffectChainTarget::source(split.stripID)),
            split.effectChain);
  EXPECT_EQ(document->vst3EffectChain(VST3EffectChainTarget::source(Uuid::random())), std::nullopt);
  EXPECT_EQ(marks(), 0);

  // Loading a preset
  const VST3PresetLibrary::Settings preset{Data{9, 9}, std::nullopt};
  document->setVST3EffectSettings(preset, "Warm", Uuid::random(),
                                  VST3EffectChainTarget::mix(AudioMix::master));
  EXPECT_EQ(marks(), 0);
  document->setVST3EffectSettings(preset, "Warm", effect,
                                  VST3EffectChainTarget::mix(AudioMix::busA));
  EXPECT_EQ(marks(), 0);
  document->setVST3EffectSettings(preset, "Warm", effect,
                                  VST3EffectChainTarget::mix(AudioMix::master));
  EXPECT_EQ(marks(), 1);
  const VST3EffectSlot& loaded = document->show().audio.mixEffectChains[0].effectChain.effects[0];
  EXPECT_EQ(loaded.componentState, (Data{9, 9}));
  EXPECT_EQ(loaded.controllerState, std::nullopt);
  EXPECT_EQ(loaded.presetName, "Warm");
  document->setVST3EffectSettings(preset, "Warm", effect,
                                  VST3EffectChainTarget::mix(AudioMix::master));
  EXPECT_EQ(marks(), 0);

  // Naming a preset, also through a split's first strip id
  const Uuid ownEffect = withSplit.audio.effectChain.effects[0].id;
  document->setVST3EffectPresetName("Vocal", ownEffect,
                                    VST3EffectChainTarget::source(split.firstStripID));
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->show().inputs[1].audio.effectChain.effects[0].presetName, "Vocal");
  document->setVST3EffectPresetName("Vocal", Uuid::random(),
                                    VST3EffectChainTarget::source(withSplit.id));
  EXPECT_EQ(marks(), 0);
  document->setVST3EffectPresetName(std::nullopt, split.effectChain.effects[0].id,
                                    VST3EffectChainTarget::source(split.stripID));
  EXPECT_EQ(marks(), 0);  // it had none
}

TEST_F(DocumentEdits, BuiltInEffects) {
  AudioBuiltInEffects effects = AudioBuiltInEffects::neutral();
  effects.compressor.isOn = true;
  effects.compressor.ratio = 50;
  effects.eq.bands.resize(3);
  document->setBuiltInEffects(effects, VST3EffectChainTarget::source(a.id));
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->show().inputs[0].audio.builtInEffects.compressor.ratio, 20);
  EXPECT_EQ(document->show().inputs[0].audio.builtInEffects.eq.bands.size(), 5u);
  document->setBuiltInEffects(effects, VST3EffectChainTarget::source(a.id));
  EXPECT_EQ(marks(), 0);
  document->setBuiltInEffects(effects, VST3EffectChainTarget::source(Uuid::random()));
  EXPECT_EQ(marks(), 0);

  Show show = document->show();
  std::erase_if(show.audio.mixEffectChains,
                [](const AudioMixEffectChain& entry) { return entry.mix == AudioMix::busB; });
  InputAudioSplit split;
  split.stripID = Uuid::random();
  split.firstStripID = Uuid::random();
  show.inputs[1].audio.split = split;
  document->setShow(show);
  document->setBuiltInEffects(effects, VST3EffectChainTarget::mix(AudioMix::busB));
  EXPECT_EQ(marks(), 0);
  EXPECT_EQ(document->show().builtInEffects(VST3EffectChainTarget::mix(AudioMix::busB)),
            std::nullopt);
  document->setBuiltInEffects(effects, VST3EffectChainTarget::source(split.firstStripID));
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->show().inputs[1].audio.builtInEffects, effects.clamped());
  EXPECT_EQ(document->show().inputs[1].audio.split->builtInEffects, split.builtInEffects);
  document->setBuiltInEffects(effects, VST3EffectChainTarget::source(split.stripID));
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->show().builtInEffects(VST3EffectChainTarget::source(split.stripID)),
            effects.clamped());  // read even while the split is off
}

TEST_F(DocumentEdits, CapturedPluginStates) {
  const Uuid own = Uuid::random();
  const Uuid second = Uuid::random();
  const Uuid mixEffect = Uuid::random();
  Show show = document->show();
  InputAudioSplit split;
  split.stripID = Uuid::random();
  split.firstStripID = Uuid::random();
  split.effectChain.effects.push_back(slotWith(second));
  show.inputs[0].audio.split = split;
  show.inputs[0].audio.effectChain.effects.push_back(slotWith(own));
  show.audio.mixEffectChains[2].effectChain.effects.push_back(slotWith(mixEffect));
  document->setShow(show);
  const AudioMix mix = show.audio.mixEffectChains[2].mix;

  LiveAudioVST3StateCapture same;
  same.sourceStates[a.id][own] = {Data{1}, Data{2}};
  same.mixStates[mix][mixEffect] = {Data{1}, Data{2}};
  EXPECT_EQ(document->applyVST3StateCapture(same, true), 0);
  EXPECT_EQ(marks(), 0);

  LiveAudioVST3StateCapture changed;
  changed.sourceStates[a.id][own] = {Data{3}, std::nullopt};  // clears the controller state
  changed.sourceStates[split.stripID][second] = {Data{4}, Data{2}};
  changed.sourceStates[split.firstStripID][own] = {Data{8}, Data{8}};  // not an engine strip id
  changed.mixStates[mix][mixEffect] = {Data{5}, Data{2}};
  changed.mixStates[mix][Uuid::random()] = {Data{6}, Data{6}};
  EXPECT_EQ(document->applyVST3StateCapture(changed, false), 3);
  EXPECT_EQ(marks(), 0);
  const ShowInput& input = document->show().inputs[0];
  EXPECT_EQ(input.audio.effectChain.effects[0].componentState, (Data{3}));
  EXPECT_EQ(input.audio.effectChain.effects[0].controllerState, std::nullopt);
  EXPECT_EQ(input.audio.split->effectChain.effects[0].componentState, (Data{4}));
  EXPECT_EQ(document->show().audio.mixEffectChains[2].effectChain.effects[0].componentState,
            (Data{5}));

  changed.sourceStates[a.id][own] = {Data{7}, std::nullopt};
  EXPECT_EQ(document->applyVST3StateCapture(changed, true), 1);
  EXPECT_EQ(marks(), 1);
}

TEST_F(DocumentEdits, RecoveryAndRelinking) {
  Show relinked = document->show();
  document->applyRelinkedShow(relinked);
  EXPECT_EQ(marks(), 0);
  relinked.inputs.pop_back();
  document->applyRelinkedShow(relinked);
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->show(), relinked);

  Show recovered = Show::new_(Uuid::random());
  recovered.name = "Recovered";
  document->replaceShowForRecovery(recovered, {"A repair."});
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->show(), recovered);
  ASSERT_TRUE(document->openReport());
  EXPECT_EQ(document->openReport()->changes, std::vector<std::string>{"A repair."});
  EXPECT_FALSE(document->fileURL());
}

TEST_F(DocumentEdits, BindingsMarkEveryWriteAndFollowTheShow) {
  ShowBinding<std::string> notes =
      document->binding<std::string>([](Show& show) -> std::string& { return show.notes; });
  ShowBinding<ShowWorkspaceSettings> workspace = document->binding<ShowWorkspaceSettings>(
      [](Show& show) -> ShowWorkspaceSettings& { return show.workspace; });
  ShowBinding<double> width = document->binding<double>(
      [](Show& show) -> double& { return show.workspace.audioMixerWidthFraction; });

  notes.set("Hello");
  EXPECT_EQ(document->show().notes, "Hello");
  EXPECT_EQ(marks(), 1);
  harness.time.now += 2;
  notes.set("Hello");  // equal: still marks and restarts the quiet period
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(document->autosaveScheduler().lastChange, harness.time.now);

  width.set(0.4);
  EXPECT_EQ(workspace.get().audioMixerWidthFraction, 0.4);
  ShowWorkspaceSettings settings = workspace.get();
  settings.audioMixerWidthFraction = 0.3;
  workspace.set(settings);
  EXPECT_EQ(width.get(), 0.3);

  Show replaced = Show::new_(Uuid::random());
  replaced.notes = "Replaced";
  document->setShow(replaced);
  EXPECT_EQ(notes.get(), "Replaced");
  notes.set("Again");
  EXPECT_EQ(document->show().notes, "Again");
  EXPECT_EQ(document->show().id, replaced.id);
}

}  // namespace
}  // namespace vorlantic

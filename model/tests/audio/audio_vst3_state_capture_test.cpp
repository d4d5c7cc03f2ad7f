#include "model/audio/live_audio_vst3_state_capture.h"

#include <gtest/gtest.h>

#include "model/show/show.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace audio_vst3_state_capture_test {
namespace {

using testsupport::id;

VST3EffectSlot slot(int n, std::optional<Data> component, std::optional<Data> controller) {
  VST3EffectSlot s;
  s.id = id(n);
  s.plugin.name = "Effect " + std::to_string(n);
  s.isBypassed = n % 2 == 0;
  s.presetName = "Preset " + std::to_string(n);
  s.componentState = std::move(component);
  s.controllerState = std::move(controller);
  return s;
}

// One input with a switched-off split, a second input, and effects on Bus B.
Show showWithChains() {
  Show show = Show::new_(id(900));
  ShowInput mic;
  mic.id = id(1);
  mic.name = "Mic";
  mic.audio.effectChain.effects = {slot(10, Data{1}, Data{2}), slot(11, Data{3}, std::nullopt)};
  mic.audio.split = InputAudioSplit{};
  mic.audio.split->isEnabled = false;
  mic.audio.split->stripID = id(2);
  mic.audio.split->firstStripID = id(3);
  mic.audio.split->effectChain.effects = {slot(20, std::nullopt, std::nullopt)};
  ShowInput guest;
  guest.id = id(4);
  guest.name = "Guest";
  guest.audio.effectChain.effects = {slot(30, Data{5}, Data{6})};
  show.inputs = {mic, guest};
  for (AudioMixEffectChain& entry : show.audio.mixEffectChains)
    if (entry.mix == AudioMix::busB) entry.effectChain.effects = {slot(40, Data{7}, Data{8})};
  return show;
}

TEST(LiveAudioVST3StateCapture, ApplyingWritesBothStatesOfCapturedSlotsOnly) {
  const Show show = showWithChains();
  LiveAudioVST3StateCapture capture;
  capture.sourceStates[id(1)][id(10)] = {Data{9}, std::nullopt};  // clears the controller data
  capture.sourceStates[id(2)][id(20)] = {Data{10}, Data{11}};     // the split, though it is off
  capture.sourceStates[id(3)][id(10)] = {Data{12}, Data{12}};     // the first strip's own id: none
  capture.sourceStates[id(4)] = {};                               // a strip that yielded nothing
  capture.sourceStates[id(99)][id(30)] = {Data{13}, Data{13}};    // a strip the show lost
  capture.mixStates[AudioMix::busB][id(40)] = {std::nullopt, Data{14}};
  capture.mixStates[AudioMix::busC][id(40)] = {Data{15}, Data{15}};  // wrong mix

  const Show applied = capture.applying(show);
  Show expected = show;
  expected.inputs[0].audio.effectChain.effects[0].componentState = Data{9};
  expected.inputs[0].audio.effectChain.effects[0].controllerState = std::nullopt;
  expected.inputs[0].audio.split->effectChain.effects[0].componentState = Data{10};
  expected.inputs[0].audio.split->effectChain.effects[0].controllerState = Data{11};
  for (AudioMixEffectChain& entry : expected.audio.mixEffectChains)
    if (entry.mix == AudioMix::busB) {
      entry.effectChain.effects[0].componentState = std::nullopt;
      entry.effectChain.effects[0].controllerState = Data{14};
    }
  EXPECT_EQ(applied, expected);
  EXPECT_EQ(showWithChains(), show);  // the given show is untouched

  Show written = show;
  EXPECT_EQ(capture.write(written), 3);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(capture.write(written), 0);
  EXPECT_EQ(LiveAudioVST3StateCapture{}.applying(show), show);
}

TEST(LiveAudioVST3StateCapture, ExcludingAndLookingUp) {
  LiveAudioVST3StateCapture capture;
  capture.sourceStates[id(1)] = {{id(10), {Data{1}, Data{2}}}, {id(11), {Data{3}, {}}}};
  capture.sourceStates[id(2)] = {{id(20), {Data{4}, {}}}};
  capture.mixStates[AudioMix::master] = {{id(40), {{}, Data{5}}}};
  capture.issues = {{VST3EffectChainTarget::source(id(1)), id(11),
                     VST3EffectRuntimeIssueStage::stateCapture, "No state."}};

  EXPECT_EQ(capture.excluding({}), capture);
  const auto without = capture.excluding({id(10), id(20), id(40)});
  EXPECT_EQ(without.sourceStates.size(), 2u);
  EXPECT_EQ(without.sourceStates.at(id(1)).size(), 1u);
  EXPECT_TRUE(without.sourceStates.at(id(2)).empty());
  EXPECT_TRUE(without.mixStates.at(AudioMix::master).empty());
  EXPECT_EQ(without.issues, capture.issues);

  const auto source = VST3EffectChainTarget::source;
  const auto mix = VST3EffectChainTarget::mix;
  struct Case {
    int effect;
    VST3EffectChainTarget in;
    std::optional<VST3EffectStateSnapshot> state;
  };
  const Case cases[] = {
      {10, source(id(1)), VST3EffectStateSnapshot{Data{1}, Data{2}}},
      {20, source(id(2)), VST3EffectStateSnapshot{Data{4}, {}}},
      {10, source(id(2)), std::nullopt},  // another strip's effect
      {10, source(id(7)), std::nullopt},  // no such strip
      {40, mix(AudioMix::master), VST3EffectStateSnapshot{{}, Data{5}}},
      {40, mix(AudioMix::busA), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(capture.state(id(c.effect), c.in), c.state) << c.effect;
}

TEST(VST3CaptureCoordinator, ActionsInTheirOrder) {
  using A = VST3CaptureAction;
  using R = VST3CaptureReason;
  struct Case {
    R reason;
    std::int64_t editors;
    bool inFlight;
    A action;
  };
  const Case cases[] = {
      {R::save, 0, true, A::enqueue},
      {R::editorClosed, 2, true, A::enqueue},
      {R::editorClosed, 0, false, A::capture},
      {R::editorClosed, 1, false, A::skip},
      {R::save, 0, false, A::capture},
      {R::graphRebuild, 0, false, A::capture},
      {R::save, 1, false, A::captureWithEditorsClosed},
      {R::graphRebuild, 3, false, A::captureWithEditorsClosed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VST3CaptureCoordinator::action(c.reason, c.editors, c.inFlight), c.action)
        << toString(c.reason) << " " << c.editors << " " << c.inFlight;
}

}  // namespace
}  // namespace audio_vst3_state_capture_test
}  // namespace vorlantic

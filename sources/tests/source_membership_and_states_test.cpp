#include <gtest/gtest.h>

#include "model/switcher/switcher_runtime_state.h"
#include "sources/framework/operator_source_lifecycle_state.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/overlay_capture_demand.h"
#include "sources/framework/program_source_membership_resolver.h"

namespace vorlantic::source_membership_and_states_test {
namespace {

using State = OperatorSourceLifecycleState;
using Demand = OverlaySourceCaptureDemand;

ShowInput input(InputSourceSettings source) {
  ShowInput result;
  result.id = Uuid::random();
  result.name = "In";
  result.source = std::move(source);
  return result;
}

ShowInput composite(const std::vector<std::pair<Uuid, bool>>& layers) {
  CompositeInputSettings settings;
  for (const auto& [id, visible] : layers) {
    CompositeLayer layer;
    layer.inputID = id;
    layer.isVisible = visible;
    settings.layers.push_back(layer);
  }
  return input(settings);
}

TEST(OperatorSourceLifecycleState, EqualityAndTexts) {
  EXPECT_EQ(State::offline("a"), State::offline("a"));
  EXPECT_NE(State::offline("a"), State::offline("b"));
  EXPECT_NE(State::offline("a"), State::awaitingOperator("a"));
  const std::pair<State, std::string> texts[] = {
      {State::preparing("Opening"), "Opening"},
      {State::offline("No camera"), "No camera"},
      {State::awaitingOperator("Allow"), "Allow"},
      {State::stopped(), "Stopped"},
      {State::starting(), "Starting"},
      {State::running(), "Live"},
      {State::reconnecting(), "Reconnecting"},
      {State::waitingForSender(), "Waiting for a sender"},
      {State::stopping(), "Stopping"}};
  for (const auto& [state, text] : texts) EXPECT_EQ(state.detailText(), text);
  EXPECT_EQ(State::awaitingOperator("x").journalWord(), "Ready");
  EXPECT_EQ(State::preparing("x").journalWord(), "Starting");
  EXPECT_TRUE(State::preparing("x").isActive());
  EXPECT_FALSE(State::stopping().isActive());
  EXPECT_FALSE(State::stopping().isStartable());
  EXPECT_TRUE(State::awaitingOperator("x").isStartable());
}

TEST(OperatorSourceLifecycleState, DisplayedLifecycleOfInternetInputs) {
  NetworkInputSettings network;
  network.direction = NetworkInputDirection::internet;
  const ShowInput bare = input(network);
  network.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, std::nullopt};
  const ShowInput helsinki = input(network);
  network.direction = NetworkInputDirection::listen;
  const ShowInput listening = input(network);
  EXPECT_EQ(displayedLifecycle(bare, State::stopped()),
            State::awaitingOperator("Press Start to start a server in its region."));
  EXPECT_EQ(displayedLifecycle(helsinki, State::stopped()),
            State::awaitingOperator("Press Start to start a server in Helsinki."));
  EXPECT_EQ(displayedLifecycle(bare, State::running()), State::running());
  EXPECT_EQ(displayedLifecycle(listening, State::stopped()), State::stopped());
}

TEST(OperatorSourceSession, DefaultsDoNothing) {
  OperatorSourceSession session;
  InputSynchronizationDelay delay;
  session.updateSynchronizationDelay(delay);
  session.setCaptureDemand(Demand::idle);
  EXPECT_EQ(session.signalLossReason(), std::nullopt);
  EXPECT_EQ(session.connectionDetail(), std::nullopt);
}

TEST(ProgramSourceMembershipResolver, FollowsCompositesOnce) {
  const ShowInput cameraB = input(UVCInputSettings{});
  const ShowInput mediaD = input(MediaFileInputSettings{});
  const ShowInput c = composite({{mediaD.id, true}});
  const ShowInput a = composite({{cameraB.id, false}, {c.id, true}});
  ShowInput self = composite({});
  CompositeInputSettings selfSettings;
  CompositeLayer own, other;
  own.inputID = self.id;
  other.inputID = cameraB.id;
  selfSettings.layers = {own, other};
  self.source = selfSettings;
  ShowInput x = composite({}), y = composite({});
  CompositeInputSettings xs, ys;
  CompositeLayer toY, toX, toM;
  toY.inputID = y.id;
  toX.inputID = x.id;
  toM.inputID = mediaD.id;
  xs.layers = {toY, toM};
  ys.layers = {toX, toM, toM};
  x.source = xs;
  y.source = ys;
  const ProgramSourceMembershipResolver resolver({cameraB, mediaD, c, a, self, x, y});
  struct Case {
    std::vector<Uuid> roots;
    std::set<Uuid> members;
  };
  const Case cases[] = {
      {{cameraB.id}, {cameraB.id}},
      {{Uuid::random()}, {}},
      {{a.id}, {cameraB.id, mediaD.id}},
      {{self.id}, {cameraB.id}},
      {{x.id}, {mediaD.id}},
      {{a.id, c.id, a.id}, {cameraB.id, mediaD.id}},
  };
  for (const Case& cs : cases) EXPECT_EQ(resolver.members(cs.roots), cs.members);
}

TEST(OverlayCaptureDemandResolver, ProgramSetIsProgramAndTransitionTarget) {
  SwitcherRuntimeState state;
  EXPECT_TRUE(OverlayCaptureDemandResolver::programInputIDs(state).empty());
  const Uuid program = Uuid::random(), target = Uuid::random();
  state.programInputID = program;
  SwitcherTransition fade;
  fade.targetInputID = target;
  state.transition = fade;
  EXPECT_EQ(OverlayCaptureDemandResolver::programInputIDs(state),
            (std::set<Uuid>{program, target}));
}

TEST(OverlayCaptureDemandResolver, Table) {
  ShowInput onProgram = input(WebInputSettings{});
  onProgram.isCardCollapsed = true;
  ShowInput onAir = input(LocalHTMLOverlaySettings{});
  onAir.isCardCollapsed = true;
  onAir.overlayPlacement = InputOverlayPlacement{};
  onAir.overlayPlacement->isOnAir = true;
  ShowInput fading = input(LocalHTMLOverlaySettings{});
  fading.isCardCollapsed = true;
  ShowInput inPreviewComposite = input(LocalHTMLOverlaySettings{});
  inPreviewComposite.isCardCollapsed = true;
  ShowInput hiddenLayer = input(LocalHTMLOverlaySettings{});
  hiddenLayer.isCardCollapsed = true;
  ShowInput nested = input(LocalHTMLOverlaySettings{});
  nested.isCardCollapsed = true;
  ShowInput plain = input(LocalHTMLOverlaySettings{});
  ShowInput collapsed = input(WebInputSettings{});
  collapsed.isCardCollapsed = true;
  ShowInput multiview = input(WebInputSettings{});
  multiview.isCardCollapsed = true;
  ShowInput preview = composite({{inPreviewComposite.id, true}, {hiddenLayer.id, false}});
  preview.isCardCollapsed = true;
  ShowInput inner = composite({{nested.id, true}});
  inner.isCardCollapsed = true;
  ShowInput programComposite = composite({{inner.id, true}});
  const ShowInput cameraInput = input(UVCInputSettings{});
  const std::vector<ShowInput> inputs{
      onProgram, onAir,   fading, inPreviewComposite, hiddenLayer, nested, plain, collapsed,
      multiview, preview, inner,  programComposite,   cameraInput};
  const auto demands = OverlayCaptureDemandResolver::demands(
      inputs, preview.id, {onProgram.id, programComposite.id}, {fading.id}, {multiview.id});
  const std::map<Uuid, Demand> expected{
      {onProgram.id, Demand::full},   {onAir.id, Demand::full},
      {fading.id, Demand::full},      {inPreviewComposite.id, Demand::full},
      {hiddenLayer.id, Demand::idle}, {nested.id, Demand::idle},
      {plain.id, Demand::card},       {collapsed.id, Demand::idle},
      {multiview.id, Demand::full}};
  EXPECT_EQ(demands, expected);
}

TEST(OverlayCaptureDemandKey, SummarisesAnInput) {
  ShowInput hidden = input(UVCInputSettings{});
  ShowInput c = composite({{hidden.id, false}, {Uuid::random(), true}});
  c.isCardCollapsed = true;
  const auto key = OverlayCaptureDemandKey::of(c);
  EXPECT_TRUE(key.isCardCollapsed);
  EXPECT_FALSE(key.isOverlayOnAir);
  ASSERT_EQ(key.compositeLayerIDs.size(), 1u);
  EXPECT_TRUE(OverlayCaptureDemandKey::of(hidden).compositeLayerIDs.empty());
}

}  // namespace
}  // namespace vorlantic::source_membership_and_states_test

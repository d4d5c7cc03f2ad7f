#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/automation/automation_action_dispatcher.h"
#include "control/automation/automation_engine.h"
#include "control/automation/automation_event_bus.h"
#include "control/automation/automation_task_delay_scheduler.h"
#include "control/automation/show_automation_verbs.h"
#include "model/document/show_document.h"
#include "model/show/show.h"
#include "model/tests/document_test_support.h"
#include "video/switcher_controller.h"

namespace vorlantic {
namespace {

// A show of two inputs over a switcher without a renderer, a bus and a dispatcher.
struct CutFixture {
  documenttesting::Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  std::shared_ptr<SwitcherController> switcher;
  std::shared_ptr<AutomationEventBus> bus = std::make_shared<AutomationEventBus>();
  std::shared_ptr<AutomationActionDispatcher> dispatcher =
      std::make_shared<AutomationActionDispatcher>();
  Uuid a = Uuid::random(), b = Uuid::random();

  CutFixture() {
    Show show = document->show();
    for (const Uuid& id : {a, b}) {
      ShowInput input;
      input.id = id;
      input.name = "Input";
      show.inputs.push_back(input);
    }
    show.switcher.programInputID = a;
    document->setShow(show);
    switcher = SwitcherController::make(
        show.switcher, [](auto, auto) { return std::shared_ptr<ProgramCadenceEngine>(); });
    switcher->document = document;
    switcher->automationEventPublisher = [this](AutomationTrigger trigger, const Uuid& id) {
      bus->publish(trigger, id);
    };
    dispatcher->eventBus = bus;
    ShowAutomationVerbs::Controllers controllers;
    controllers.show = [this]() -> const Show& { return document->show(); };
    controllers.switcher = switcher;
    dispatcher->install(ShowAutomationVerbs::make(std::move(controllers)));
  }
  ~CutFixture() { switcher->stop(); }
  const Uuid& offProgram() const { return switcher->currentState().programInputID == a ? b : a; }
};

// One cut through the dispatcher: the announcement, the verbs and two commands.
void BM_CutThroughTheDispatcher(benchmark::State& state) {
  CutFixture fixture;
  AutomationAction action;
  action.kind = AutomationActionKind::Cut{};
  for (auto _ : state) {
    action.targetInputID = fixture.offProgram();
    fixture.dispatcher->perform(action, std::nullopt, AutomationChain::operatorOrigin, false);
  }
}
BENCHMARK(BM_CutThroughTheDispatcher);

// The same two switcher commands sent directly, for the ratio: at most 1.2 times.
void BM_CutSentDirectly(benchmark::State& state) {
  CutFixture fixture;
  for (auto _ : state) {
    fixture.switcher->send(SwitcherCommand::SelectPreview{fixture.offProgram()},
                           SwitcherCommandOrigin::automation);
    fixture.switcher->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::automation);
  }
}
BENCHMARK(BM_CutSentDirectly);

// An event reaching an engine of 1,000 rules over 100 inputs, one of which matches:
// at most 1% of a 20 ms frame (200 µs).
void BM_EventThroughAThousandRules(benchmark::State& state) {
  auto bus = std::make_shared<AutomationEventBus>();
  auto dispatcher = std::make_shared<AutomationActionDispatcher>();
  AutomationActionVerbs verbs;
  verbs.inputExists = [](const Uuid&) { return true; };
  verbs.setMuted = [](const Uuid&, bool) {};
  dispatcher->install(verbs);
  dispatcher->eventBus = bus;
  auto engine = std::make_shared<AutomationEngine>(std::make_shared<AutomationTaskDelayScheduler>(),
                                                   dispatcher);
  engine->subscribeTo(*bus);
  std::vector<Uuid> inputs(100);
  for (auto& input : inputs) input = Uuid::random();
  std::vector<AutomationRuleBinding> bindings;
  for (int n = 0; n < 1000; ++n) {
    SourceAutomation rule;
    rule.id = Uuid::random();
    rule.name = "Rule " + std::to_string(n);
    // Only the first rule of the first input answers overlayIn.
    rule.trigger = n == 0 ? AutomationTrigger::overlayIn : AutomationTrigger::leftProgram;
    AutomationAction mute;
    mute.kind = AutomationActionKind::Mute{};
    rule.actions = {mute};
    bindings.push_back({inputs[static_cast<std::size_t>(n / 10)], rule});
  }
  engine->update(std::move(bindings));
  for (auto _ : state) bus->publish(AutomationTrigger::overlayIn, inputs[0]);
}
BENCHMARK(BM_EventThroughAThousandRules)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic

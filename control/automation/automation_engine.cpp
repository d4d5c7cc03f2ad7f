#include "control/automation/automation_engine.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "control/automation/automation_action_dispatcher.h"
#include "model/automation/automation_action_context.h"
#include "model/input/show_input.h"
#include "platform/log.h"

namespace vorlantic {

AutomationEngine::AutomationEngine(std::shared_ptr<AutomationDelayScheduling> scheduler,
                                   std::weak_ptr<AutomationActionDispatching> dispatcher)
    : scheduler_(std::move(scheduler)), dispatcher_(std::move(dispatcher)) {}

void AutomationEngine::subscribeTo(AutomationEventBus& bus) {
  bus.subscribe([engine = weak_from_this()](const AutomationEvent& event) {
    if (const auto locked = engine.lock()) locked->handle(event);
  });
}

void AutomationEngine::handle(const AutomationEvent& event) {
  switch (event.trigger) {
    case AutomationTrigger::reachedProgram:
    case AutomationTrigger::leftProgram:
      ++generations_[AutomationOccurrence::onProgram(event.inputID)];
      break;
    case AutomationTrigger::overlayIn:
    case AutomationTrigger::overlayOut:
      ++generations_[AutomationOccurrence::overlayOnAir(event.inputID)];
      break;
    default:
      break;
  }
  // Over the rules as they were: a rule's actions may replace them before this walk ends.
  const auto bindings = bindings_;
  for (const auto& binding : *bindings)
    if (binding.inputID == event.inputID && binding.rule.trigger == event.trigger &&
        binding.rule.isEnabled)
      start(binding, event);
}

void AutomationEngine::start(const AutomationRuleBinding& binding, const AutomationEvent& event) {
  const Uuid& ruleID = binding.rule.id;
  if (event.chain.holds(ruleID)) {
    refuse(binding, AutomationRefusal::Reason::reenteredOwnChain());
    return;
  }
  if (event.chain.ruleIDs.size() > maximumChainDepth) {
    refuse(binding, AutomationRefusal::Reason::chainDepthExceeded(
                        static_cast<int>(event.chain.ruleIDs.size())));
    return;
  }
  AutomationChain chain = event.chain;
  chain.ruleIDs.push_back(ruleID);
  if (binding.rule.delayMilliseconds < 1) {
    fire(binding, chain);
    return;
  }
  if (const auto found = pending_.find(ruleID); found != pending_.end()) {
    const auto handle = found->second.handle;
    pending_.erase(found);
    if (handle) handle->cancel();
  }
  std::optional<AutomationOccurrence> occurrence;
  if (event.trigger == AutomationTrigger::reachedProgram)
    occurrence = AutomationOccurrence::onProgram(event.inputID);
  else if (event.trigger == AutomationTrigger::overlayIn)
    occurrence = AutomationOccurrence::overlayOnAir(event.inputID);
  std::optional<std::int64_t> generationNow;
  if (occurrence) generationNow = generation(*occurrence);
  pending_.insert_or_assign(ruleID,
                            PendingRule{binding, std::move(chain), occurrence, generationNow, {}});
  auto handle =
      scheduler_->schedule(binding.rule.delayMilliseconds, [engine = weak_from_this(), ruleID] {
        if (const auto locked = engine.lock()) locked->fireDelayedRule(ruleID);
      });
  // A scheduler that ran the work at once leaves nothing to keep.
  if (const auto found = pending_.find(ruleID); found != pending_.end())
    found->second.handle = std::move(handle);
  else if (handle)
    handle->cancel();
}

void AutomationEngine::fireDelayedRule(const Uuid& ruleID) {
  const auto found = pending_.find(ruleID);
  if (found == pending_.end()) return;
  PendingRule run = std::move(found->second);
  pending_.erase(found);
  if (!run.occurrence || generation(*run.occurrence) == run.generation)
    fire(run.binding, run.chain);
  else
    refuse(run.binding, AutomationRefusal::Reason::occurrenceEnded());
}

void AutomationEngine::fire(const AutomationRuleBinding& binding, const AutomationChain& chain) {
  const auto& actions = binding.rule.actions;
  const bool hasCompleteAction =
      std::any_of(actions.begin(), actions.end(), [](const AutomationAction& action) {
        return !action.awaitsVerb && (!action.awaitsSource || isShowWide(action.kind.verb()));
      });
  if (!hasCompleteAction) return;
  refusalsByRule_.erase(binding.rule.id);
  if (ruleDidFire) ruleDidFire(binding.inputID, binding.rule.id, binding.rule.name);
  for (const auto& action : actions)
    if (const auto dispatcher = dispatcher_.lock())
      dispatcher->perform(action, binding.inputID, chain, false);
}

void AutomationEngine::refuse(const AutomationRuleBinding& binding,
                              AutomationRefusal::Reason reason) {
  const std::string reasonText = reason.text();
  refusalsByRule_.insert_or_assign(
      binding.rule.id, AutomationRefusal{binding.rule.id, binding.inputID, std::move(reason),
                                         std::chrono::system_clock::now()});
  VorlanticLog::controls().default_("Automation rule {} did not run: {}", binding.rule.id.string(),
                                    reasonText);
}

std::int64_t AutomationEngine::generation(const AutomationOccurrence& occurrence) const {
  const auto found = generations_.find(occurrence);
  return found == generations_.end() ? 0 : found->second;
}

void AutomationEngine::update(const std::vector<ShowInput>& from) {
  std::vector<AutomationRuleBinding> bindings;
  for (const auto& input : from)
    for (const auto& rule : input.automations) bindings.push_back({input.id, rule});
  update(std::move(bindings));
}

void AutomationEngine::update(std::vector<AutomationRuleBinding> bindings) {
  bindings_ = std::make_shared<const std::vector<AutomationRuleBinding>>(std::move(bindings));
  std::unordered_set<Uuid> enabled;
  for (const auto& binding : *bindings_)
    if (binding.rule.isEnabled) enabled.insert(binding.rule.id);
  std::vector<std::shared_ptr<AutomationDelayHandle>> cancelled;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (enabled.contains(it->first)) {
      ++it;
      continue;
    }
    cancelled.push_back(it->second.handle);
    it = pending_.erase(it);
  }
  for (const auto& handle : cancelled)
    if (handle) handle->cancel();
}

void AutomationEngine::cancelPendingRules() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, run] : pending)
    if (run.handle) run.handle->cancel();
}

int AutomationEngine::ruleCountTargeting(const Uuid& inputID) const {
  int count = 0;
  for (const auto& binding : *bindings_) {
    if (binding.inputID == inputID) continue;
    const auto& actions = binding.rule.actions;
    if (std::any_of(actions.begin(), actions.end(), [&](const AutomationAction& action) {
          return action.targetInputID == inputID;
        }))
      ++count;
  }
  return count;
}

}  // namespace vorlantic

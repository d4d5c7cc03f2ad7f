#pragma once

// Runs the inputs' automation rules: each event from the bus starts the enabled rules of
// its input with its trigger, after their delay, refusing loops and late runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "control/automation/automation_event_bus.h"
#include "control/automation/automation_task_delay_scheduler.h"
#include "model/automation/source_automation.h"
#include "platform/uuid.h"

namespace vorlantic {

class AutomationActionDispatching;
struct ShowInput;

struct AutomationRuleBinding {
  Uuid inputID;
  SourceAutomation rule;
  bool operator==(const AutomationRuleBinding&) const = default;
};

class AutomationEngine : public std::enable_shared_from_this<AutomationEngine> {
 public:
  struct PendingRule {
    AutomationRuleBinding binding;
    AutomationChain chain;
    std::optional<AutomationOccurrence> occurrence;
    std::optional<std::int64_t> generation;
    std::shared_ptr<AutomationDelayHandle> handle;
  };

  // More rule IDs than this in an event's chain refuse the next rule.
  static constexpr std::size_t maximumChainDepth = 3;

  AutomationEngine(std::shared_ptr<AutomationDelayScheduling> scheduler,
                   std::weak_ptr<AutomationActionDispatching> dispatcher);

  // The input, the rule's ID and its name.
  std::function<void(const Uuid&, const Uuid&, const std::string&)> ruleDidFire;

  // Must be held by a shared_ptr: the bus holds it weakly.
  void subscribeTo(AutomationEventBus& bus);
  void handle(const AutomationEvent& event);
  void update(const std::vector<ShowInput>& from);
  void update(std::vector<AutomationRuleBinding> bindings);
  void cancelPendingRules();
  int ruleCountTargeting(const Uuid& inputID) const;

  const std::vector<AutomationRuleBinding>& bindings() const { return *bindings_; }
  const std::unordered_map<Uuid, PendingRule>& pending() const { return pending_; }
  const std::unordered_map<Uuid, AutomationRefusal>& refusalsByRule() const {
    return refusalsByRule_;
  }

 private:
  void start(const AutomationRuleBinding& binding, const AutomationEvent& event);
  void fire(const AutomationRuleBinding& binding, const AutomationChain& chain);
  void fireDelayedRule(const Uuid& ruleID);
  void refuse(const AutomationRuleBinding& binding, AutomationRefusal::Reason reason);
  std::int64_t generation(const AutomationOccurrence& occurrence) const;

  std::shared_ptr<AutomationDelayScheduling> scheduler_;
  std::weak_ptr<AutomationActionDispatching> dispatcher_;
  // Replaced, never changed in place, so that an event walks the rules it began with.
  std::shared_ptr<const std::vector<AutomationRuleBinding>> bindings_ =
      std::make_shared<const std::vector<AutomationRuleBinding>>();
  std::unordered_map<AutomationOccurrence, std::int64_t> generations_;
  std::unordered_map<Uuid, PendingRule> pending_;
  std::unordered_map<Uuid, AutomationRefusal> refusalsByRule_;
};

}  // namespace vorlantic

#include "control/automation/automation_event_bus.h"

#include <algorithm>
#include <string>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

bool AutomationChain::holds(const Uuid& ruleID) const {
  return std::find(ruleIDs.begin(), ruleIDs.end(), ruleID) != ruleIDs.end();
}

std::string AutomationRefusal::Reason::text() const {
  switch (case_) {
    case Case::chainDepthExceeded:
      return "chainDepthExceeded(depth: " + std::to_string(depth) + ")";
    case Case::reenteredOwnChain:
      return "reenteredOwnChain";
    case Case::occurrenceEnded:
      return "occurrenceEnded";
  }
  return "reenteredOwnChain";
}

std::size_t AutomationEventBus::ExpectationHash::operator()(
    const Expectation& expectation) const noexcept {
  const std::size_t trigger = std::hash<std::string_view>{}(toString(expectation.trigger));
  return trigger * 31 + std::hash<Uuid>{}(expectation.inputID);
}

void AutomationEventBus::publish(AutomationTrigger trigger, const Uuid& forInput) {
  AutomationEvent event{trigger, forInput, AutomationChain::operatorOrigin};
  if (const auto found = expectations_.find(Expectation{trigger, forInput});
      found != expectations_.end()) {
    event.chain = std::move(found->second);
    expectations_.erase(found);
  }
  // Over the table as it was: a handler's rules may subscribe while this event goes round.
  const auto subscribers = subscribers_;
  for (const auto& [key, handler] : *subscribers)
    if (handler) handler(event);
}

Uuid AutomationEventBus::subscribe(Handler handler) {
  const Uuid key = Uuid::random();
  auto next = std::make_shared<std::map<Uuid, Handler>>(*subscribers_);
  next->emplace(key, std::move(handler));
  subscribers_ = std::move(next);
  return key;
}

void AutomationEventBus::expect(AutomationTrigger trigger, const Uuid& forInput,
                                AutomationChain chain) {
  expectations_.insert_or_assign(Expectation{trigger, forInput}, std::move(chain));
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::AutomationOccurrence>::operator()(
    const vorlantic::AutomationOccurrence& occurrence) const noexcept {
  const std::size_t overlay =
      occurrence.case_ == vorlantic::AutomationOccurrence::Case::overlayOnAir ? 1 : 0;
  return overlay * 31 + std::hash<vorlantic::Uuid>{}(occurrence.inputID);
}

#include "model/automation/source_automation.h"

namespace vorlantic {

SourceAutomation Coding<SourceAutomation>::decode(const Decoder& d) {
  const auto c = d.keyed();
  SourceAutomation rule;
  rule.id = c.require<Uuid>("id");
  rule.name = c.require<std::string>("name");
  rule.isEnabled = c.require<bool>("isEnabled");
  rule.trigger = c.require<AutomationTrigger>("trigger");
  rule.delayMilliseconds = c.require<std::int64_t>("delayMilliseconds");
  rule.actions = c.require<std::vector<AutomationAction>>("actions");
  return rule;
}

void Coding<SourceAutomation>::encode(Encoder& e, const SourceAutomation& rule) {
  auto c = e.keyed();
  c.put("id", rule.id);
  c.put("name", rule.name);
  c.put("isEnabled", rule.isEnabled);
  c.put("trigger", rule.trigger);
  c.put("delayMilliseconds", rule.delayMilliseconds);
  c.put("actions", rule.actions);
}

}  // namespace vorlantic

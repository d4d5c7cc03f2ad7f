#include "model/automation/automation_action.h"

namespace vorlantic {

const Uuid& AutomationAction::programTargetID() {
  static const Uuid value(Uuid::Bytes{0x50, 0x52, 0x4F, 0x47, 0x52, 0x41, 0x4D, 0x00, 0x80, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  return value;
}

AutomationAction Coding<AutomationAction>::decode(const Decoder& d) {
  const auto c = d.keyed();
  AutomationAction action;
  action.id = c.require<Uuid>("id");
  action.targetInputID = c.optional<Uuid>("targetInputID");
  action.kind = c.require<AutomationActionKind>("kind");
  action.awaitsVerb = c.read("awaitsVerb", false);
  action.awaitsSource = c.read("awaitsSource", false);
  return action;
}

void Coding<AutomationAction>::encode(Encoder& e, const AutomationAction& action) {
  auto c = e.keyed();
  c.put("id", action.id);
  c.put("targetInputID", action.targetInputID);
  c.put("kind", action.kind);
  // A flag is written only while it is set.
  c.putUnless("awaitsVerb", action.awaitsVerb, false);
  c.putUnless("awaitsSource", action.awaitsSource, false);
}

}  // namespace vorlantic

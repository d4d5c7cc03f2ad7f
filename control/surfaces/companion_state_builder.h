#pragma once

// Every member of the control state, from the show, the key-light conditions and the
// facts only the running engine knows.

#include <vector>

#include "control/surfaces/companion_state.h"
#include "control/surfaces/control_conditions.h"
#include "control/surfaces/control_live_facts.h"

namespace vorlantic {

struct Show;

namespace CompanionStateBuilder {

// The full record, as "companionState" of protocol 1; CompanionState::spoken forms it
// for each client.
CompanionState state(const Show& show, const WebRemoteConditions& conditions,
                     const ControlLiveFacts& live);
std::vector<CompanionState::FramingPresetEntry> framingPresets(const Show& of);

}  // namespace CompanionStateBuilder

}  // namespace vorlantic

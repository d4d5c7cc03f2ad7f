#pragma once

// The plain HTTP form of the control protocol: read the state, run an action, press a
// mapping. One request, one answer.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "control/surfaces/companion_command_outcome.h"
#include "control/surfaces/control_protocol.h"
#include "control/wire/web_remote_connection.h"

namespace vorlantic::ControlHTTP {

// The JSON text of the current state in its protocol 2 form, or none when there is none.
using StateFunction = std::function<std::optional<std::string>()>;
using PerformFunction =
    std::function<CompanionCommandOutcome(const CompanionRequest&, const ControlProtocolClient&)>;

std::pair<std::string, WebRemoteWire::Bytes> answer(const ControlHTTPRequest& request,
                                                    const StateFunction& state,
                                                    const PerformFunction& perform);

ControlProtocolClient client(const std::map<std::string, std::string>& headers);
std::optional<std::string> bearerPassword(const std::map<std::string, std::string>& headers);
// In time that does not depend on where the passwords differ; an empty expected never matches.
bool passwordsMatch(std::string_view given, std::string_view expected);

}  // namespace vorlantic::ControlHTTP

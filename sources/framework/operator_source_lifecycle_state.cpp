#include "sources/framework/operator_source_lifecycle_state.h"

#include "model/input/show_input.h"

namespace vorlantic {

bool OperatorSourceLifecycleState::isActive() const {
  return is<Preparing>() || is<Starting>() || is<Running>() || is<Reconnecting>() ||
         is<WaitingForSender>();
}

bool OperatorSourceLifecycleState::isStartable() const {
  return is<Offline>() || is<AwaitingOperator>() || is<Stopped>();
}

std::string OperatorSourceLifecycleState::detailText() const {
  if (const auto* c = std::get_if<Preparing>(&value_)) return c->text;
  if (const auto* c = std::get_if<Offline>(&value_)) return c->text;
  if (const auto* c = std::get_if<AwaitingOperator>(&value_)) return c->text;
  return std::string(journalWord());
}

std::string_view OperatorSourceLifecycleState::journalWord() const {
  static constexpr std::string_view words[] = {
      "Starting", "Offline", "Ready",        "Stopped",
      "Starting", "Live",    "Reconnecting", "Waiting for a sender",
      "Stopping"};
  return words[value_.index()];
}

OperatorSourceLifecycleState displayedLifecycle(const ShowInput& input,
                                                const OperatorSourceLifecycleState& state) {
  if (!state.is<OperatorSourceLifecycleState::Stopped>()) return state;
  const auto* network = input.source.as<NetworkInputSettings>();
  if (!network || network->direction != NetworkInputDirection::internet) return state;
  std::string region = "its region";
  if (network->relay) region = std::string(displayName(network->relay->region));
  return OperatorSourceLifecycleState::awaitingOperator("Press Start to start a server in " +
                                                        region + ".");
}

}  // namespace vorlantic

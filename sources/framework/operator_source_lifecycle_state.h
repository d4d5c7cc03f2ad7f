#pragma once

// The state a source session reports and the runtime shows on the input's card.

#include <string>
#include <string_view>
#include <variant>

namespace vorlantic {

struct ShowInput;

class OperatorSourceLifecycleState {
 public:
  struct Preparing {
    std::string text;
    bool operator==(const Preparing&) const = default;
  };
  struct Offline {
    std::string text;
    bool operator==(const Offline&) const = default;
  };
  struct AwaitingOperator {
    std::string text;
    bool operator==(const AwaitingOperator&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Starting {
    bool operator==(const Starting&) const = default;
  };
  struct Running {
    bool operator==(const Running&) const = default;
  };
  struct Reconnecting {
    bool operator==(const Reconnecting&) const = default;
  };
  struct WaitingForSender {
    bool operator==(const WaitingForSender&) const = default;
  };
  struct Stopping {
    bool operator==(const Stopping&) const = default;
  };
  using Value = std::variant<Preparing, Offline, AwaitingOperator, Stopped, Starting, Running,
                             Reconnecting, WaitingForSender, Stopping>;

  OperatorSourceLifecycleState() : value_(Stopped{}) {}
  template <class Case>
  requires std::is_constructible_v<Value, Case> OperatorSourceLifecycleState(Case value)
      : value_(std::move(value)) {}  // NOLINT

  static OperatorSourceLifecycleState preparing(std::string text) {
    return Preparing{std::move(text)};
  }
  static OperatorSourceLifecycleState offline(std::string text) { return Offline{std::move(text)}; }
  static OperatorSourceLifecycleState awaitingOperator(std::string text) {
    return AwaitingOperator{std::move(text)};
  }
  static OperatorSourceLifecycleState stopped() { return Stopped{}; }
  static OperatorSourceLifecycleState starting() { return Starting{}; }
  static OperatorSourceLifecycleState running() { return Running{}; }
  static OperatorSourceLifecycleState reconnecting() { return Reconnecting{}; }
  static OperatorSourceLifecycleState waitingForSender() { return WaitingForSender{}; }
  static OperatorSourceLifecycleState stopping() { return Stopping{}; }

  const Value& value() const { return value_; }
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value_);
  }

  // preparing, starting, running, reconnecting, waitingForSender: a session exists.
  bool isActive() const;
  // offline, awaitingOperator, stopped: a new session may be started.
  bool isStartable() const;

  // The operator text: the payload of the three cases with text, else the state's word.
  std::string detailText() const;
  // The state's word in journal lines.
  std::string_view journalWord() const;

  bool operator==(const OperatorSourceLifecycleState&) const = default;

 private:
  Value value_;
};

// The state to show on an input's card: a stopped input received over the internet
// waits for the operator to start its server.
OperatorSourceLifecycleState displayedLifecycle(const ShowInput& input,
                                                const OperatorSourceLifecycleState& state);

}  // namespace vorlantic

#pragma once

// Automation events from the switcher, the sources and the show window, handed to the
// engine with the chain of rules that caused them.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/automation/automation_trigger.h"
#include "platform/uuid.h"

namespace vorlantic {

// The rules whose actions caused an event, the first one that fired first.
struct AutomationChain {
  std::vector<Uuid> ruleIDs;

  // No rules: whatever the operator starts, and every event nobody announced.
  static const AutomationChain operatorOrigin;

  bool holds(const Uuid& ruleID) const;
  bool operator==(const AutomationChain&) const = default;
};

inline const AutomationChain AutomationChain::operatorOrigin{};

struct AutomationEvent {
  AutomationTrigger trigger = AutomationTrigger::reachedProgram;
  Uuid inputID;
  AutomationChain chain;

  bool operator==(const AutomationEvent&) const = default;
};

// One continuous stay of an input on Program, or of an overlay on air.
struct AutomationOccurrence {
  enum class Case { onProgram, overlayOnAir };
  Case case_ = Case::onProgram;
  Uuid inputID;

  static AutomationOccurrence onProgram(const Uuid& id) { return {Case::onProgram, id}; }
  static AutomationOccurrence overlayOnAir(const Uuid& id) { return {Case::overlayOnAir, id}; }
  bool operator==(const AutomationOccurrence&) const = default;
};

// A rule that did not run.
struct AutomationRefusal {
  struct Reason {
    enum class Case { chainDepthExceeded, reenteredOwnChain, occurrenceEnded };
    Case case_ = Case::reenteredOwnChain;
    // The number of rule IDs the event's chain held; chainDepthExceeded only.
    int depth = 0;

    static Reason chainDepthExceeded(int depth) { return {Case::chainDepthExceeded, depth}; }
    static Reason reenteredOwnChain() { return {Case::reenteredOwnChain, 0}; }
    static Reason occurrenceEnded() { return {Case::occurrenceEnded, 0}; }
    // reenteredOwnChain, occurrenceEnded or chainDepthExceeded(depth: 4).
    std::string text() const;
    bool operator==(const Reason&) const = default;
  };

  Uuid ruleID;
  Uuid inputID;
  Reason reason;
  std::chrono::system_clock::time_point date;

  bool operator==(const AutomationRefusal&) const = default;
};

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::AutomationOccurrence> {
  std::size_t operator()(const vorlantic::AutomationOccurrence& occurrence) const noexcept;
};

namespace vorlantic {

class AutomationEventBus {
 public:
  using Handler = std::function<void(const AutomationEvent&)>;

  // A trigger of an input that an action is about to cause.
  struct Expectation {
    AutomationTrigger trigger = AutomationTrigger::reachedProgram;
    Uuid inputID;
    bool operator==(const Expectation&) const = default;
  };
  struct ExpectationHash {
    std::size_t operator()(const Expectation& expectation) const noexcept;
  };

  // Gives the event the chain announced for its trigger and input (using it up), or the
  // operator's chain, and hands it to every subscriber before returning. Handlers may
  // publish, subscribe and announce again from inside.
  void publish(AutomationTrigger trigger, const Uuid& forInput);
  // Answers the subscription's key.
  Uuid subscribe(Handler handler);
  // Replaces what was announced for the trigger and input.
  void expect(AutomationTrigger trigger, const Uuid& forInput, AutomationChain chain);

  const std::map<Uuid, Handler>& subscribers() const { return *subscribers_; }
  const std::unordered_map<Expectation, AutomationChain, ExpectationHash>& expectations() const {
    return expectations_;
  }

 private:
  // Replaced, never changed in place, so that a publish walks the table it began with.
  std::shared_ptr<const std::map<Uuid, Handler>> subscribers_ =
      std::make_shared<const std::map<Uuid, Handler>>();
  std::unordered_map<Expectation, AutomationChain, ExpectationHash> expectations_;
};

}  // namespace vorlantic

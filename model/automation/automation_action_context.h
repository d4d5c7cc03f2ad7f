#pragma once

// Whether an action's verb makes sense, show-wide or for one input.

#include <string>
#include <vector>

#include "model/automation/automation_action_verb.h"

namespace vorlantic {

struct ShowInput;
struct ShowDataSource;

// What the show offers beyond the input itself that some verbs need.
struct AutomationActionContext {
  bool hasReplayInput = false;
  bool hasDataSources = false;

  AutomationActionContext() = default;
  AutomationActionContext(bool hasReplayInput, bool hasDataSources)
      : hasReplayInput(hasReplayInput), hasDataSources(hasDataSources) {}
  AutomationActionContext(const std::vector<ShowInput>& inputs,
                          const std::vector<ShowDataSource>& dataSources);

  bool operator==(const AutomationActionContext&) const = default;
};

// The 39 verbs that act on the show rather than on an input.
bool isShowWide(AutomationActionVerb verb);

// Whether the verb does something to `input`, by the input's kind.
bool applies(AutomationActionVerb verb, const ShowInput& input,
             const AutomationActionContext& context);

// "<label> does nothing to <name>, a <TYPE> source."
std::string doesNotFitText(AutomationActionVerb verb, const ShowInput& input);

}  // namespace vorlantic

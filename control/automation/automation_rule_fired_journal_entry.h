#pragma once

// The journal line of an automation rule that fired.

#include <string>

namespace vorlantic {

struct AutomationRuleFiredJournalEntry {
  std::string ruleName;
  std::string inputName;

  // Rule "Name" fired for Cam 1; "An automation rule fired for Cam 1" without a name.
  std::string text() const {
    const std::string subject =
        ruleName.empty() ? std::string("An automation rule") : "Rule \"" + ruleName + "\"";
    return subject + " fired for " + inputName;
  }
};

}  // namespace vorlantic

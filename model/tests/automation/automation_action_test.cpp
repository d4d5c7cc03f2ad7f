#include "model/automation/automation_action.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace automation_action_test {
namespace {

using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using K = AutomationActionKind;
using ErrorKind = DecodingError::Kind;

const Uuid actionID = *Uuid::parse("0123ABCD-EF01-4567-89AB-CDEF01234567");
const Uuid inputID = *Uuid::parse("89ABCDEF-0123-4567-89AB-CDEF01234567");

TEST(AutomationAction, ProgramIsNamedOnlyByTheFixedTarget) {
  EXPECT_EQ(AutomationAction::programTargetID().string(), "50524F47-5241-4D00-8000-000000000000");
  AutomationAction action{actionID, std::nullopt, K::Cut{}};
  EXPECT_FALSE(action.targetsProgram());
  action.targetInputID = inputID;
  EXPECT_FALSE(action.targetsProgram());
  action.targetInputID = *Uuid::parse("50524f47-5241-4d00-8000-000000000000");
  EXPECT_TRUE(action.targetsProgram());
}

TEST(AutomationAction, FlagsAndTargetAreWrittenOnlyWhenSet) {
  const AutomationAction plain{actionID, std::nullopt, K::Fade{}};
  EXPECT_EQ(encoded(plain), Json::parse(R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567",
                                             "kind": {"fade": {}}})"));
  const AutomationAction waiting{actionID, inputID, K::SetGain{-3}, true, true};
  EXPECT_EQ(encoded(waiting), Json::parse(R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567",
                                               "targetInputID": "89ABCDEF-0123-4567-89AB-CDEF01234567",
                                               "kind": {"setGain": {"decibels": -3.0}},
                                               "awaitsVerb": true, "awaitsSource": true})"));
  EXPECT_EQ(decodeJsonValue<AutomationAction>(encoded(waiting)), waiting);
  EXPECT_EQ(decodeJsonValue<AutomationAction>(encoded(plain)), plain);
}

TEST(AutomationAction, MissingNullOrFalseFlagsReadAsFalse) {
  const AutomationAction expected{actionID, std::nullopt, K::Cut{}};
  for (const char* json : {
           R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567", "kind": {"cut": {}}})",
           R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567", "kind": {"cut": {}},
               "targetInputID": null, "awaitsVerb": null, "awaitsSource": false, "other": 1})",
       })
    EXPECT_EQ(decodeJsonValue<AutomationAction>(Json::parse(json)), expected) << json;
}

TEST(AutomationAction, IdAndKindAreRequired) {
  struct Case {
    const char* json;
    ErrorKind kind;
    const char* path;
  };
  const Case cases[] = {
      {R"({"kind": {"cut": {}}})", ErrorKind::keyNotFound, "the top level"},
      {R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567"})", ErrorKind::keyNotFound,
       "the top level"},
      {R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567", "kind": {}})", ErrorKind::typeMismatch,
       "kind"},
      {R"({"id": "0123ABCD-EF01-4567-89AB-CDEF01234567", "kind": {"cut": {}},
           "awaitsVerb": "yes"})",
       ErrorKind::typeMismatch, "awaitsVerb"},
  };
  for (const Case& c : cases) {
    const auto error = decodingFailure<AutomationAction>(Json::parse(c.json));
    ASSERT_TRUE(error) << c.json;
    EXPECT_EQ(error->kind(), c.kind) << c.json;
    EXPECT_EQ(codingPathText(error->codingPath()), c.path) << c.json;
  }
}

TEST(AutomationAction, EqualityComparesEveryField) {
  const AutomationAction base{actionID, inputID, K::Mute{}};
  AutomationAction other = base;
  EXPECT_EQ(base, other);
  other.awaitsSource = true;
  EXPECT_NE(base, other);
  other = base;
  other.targetInputID.reset();
  EXPECT_NE(base, other);
  other = base;
  other.kind = K::Unmute{};
  EXPECT_NE(base, other);
}

}  // namespace
}  // namespace automation_action_test
}  // namespace vorlantic

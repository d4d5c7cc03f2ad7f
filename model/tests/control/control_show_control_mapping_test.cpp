#include "model/control/show_control_mapping.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "model/input/show_input.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace control_show_control_mapping_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = AutomationActionKind;

Uuid numbered(int n) {
  std::string text = "00000000-0000-4000-8000-0000000000";
  text.push_back(static_cast<char>('0' + n / 10));
  text.push_back(static_cast<char>('0' + n % 10));
  return *Uuid::parse(text);
}

const ControlKeyModifiers command = ControlKeyModifiers::command();
const ControlTriggerIdentity commandK = ControlTriggerIdentity::keyboard(40, command);
const ControlTriggerIdentity plainK = ControlTriggerIdentity::keyboard(40, {});

AutomationAction action(int n, Kind kind = Kind::Cut{}, std::optional<Uuid> target = {}) {
  AutomationAction made;
  made.id = numbered(n);
  made.targetInputID = target;
  made.kind = std::move(kind);
  return made;
}

ShowControlMapping mapping(int n,
                           ControlTriggerIdentity trigger = ControlTriggerIdentity::unassigned(),
                           bool enabled = true) {
  ShowControlMapping made;
  made.id = numbered(n);
  made.name = "Mapping " + std::to_string(n);
  made.isEnabled = enabled;
  made.trigger = std::move(trigger);
  made.steps = {{action(50 + n), 0}};
  return made;
}

Json actionJson(int n) {
  return {{"id", numbered(n).string()}, {"kind", {{"cut", Json::object()}}}};
}

Json mappingJson() {
  return {{"id", numbered(1).string()},
          {"name", "Intro"},
          {"isEnabled", false},
          {"trigger", {{"keyboard", {{"keyCode", 96}, {"modifiers", 10}}}}},
          {"steps", {{{"action", actionJson(2)}, {"delayMilliseconds", 1500}}}},
          {"learnedLabel", "\u2303\u21E7F5"},
          {"color", "teal"}};
}

TEST(ControlTriggerIdentity, StoredForms) {
  struct Case {
    Json json;
    ControlTriggerIdentity trigger;
  };
  const Case cases[] = {
      {{{"keyboard", {{"keyCode", 40}, {"modifiers", 1}}}}, commandK},
      // Bits the key monitor never makes are kept.
      {{{"keyboard", {{"keyCode", 65535}, {"modifiers", 1 << 20}}}},
       ControlTriggerIdentity::keyboard(65535, {1 << 20})},
      {{{"unassigned", true}}, ControlTriggerIdentity::unassigned()},
      {{{"unassigned", Json::object()}}, ControlTriggerIdentity::unassigned()},
      {{{"streamDeck", Json::object()}}, ControlTriggerIdentity::unassigned()},
      {{{"streamDeck", {{"buttonID", " \n "}}}}, ControlTriggerIdentity::unassigned()},
      {{{"streamDeck", {{"buttonID", " 3 "}}}}, ControlTriggerIdentity::retiredStreamDeck(" 3 ")},
      // Tried in the order keyboard, streamDeck, unassigned.
      {{{"streamDeck", {{"buttonID", "7"}}}, {"keyboard", {{"keyCode", 40}, {"modifiers", 1}}}},
       commandK},
      {{{"unassigned", Json::object()}, {"streamDeck", {{"buttonID", "7"}}}},
       ControlTriggerIdentity::retiredStreamDeck("7")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decoded<ControlTriggerIdentity>(c.json), c.trigger) << c.json;

  EXPECT_EQ(encoded(commandK), Json({{"keyboard", {{"keyCode", 40}, {"modifiers", 1}}}}));
  EXPECT_EQ(encoded(ControlTriggerIdentity::unassigned()), Json({{"unassigned", Json::object()}}));
  EXPECT_EQ(encoded(ControlTriggerIdentity::retiredStreamDeck(" 3 ")),
            Json({{"unassigned", Json::object()}}));
}

TEST(ControlTriggerIdentity, UnreadableTriggers) {
  for (const Json& json : {Json::object(), Json({{"mouse", Json::object()}})}) {
    const auto error = decodingFailure<ShowControlMapping>(
        Json({{"id", numbered(1).string()}, {"trigger", json}, {"action", actionJson(2)}}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error->debugDescription(), "A trigger of no known kind.");
    EXPECT_EQ(error->codingPath(), (CodingPath{std::string("trigger")}));
  }
  const Json malformed[] = {
      {{"keyboard", {{"keyCode", 40}}}},
      {{"keyboard", {{"modifiers", 0}}}},
      {{"keyboard", {{"keyCode", 70000}, {"modifiers", 0}}}},
      {{"keyboard", {{"keyCode", -1}, {"modifiers", 0}}}},
      {{"keyboard", {{"keyCode", 40}, {"modifiers", "cmd"}}}},
      {{"keyboard", true}},
      {{"streamDeck", {{"buttonID", 3}}}},
      Json("keyboard"),
  };
  for (const Json& json : malformed)
    EXPECT_TRUE(decodingFailure<ControlTriggerIdentity>(json)) << json;
}

TEST(ControlTriggerIdentity, EqualTriggersHashAlike) {
  const std::hash<ControlTriggerIdentity> hash;
  EXPECT_EQ(hash(commandK), hash(ControlTriggerIdentity::keyboard(40, command)));
  EXPECT_NE(commandK, plainK);
  EXPECT_NE(ControlTriggerIdentity::unassigned(), ControlTriggerIdentity::retiredStreamDeck("1"));
  EXPECT_TRUE((command | ControlKeyModifiers::shift()).contains(command));
  EXPECT_FALSE(command.contains(ControlKeyModifiers::shift()));
}

TEST(ShowControlMapping, Coding) {
  const ShowControlMapping read = decoded<ShowControlMapping>(mappingJson());
  ShowControlMapping expected;
  expected.id = numbered(1);
  expected.name = "Intro";
  expected.isEnabled = false;
  expected.trigger = ControlTriggerIdentity::keyboard(
      96, ControlKeyModifiers::shift() | ControlKeyModifiers::control());
  expected.steps = {{action(2), 1500}};
  expected.learnedLabel = "\u2303\u21E7F5";
  expected.color = ControlColor::teal;
  EXPECT_EQ(read, expected);
  EXPECT_EQ(encoded(read), mappingJson());

  ShowControlMapping bare = expected;
  bare.learnedLabel.reset();
  bare.color.reset();
  bare.steps.clear();
  const Json json = encoded(bare);
  EXPECT_FALSE(json.contains("learnedLabel"));
  EXPECT_FALSE(json.contains("color"));
  EXPECT_EQ(json["steps"], Json::array());
  EXPECT_EQ(decoded<ShowControlMapping>(json), bare);
}

TEST(ShowControlMapping, ReadingOlderAndSparseFiles) {
  const Json legacy = {{"id", numbered(1).string()},
                       {"trigger", {{"streamDeck", {{"buttonID", "4"}}}}},
                       {"action", actionJson(2)},
                       {"color", "turquoise"}};
  const ShowControlMapping read = decoded<ShowControlMapping>(legacy);
  EXPECT_EQ(read.name, "");
  EXPECT_TRUE(read.isEnabled);
  EXPECT_EQ(read.trigger, ControlTriggerIdentity::retiredStreamDeck("4"));
  EXPECT_EQ(read.steps, (std::vector<HotkeyStep>{{action(2), 0}}));
  EXPECT_FALSE(read.learnedLabel);
  EXPECT_FALSE(read.color);
  const Json written = encoded(read);
  EXPECT_FALSE(written.contains("action"));
  EXPECT_EQ(written["steps"], Json({{{"action", actionJson(2)}, {"delayMilliseconds", 0}}}));
  EXPECT_EQ(written["trigger"], Json({{"unassigned", Json::object()}}));

  // Steps win over the older single action.
  Json both = mappingJson();
  both["action"] = actionJson(9);
  EXPECT_EQ(decoded<ShowControlMapping>(both).steps.size(), 1u);
  EXPECT_EQ(decoded<ShowControlMapping>(both).steps[0].action.id, numbered(2));

  for (const Json& color : {Json(3), Json("Teal"), Json::object()}) {
    Json json = mappingJson();
    json["color"] = color;
    EXPECT_FALSE(decoded<ShowControlMapping>(json).color) << color;
  }
}

TEST(ShowControlMapping, DecodingFailures) {
  struct Case {
    const char* key;
    Json value;  // null: removed
  };
  const Case cases[] = {
      {"id", nullptr},
      {"trigger", nullptr},
      {"steps", nullptr},  // and no "action" either
      {"name", 5},
      {"isEnabled", "yes"},
      {"learnedLabel", false},
      {"steps", {{{"action", actionJson(2)}}}},
      {"steps", {{{"delayMilliseconds", 0}}}},
      {"steps", {{{"action", actionJson(2)}, {"delayMilliseconds", "0"}}}},
      {"steps", actionJson(2)},
  };
  for (const Case& c : cases) {
    Json json = mappingJson();
    if (c.value.is_null())
      json.erase(c.key);
    else
      json[c.key] = c.value;
    EXPECT_TRUE(decodingFailure<ShowControlMapping>(json)) << json;
  }
}

TEST(ShowControlMapping, FirstActionAndSpokenName) {
  ShowInput camera;
  camera.id = numbered(30);
  camera.name = "Cam 2";
  camera.source = UVCInputSettings{};
  const std::vector<ShowInput> inputs = {camera};

  ShowControlMapping named = mapping(1);
  named.name = "  ";
  EXPECT_EQ(named.spokenName(inputs), "\"  \"");

  ShowControlMapping unnamed = mapping(2);
  unnamed.name = "";
  unnamed.steps.clear();
  EXPECT_EQ(unnamed.spokenName(inputs), "Cut to Program");
  const AutomationAction first = unnamed.firstAction();
  EXPECT_EQ(first.kind, Kind(Kind::Cut{}));
  EXPECT_FALSE(first.targetInputID);
  EXPECT_FALSE(first.awaitsVerb || first.awaitsSource);
  EXPECT_NE(first.id, unnamed.firstAction().id);

  unnamed.steps = {{action(3, Kind::SetPreview{}, camera.id), 0},
                   {action(4, Kind::Fade2Preview{}), 500},
                   {action(5, Kind::Cut{}), 0}};
  EXPECT_EQ(unnamed.firstAction(), unnamed.steps[0].action);
  EXPECT_EQ(unnamed.spokenName(inputs), "Put in Preview (Cam 2) and 2 more");
  unnamed.steps[0].action.targetInputID = AutomationAction::programTargetID();
  unnamed.steps.resize(2);
  EXPECT_EQ(unnamed.spokenName(inputs), "Put in Preview (Program) and 1 more");
  unnamed.steps[0].action.targetInputID = numbered(99);  // removed
  unnamed.steps.resize(1);
  EXPECT_EQ(unnamed.spokenName(inputs), "Put in Preview");
}

TEST(ShowControlMappings, LearningGivesAKeyToOneMapping) {
  const std::vector<ShowControlMapping> mappings = {
      mapping(1, commandK), mapping(2), mapping(3, commandK, false), mapping(4, plainK)};
  std::vector<ShowControlMapping> withLabels = mappings;
  for (ShowControlMapping& m : withLabels) m.learnedLabel = "old";

  const auto learned = learning(withLabels, commandK, "\u2318K", numbered(2));
  EXPECT_EQ(learned[1].trigger, commandK);
  EXPECT_EQ(learned[1].learnedLabel, std::optional<std::string>("\u2318K"));
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(learned[i].trigger, ControlTriggerIdentity::unassigned());
    EXPECT_FALSE(learned[i].learnedLabel);
  }
  EXPECT_EQ(learned[3], withLabels[3]);  // K alone is another key

  const auto unassigning =
      learning(withLabels, ControlTriggerIdentity::unassigned(), "", numbered(4));
  EXPECT_EQ(unassigning[0], withLabels[0]);
  EXPECT_EQ(unassigning[3].trigger, ControlTriggerIdentity::unassigned());

  // An unknown id only takes the key away from the others.
  const auto nobody = learning(mappings, plainK, "K", numbered(77));
  EXPECT_EQ(nobody[3].trigger, ControlTriggerIdentity::unassigned());
  EXPECT_EQ(nobody[0], mappings[0]);
}

TEST(ShowControlMappings, Duplicating) {
  std::vector<ShowControlMapping> mappings = {mapping(1, commandK), mapping(2), mapping(3)};
  mappings[0].name = " \tIntro\t ";
  mappings[0].color = ControlColor::amber;
  mappings[0].learnedLabel = "\u2318K";
  mappings[0].steps.push_back({action(60, Kind::Fade{}), 250});

  const auto duplicated = duplicating(mappings, numbered(1));
  ASSERT_TRUE(duplicated);
  ASSERT_EQ(duplicated->mappings.size(), 4u);
  const ShowControlMapping& copy = duplicated->mappings[1];
  EXPECT_EQ(copy.id, duplicated->copyID);
  EXPECT_NE(copy.id, numbered(1));
  EXPECT_EQ(copy.name, "Intro copy");
  EXPECT_EQ(copy.color, ControlColor::amber);
  EXPECT_EQ(copy.trigger, ControlTriggerIdentity::unassigned());
  EXPECT_FALSE(copy.learnedLabel);
  ASSERT_EQ(copy.steps.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy.steps[i].action.id, mappings[0].steps[i].action.id);
    EXPECT_EQ(copy.steps[i].action.kind, mappings[0].steps[i].action.kind);
    EXPECT_EQ(copy.steps[i].delayMilliseconds, mappings[0].steps[i].delayMilliseconds);
  }
  EXPECT_EQ(duplicated->mappings[0], mappings[0]);
  EXPECT_EQ(duplicated->mappings[2], mappings[1]);

  mappings[2].name = " \t ";
  EXPECT_EQ(duplicating(mappings, numbered(3))->mappings[3].name, "");
  // Line breaks are not trimmed away.
  mappings[2].name = "\nEnd ";
  EXPECT_EQ(duplicating(mappings, numbered(3))->mappings[3].name, "\nEnd copy");
  EXPECT_FALSE(duplicating(mappings, numbered(9)));
}

TEST(ShowControlMappings, Moving) {
  const std::vector<ShowControlMapping> mappings = {mapping(1), mapping(2), mapping(3), mapping(4)};
  const auto order = [](const std::vector<ShowControlMapping>& list) {
    std::vector<Uuid> ids;
    for (const auto& m : list) ids.push_back(m.id);
    return ids;
  };
  const Uuid a = numbered(1), b = numbered(2), c = numbered(3), d = numbered(4);
  EXPECT_EQ(order(moving(mappings, c, std::int64_t{-10})), (std::vector<Uuid>{c, a, b, d}));
  EXPECT_EQ(order(moving(mappings, c, std::int64_t{10})), (std::vector<Uuid>{a, b, d, c}));
  EXPECT_EQ(order(moving(mappings, a, std::int64_t{2})), (std::vector<Uuid>{b, c, a, d}));
  EXPECT_EQ(order(moving(mappings, b, std::numeric_limits<std::int64_t>::max())),
            (std::vector<Uuid>{a, c, d, b}));
  EXPECT_EQ(order(moving(mappings, b, std::numeric_limits<std::int64_t>::min())),
            (std::vector<Uuid>{b, a, c, d}));
  EXPECT_EQ(moving(mappings, numbered(9), std::int64_t{1}), mappings);
  EXPECT_EQ(order(moving(mappings, d, a)), (std::vector<Uuid>{d, a, b, c}));
  EXPECT_EQ(order(moving(mappings, a, c)), (std::vector<Uuid>{b, c, a, d}));
  EXPECT_EQ(moving(mappings, b, b), mappings);
  EXPECT_EQ(moving(mappings, b, numbered(9)), mappings);
  EXPECT_EQ(moving(mappings, numbered(9), b), mappings);
}

TEST(ShowControlMappings, ResolvingSharedPresses) {
  const auto commandOne = ControlTriggerIdentity::keyboard(18, command);
  std::vector<ShowControlMapping> mappings = {
      mapping(1, commandOne, false), mapping(2, commandOne),      mapping(3, commandOne),
      mapping(4, commandK, false),   mapping(5, commandK, false), mapping(6, plainK)};
  for (ShowControlMapping& m : mappings) m.learnedLabel = "label";
  const SharedPressResolution resolution = resolvingSharedPresses(mappings);
  ASSERT_EQ(resolution.mappings.size(), 6u);
  for (std::size_t i : {0u, 2u, 4u}) {
    EXPECT_EQ(resolution.mappings[i].trigger, ControlTriggerIdentity::unassigned()) << i;
    EXPECT_FALSE(resolution.mappings[i].learnedLabel);
    EXPECT_EQ(resolution.mappings[i].id, mappings[i].id);
  }
  for (std::size_t i : {1u, 3u, 5u}) EXPECT_EQ(resolution.mappings[i], mappings[i]) << i;
  EXPECT_EQ(resolution.unlearned, (std::vector<SharedPress>{{mappings[0], mappings[1]},
                                                            {mappings[2], mappings[1]},
                                                            {mappings[4], mappings[3]}}));
  EXPECT_TRUE(resolvingSharedPresses({mapping(1, commandK), mapping(2)}).unlearned.empty());
}

}  // namespace
}  // namespace control_show_control_mapping_test
}  // namespace vorlantic

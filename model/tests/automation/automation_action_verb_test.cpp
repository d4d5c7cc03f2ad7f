#include "model/automation/automation_action_verb.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vorlantic {
namespace automation_action_verb_test {
namespace {

using V = AutomationActionVerb;

TEST(AutomationActionVerb, WireNamesAreExactAndOneToOne) {
  EXPECT_EQ(fromString<V>("cut"), V::cut);
  for (const char* text : {"Cut", "cut ", " cut", "", "setoverlayfields", "setOverlayFields"})
    EXPECT_EQ(fromString<V>(text), std::nullopt) << '"' << text << '"';

  std::set<std::string_view> names;
  std::set<std::string_view> labels;
  for (V verb : allAutomationActionVerbs) {
    EXPECT_EQ(fromString<V>(toString(verb)), verb) << toString(verb);
    names.insert(toString(verb));
    labels.insert(operatorLabel(verb));
  }
  EXPECT_EQ(names.size(), 75u);
  EXPECT_EQ(labels.size(), 75u);
  EXPECT_EQ(labels.count(""), 0u);
}

TEST(AutomationActionVerb, ListsItsCasesInTheVerbTablesOrder) {
  // The verbs keep their own order, which differs from the order of the kinds.
  EXPECT_EQ(allAutomationActionVerbs[13], V::goToItem);
  EXPECT_EQ(allAutomationActionVerbs[14], V::setPhoneZoom);
  EXPECT_EQ(allAutomationActionVerbs[22], V::recallFramingPreset);
  EXPECT_EQ(allAutomationActionVerbs[23], V::nextItem);
  EXPECT_EQ(allAutomationActionVerbs[53], V::reloadInput);
  EXPECT_EQ(allAutomationActionVerbs[74], V::toggleFadeToBlack);
}

TEST(AutomationActionVerb, OperatorLabels) {
  EXPECT_EQ(operatorLabel(V::cut), "Cut to Program");
  EXPECT_EQ(operatorLabel(V::setMixGain), "Set a mix's level");
  EXPECT_EQ(operatorLabel(V::toggleQuickOverlay), "Put Preview up as an overlay, or take it down");
  EXPECT_EQ(operatorLabel(V::toggleInputTransformAnimation),
            "Start or stop this source's zoom/position animation");
  EXPECT_EQ(operatorLabel(V::stopTheShow), "Stop the show (rec & stream)");
  EXPECT_EQ(operatorLabel(V::nudgeCamera), "Nudge camera");
}

}  // namespace
}  // namespace automation_action_verb_test
}  // namespace vorlantic

#include "control/automation/show_control_dispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/show/show.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace {

using testsupport::id;

class ShowControlDispatcherTest : public ::testing::Test {
 protected:
  ShowControlDispatcherTest() {
    show.id = id(100);
    ShowInput image;
    image.id = id(1);
    image.name = "Slides";
    image.source = ImageInputSettings{};
    ShowInput camera;
    camera.id = id(2);
    camera.name = "PTZ";
    camera.source = NDIInputSettings{};
    show.inputs = {image, camera};
  }

  ShowControlDispatcher dispatcher() {
    return ShowControlDispatcher({
        [this]() -> const Show& { return show; },
        [this](const Uuid& input, const PTZCommand& command) { sent.emplace_back(input, command); },
        [this](const AutomationAction& action, const std::optional<Uuid>& owner, bool confirmed) {
          performed.push_back(action);
          owners.push_back(owner);
          confirmations.push_back(confirmed);
        },
        [this](const std::string& line) { journal.push_back(line); },
    });
  }

  Show show;
  std::vector<std::pair<Uuid, PTZCommand>> sent;
  std::vector<AutomationAction> performed;
  std::vector<std::optional<Uuid>> owners;
  std::vector<bool> confirmations;
  std::vector<std::string> journal;
};

TEST_F(ShowControlDispatcherTest, AnActionIsJournalledThenRunAsTheOperators) {
  CompanionRequest::Action cut{"cut", id(1), {}, true};
  EXPECT_EQ(dispatcher().perform({cut}, "API (Script)"), CompanionCommandOutcome::done());
  ASSERT_EQ(performed.size(), 1u);
  EXPECT_EQ(performed[0].targetInputID, id(1));
  EXPECT_EQ(owners[0], id(1));
  EXPECT_TRUE(confirmations[0]);
  EXPECT_EQ(journal, std::vector<std::string>{
                         "API (Script): " + std::string(operatorLabel(AutomationActionVerb::cut)) +
                         " \u00B7 Slides"});

  CompanionRequest::Action show{"toggleFadeToBlack", std::nullopt, {}, false};
  EXPECT_EQ(dispatcher().perform({show}, "Companion"), CompanionCommandOutcome::done());
  EXPECT_EQ(owners.back(), id(100));  // a show-wide action is owned by the show
}

TEST_F(ShowControlDispatcherTest, WhatDoesNotFitIsStaleAndRunsNothing) {
  const std::vector<CompanionRequest> requests = {
      {CompanionRequest::Action{"Cut", id(1), {}, false}},
      {CompanionRequest::Action{"setOverlayFields", id(1), {}, false}},
      {CompanionRequest::Press{id(50), false}},
      {CompanionRequest::PTZ{id(1), PTZMove::left, 0.5}},  // not a PTZ camera
      {CompanionRequest::PTZ{id(9), PTZMove::left, 0.5}},  // no such input
  };
  for (const auto& request : requests)
    EXPECT_EQ(dispatcher().perform(request, "Companion"), CompanionCommandOutcome::stale());
  EXPECT_TRUE(performed.empty() && sent.empty() && journal.empty());
}

TEST_F(ShowControlDispatcherTest, AMoveGoesToTheNDICameraWithoutAJournalLine) {
  EXPECT_EQ(dispatcher().perform({CompanionRequest::PTZ{id(2), PTZMove::stop, 0}}, "Companion"),
            CompanionCommandOutcome::done());
  ASSERT_FALSE(sent.empty());
  std::vector<PTZCommand> commands;
  for (const auto& [input, command] : sent) {
    EXPECT_EQ(input, id(2));
    commands.push_back(command);
  }
  EXPECT_EQ(commands, vorlantic::commands(PTZMove::stop, 0));
  EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace vorlantic

#include "model/document/document_controller.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/file/show_file_codec.h"
#include "model/tests/document_test_support.h"

namespace vorlantic {
namespace {

using documenttesting::Harness;
using testsupport::TemporaryFolder;
using Choice = ShowDocumentPresenter::UnsavedChangesChoice;
using Style = ShowDocumentAlert::Style;
namespace fs = std::filesystem;

struct Opened {
  bool called = false;
  std::shared_ptr<ShowDocument> document;
  bool wasOpen = false;
  std::exception_ptr error;

  VorlanticDocumentController::OpenCompletion completion() {
    return
        [this](std::shared_ptr<ShowDocument> opened, bool alreadyOpen, std::exception_ptr failure) {
          EXPECT_FALSE(called) << "completion called twice";
          called = true;
          document = std::move(opened);
          wasOpen = alreadyOpen;
          error = failure;
        };
  }
  bool cancelled() const {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const UserCancelledError&) {
      return true;
    } catch (...) {
    }
    return false;
  }
};

struct DocumentController : ::testing::Test {
  TemporaryFolder temporary;
  Harness harness;
  VorlanticDocumentController controller{harness.environment()};

  fs::path showFile(const std::string& name) {
    Show show = Show::new_(Uuid::random());
    show.name = name;
    const fs::path file = temporary.path() / (name + ".vorlantic");
    std::ofstream(file, std::ios::binary) << ShowFileCodec::encode(show, temporary.path());
    return file;
  }
  // An open show that is not the unedited launch show.
  std::shared_ptr<ShowDocument> openEditedShow() {
    std::shared_ptr<ShowDocument> document = controller.openInitialUntitledDocument(true);
    document->addInput([] {
      ShowInput input;
      input.id = Uuid::random();
      input.name = "Camera";
      input.source = UVCInputSettings{};
      return input;
    }());
    return document;
  }
  void putOnAir() {
    harness.registry->warning =
        LiveOutputRegistryInterface::InterruptionWarning{"Stop the broadcast and quit?", "Twitch"};
  }
};

TEST_F(DocumentController, ReplacingWithNothingOnAirAsksOnlyAboutUnsavedChanges) {
  const std::shared_ptr<ShowDocument> old = openEditedShow();
  harness.presenter->reviewAnswers = {Choice::discard};
  Opened opened;
  controller.openDocument(showFile("Next"), true, opened.completion());
  EXPECT_TRUE(harness.presenter->alerts.empty());
  EXPECT_EQ(harness.presenter->reviews, 1u);
  EXPECT_EQ(harness.registry->finalized, 1u);
  ASSERT_TRUE(opened.called);
  ASSERT_TRUE(opened.document);
  EXPECT_FALSE(opened.error);
  EXPECT_EQ(opened.document->show().name, "Next");
  EXPECT_EQ(controller.documents(), std::vector{opened.document});
  EXPECT_EQ(harness.registry->askedBefore, std::vector<std::string>{"open Next"});
  EXPECT_FALSE(controller.hasPendingOpen());
  EXPECT_TRUE(controller.hasReceivedExplicitDocumentOpenRequest());
}

TEST_F(DocumentController, ReplacingWhileOnAirAsksFirstAndReturnKeepsBroadcasting) {
  const std::shared_ptr<ShowDocument> old = openEditedShow();
  putOnAir();
  Opened kept;
  controller.openDocument(showFile("Next"), true, kept.completion());
  ASSERT_EQ(harness.presenter->alerts.size(), 1u);
  const ShowDocumentAlert& alert = harness.presenter->alerts[0];
  EXPECT_EQ(alert.style, Style::critical);
  EXPECT_EQ(alert.messageText, "Stop the broadcast and quit?");
  EXPECT_EQ(alert.informativeText, "Twitch");
  EXPECT_EQ(alert.buttons, (std::array<std::string, 2>{"Stop and Open", "Keep Broadcasting"}));
  EXPECT_EQ(alert.returnButton, 1u);
  EXPECT_TRUE(kept.cancelled());
  EXPECT_EQ(harness.presenter->reviews, 0u);
  EXPECT_EQ(harness.registry->finalized, 0u);
  EXPECT_EQ(controller.documents(), std::vector{old});
  EXPECT_FALSE(old->isClosingForReplacement());

  harness.presenter->alertAnswers = {0};
  harness.presenter->reviewAnswers = {Choice::discard};
  Opened stopped;
  controller.openDocument(showFile("Next"), true, stopped.completion());
  EXPECT_EQ(harness.registry->finalized, 1u);
  ASSERT_TRUE(stopped.document);
  EXPECT_EQ(controller.documents(), std::vector{stopped.document});
}

TEST_F(DocumentController, ADeclinedReviewKeepsTheShow) {
  const std::shared_ptr<ShowDocument> old = openEditedShow();
  harness.presenter->reviewAnswers = {Choice::cancel};
  Opened opened;
  controller.openDocument(showFile("Next"), true, opened.completion());
  EXPECT_TRUE(opened.cancelled());
  EXPECT_FALSE(old->isClosingForReplacement());
  EXPECT_EQ(controller.documents(), std::vector{old});
  EXPECT_EQ(harness.registry->finalized, 0u);
  EXPECT_FALSE(controller.hasPendingOpen());
}

TEST_F(DocumentController, TheUneditedLaunchShowIsDroppedSilently) {
  const std::shared_ptr<ShowDocument> launch = controller.openInitialUntitledDocument(true);
  Opened opened;
  controller.openDocument(showFile("Chosen"), true, opened.completion());
  EXPECT_TRUE(harness.presenter->alerts.empty());
  EXPECT_EQ(harness.presenter->reviews, 0u);
  EXPECT_EQ(harness.presenter->windowsClosed, 1u);
  ASSERT_TRUE(opened.document);
  EXPECT_EQ(controller.documents(), std::vector{opened.document});

  // Considered once: the next open goes through the replacement questions.
  harness.presenter->reviewAnswers = {Choice::discard};
  Opened next;
  controller.openDocument(showFile("Next"), true, next.completion());
  EXPECT_EQ(harness.presenter->reviews, 0u);  // the opened show was not edited
  EXPECT_EQ(harness.registry->finalized, 1u);
}

TEST_F(DocumentController, ARecoveredLastShowIsNeverDroppedSilently) {
  Show recovered = Show::new_(Uuid::random());
  recovered.name = "Recovered";
  const std::shared_ptr<ShowDocument> document =
      controller.openRecoveredShow(recovered, {"A repair."});
  EXPECT_TRUE(document->isDocumentEdited());
  EXPECT_EQ(document->openReport()->changes, std::vector<std::string>{"A repair."});
  EXPECT_TRUE(document->hasWindow());
  Opened opened;
  controller.openDocument(showFile("Chosen"), true, opened.completion());
  EXPECT_EQ(harness.presenter->reviews, 1u);  // held: nothing closes without an answer
  EXPECT_EQ(controller.documents(), std::vector{document});
}

TEST_F(DocumentController, TheOpenShowIsReachedThroughASymbolicLink) {
  const fs::path file = showFile("Linked");
  Opened first;
  controller.openDocument(file, true, first.completion());
  ASSERT_TRUE(first.document);
  fs::create_directory_symlink(
      temporary.path(),
      temporary.path().parent_path() / (temporary.path().filename().string() + "-link"));
  const fs::path link = temporary.path().parent_path() /
                        (temporary.path().filename().string() + "-link") / "Linked.vorlantic";
  Opened again;
  controller.openDocument(link, true, again.completion());
  EXPECT_EQ(again.document, first.document);
  EXPECT_TRUE(again.wasOpen);
  EXPECT_TRUE(harness.presenter->alerts.empty());
  EXPECT_EQ(harness.presenter->reviews, 0u);
  fs::remove(temporary.path().parent_path() / (temporary.path().filename().string() + "-link"));
}

TEST_F(DocumentController, ASecondOpenWhileOneIsPendingIsCancelled) {
  openEditedShow();
  Opened first;
  controller.openDocument(showFile("First"), true, first.completion());
  ASSERT_EQ(harness.presenter->heldReviews.size(), 1u);
  EXPECT_TRUE(controller.hasPendingOpen());
  Opened second;
  controller.openDocument(showFile("Second"), true, second.completion());
  EXPECT_TRUE(second.cancelled());
  EXPECT_FALSE(first.called);

  harness.presenter->heldReviews[0](Choice::discard);
  ASSERT_TRUE(first.document);
  EXPECT_EQ(first.document->show().name, "First");
}

TEST_F(DocumentController, TheOldShowStaysOpenUntilTheOutputsAreFinished) {
  const std::shared_ptr<ShowDocument> old = openEditedShow();
  harness.registry->holdFinalize = true;
  harness.presenter->reviewAnswers = {Choice::discard};
  Opened opened;
  controller.openDocument(showFile("Next"), true, opened.completion());
  EXPECT_EQ(controller.documents(), std::vector{old});
  EXPECT_TRUE(controller.hasPendingOpen());
  ASSERT_EQ(harness.registry->heldFinalizes.size(), 1u);
  harness.registry->heldFinalizes[0]();
  EXPECT_FALSE(controller.hasPendingOpen());
  ASSERT_TRUE(opened.document);
  EXPECT_EQ(controller.documents(), std::vector{opened.document});
}

TEST_F(DocumentController, AFileThatCannotBeOpenedAfterTheCloseLeavesAnEmptyShow) {
  openEditedShow();
  harness.presenter->reviewAnswers = {Choice::discard};
  const fs::path bad = temporary.path() / "Bad.vorlantic";
  std::ofstream(bad) << "not a show";
  Opened opened;
  controller.openDocument(bad, true, opened.completion());
  EXPECT_TRUE(opened.error);
  ASSERT_EQ(controller.documents().size(), 1u);
  EXPECT_FALSE(controller.documents()[0]->fileURL());
}

TEST_F(DocumentController, NewShowAlerts) {
  const struct {
    bool onAir;
    Style style;
    std::string message;
    std::array<std::string, 2> buttons;
  } cases[] = {
      {false, Style::warning, "Close this Show and start a new one?", {"New Show", "Cancel"}},
      {true,
       Style::critical,
       "Stop the broadcast and quit?",
       {"Stop and Start a New Show", "Keep Broadcasting"}},
  };
  const std::shared_ptr<ShowDocument> old = openEditedShow();
  for (const auto& c : cases) {
    harness.registry->warning.reset();
    if (c.onAir) putOnAir();
    harness.presenter->alerts.clear();
    controller.newDocument();  // Return: the safe choice
    ASSERT_EQ(harness.presenter->alerts.size(), 1u);
    EXPECT_EQ(harness.presenter->alerts[0].style, c.style);
    EXPECT_EQ(harness.presenter->alerts[0].messageText, c.message);
    EXPECT_EQ(harness.presenter->alerts[0].buttons, c.buttons);
    EXPECT_EQ(harness.presenter->alerts[0].returnButton, 1u);
    EXPECT_EQ(controller.documents(), std::vector{old});
  }
  harness.presenter->alerts.clear();
  harness.registry->warning.reset();
  harness.presenter->alertAnswers = {0};
  harness.presenter->reviewAnswers = {Choice::discard};
  controller.newDocument();
  ASSERT_EQ(controller.documents().size(), 1u);
  EXPECT_NE(controller.documents()[0], old);
  EXPECT_EQ(harness.registry->finalized, 1u);
  EXPECT_EQ(harness.presenter->alerts[0].informativeText,
            "The Show closes and an empty one opens. Unsaved changes are asked about next.");
}

TEST_F(DocumentController, UntitledRequestsReuseTheOpenShow) {
  EXPECT_FALSE(controller.focusExistingShow());
  const std::shared_ptr<ShowDocument> first = controller.openUntitledDocumentAndDisplay(true);
  EXPECT_EQ(controller.openUntitledDocumentAndDisplay(true), first);
  EXPECT_EQ(controller.documents().size(), 1u);
  EXPECT_TRUE(controller.focusExistingShow());
  EXPECT_EQ(harness.presenter->activations, 1u);
}

TEST_F(DocumentController, TheOpenPanelTakesOneShowFile) {
  controller.openInitialUntitledDocument(true);
  controller.beginOpenPanel([](auto) {});
  EXPECT_EQ(harness.presenter->openPanelTypes,
            std::vector<std::string>{"fi.quolbaxen.vorlantic.show"});
  EXPECT_FALSE(harness.presenter->openPanelAllowedMultiple);
  EXPECT_FALSE(controller.hasReceivedExplicitDocumentOpenRequest());
  harness.presenter->openPanelAnswer = std::vector<fs::path>{};
  controller.beginOpenPanel([](auto) {});
  EXPECT_FALSE(controller.hasReceivedExplicitDocumentOpenRequest());
  EXPECT_EQ(controller.documents().size(), 1u);

  harness.presenter->openPanelAnswer = std::vector<fs::path>{showFile("Chosen")};
  controller.openDocumentFromPanel();
  EXPECT_TRUE(controller.hasReceivedExplicitDocumentOpenRequest());
  ASSERT_EQ(controller.documents().size(), 1u);
  EXPECT_EQ(controller.documents()[0]->show().name, "Chosen");
  EXPECT_EQ(harness.presenter->reviews, 0u);  // the launch show went silently
}

// The close check of the document itself.
TEST_F(DocumentController, ClosingTheShowQuits) {
  const std::shared_ptr<ShowDocument> document = openEditedShow();
  bool draftCommitted = false;
  document->draftCommits().register_(Uuid::random(), [&] { draftCommitted = true; });
  std::vector<bool> answers;
  auto answer = [&](ShowDocument&, bool shouldClose) { answers.push_back(shouldClose); };

  document->canClose(answer);  // Return: Cancel
  EXPECT_TRUE(draftCommitted);
  ASSERT_EQ(harness.presenter->alerts.size(), 1u);
  EXPECT_EQ(harness.presenter->alerts[0].style, Style::warning);
  EXPECT_EQ(harness.presenter->alerts[0].messageText, "Close this Show and quit Vorlantic?");
  EXPECT_EQ(harness.presenter->alerts[0].informativeText,
            "Closing the Show quits the application. Unsaved changes are asked about next.");
  EXPECT_EQ(harness.presenter->alerts[0].buttons,
            (std::array<std::string, 2>{"Close and Quit", "Cancel"}));
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(document->isClosingIntoQuit());
  EXPECT_EQ(harness.presenter->terminations, 0u);

  putOnAir();
  harness.presenter->alertAnswers = {0};
  document->canClose(answer);
  EXPECT_EQ(harness.presenter->alerts[1].style, Style::critical);
  EXPECT_EQ(harness.presenter->alerts[1].buttons,
            (std::array<std::string, 2>{"Stop and Quit", "Keep Broadcasting"}));
  EXPECT_EQ(harness.registry->askedBefore.back(), "quit");
  EXPECT_TRUE(harness.registry->confirmed);
  EXPECT_TRUE(document->isClosingIntoQuit());
  EXPECT_EQ(harness.presenter->terminations, 1u);
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));

  // On the way out: no alert again, only the unsaved-changes question.
  harness.presenter->reviewAnswers = {Choice::discard};
  document->canClose(answer);
  EXPECT_EQ(harness.presenter->alerts.size(), 2u);
  EXPECT_EQ(harness.presenter->reviews, 1u);
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace vorlantic

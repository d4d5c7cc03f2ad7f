#include "model/switcher/switcher_runtime_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorlantic {
namespace {

Uuid id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[15] = n;
  return Uuid(bytes);
}

const Uuid A = id(0xA);
const Uuid B = id(0xB);
const Uuid C = id(0xC);
const Uuid D = id(0xD);

MediaTimestamp ms(std::int64_t milliseconds) { return MediaTimestamp(milliseconds * 1'000'000); }

using Command = SwitcherCommand;
using Automatic = SwitcherTransition::Automatic;
using Manual = SwitcherTransition::Manual;

// A switcher with Fade 1 of 1000 ms and Dip of 2000 ms; every command gets a new id.
struct Switcher {
  SwitcherRuntimeState state;
  std::uint8_t nextID = 0x70;

  Uuid send(const SwitcherCommand& command, MediaTimestamp at) {
    const Uuid transitionID = id(nextID++);
    state.send(command, SwitcherFadeDuration{1000}, SwitcherFadeDuration{2000}, at, transitionID);
    return transitionID;
  }
  // The refusal text, or empty when the command was taken.
  std::string refusal(const SwitcherCommand& command, MediaTimestamp at) {
    try {
      send(command, at);
    } catch (const SwitcherCommandError& error) {
      return error.description();
    }
    return {};
  }
};

Switcher withPreviewAndProgram(std::optional<Uuid> preview, std::optional<Uuid> program) {
  Switcher s;
  s.state.previewInputID = preview;
  s.state.programInputID = program;
  return s;
}

TEST(SwitcherRuntimeState, FadeRunsToItsEndAndSwapsPreviewAndProgram) {
  Switcher s = withPreviewAndProgram(B, A);
  const Uuid transitionID = s.send(Command::Fade{}, ms(100));
  ASSERT_TRUE(s.state.transition);
  const SwitcherTransition& t = *s.state.transition;
  EXPECT_EQ(t.id, transitionID);
  EXPECT_EQ(t.targetInputID, B);
  EXPECT_EQ(t.returnPreviewInputID, A);
  EXPECT_FALSE(t.usesOutgoingSnapshot);
  EXPECT_EQ(t.outgoingAudioWeights, (std::map<Uuid, double>{{A, 1.0}}));
  EXPECT_EQ(t.pacing,
            SwitcherTransition::Pacing(Automatic{ms(100), MediaDuration::milliseconds(1000)}));
  EXPECT_EQ(t.style, SwitcherTransition::Style::crossfade);
  EXPECT_EQ(t.button, SwitcherTransitionButton::fade);
  EXPECT_EQ(s.state.programInputID, A);  // unchanged until the fade completes

  // Audio weights at a quarter: A 0.75, B 0.25; the incoming input is on Program.
  EXPECT_EQ(s.state.audioFollowWeights(ms(350)), (std::map<Uuid, double>{{A, 0.75}, {B, 0.25}}));
  EXPECT_DOUBLE_EQ(s.state.audioFollowWeight(B, ms(350)), 0.25);
  EXPECT_EQ(s.state.tally(B), (SwitcherTally{true, true}));
  EXPECT_EQ(s.state.tally(A), (SwitcherTally{false, true}));

  s.state.advance(ms(1099));
  EXPECT_TRUE(s.state.transition);
  s.state.advance(ms(1100));
  EXPECT_FALSE(s.state.transition);
  EXPECT_EQ(s.state.programInputID, B);
  EXPECT_EQ(s.state.previewInputID, A);
  EXPECT_EQ(s.state.audioFollowWeights(ms(1100)), (std::map<Uuid, double>{{B, 1.0}}));
  EXPECT_EQ(s.state.tally(B), (SwitcherTally{false, true}));
}

TEST(SwitcherRuntimeState, FadesWithUnusualInputsComplete) {
  struct Case {
    const char* name;
    std::optional<Uuid> preview, program;
    std::optional<Uuid> finalPreview, finalProgram;
  };
  const Case cases[] = {
      {"no Preview: runs towards no input", std::nullopt, A, A, std::nullopt},
      {"Preview equals Program", A, A, A, A},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Switcher s = withPreviewAndProgram(c.preview, c.program);
    s.send(Command::Fade{}, ms(0));
    s.state.advance(ms(1000));
    EXPECT_FALSE(s.state.transition) << c.name;
    EXPECT_EQ(s.state.previewInputID, c.finalPreview) << c.name;
    EXPECT_EQ(s.state.programInputID, c.finalProgram) << c.name;
  }
}

TEST(SwitcherRuntimeState, InterruptedFadeStartsFromTheWeightsOfTheMoment) {
  struct Case {
    const char* name;
    SwitcherCommand interruption;
    SwitcherTransition::Style style;
    SwitcherTransitionButton button;
    std::int64_t durationMilliseconds;
  };
  const Case cases[] = {
      {"fade 2", Command::Fade{SwitcherFadeDuration{3000}, SwitcherTransitionButton::fade2},
       SwitcherTransition::Style::crossfade, SwitcherTransitionButton::fade2, 3000},
      {"dip", Command::Dip{}, SwitcherTransition::Style::dipToBlack, SwitcherTransitionButton::dip,
       2000},
  };
  for (const Case& c : cases) {
    Switcher s = withPreviewAndProgram(B, A);
    s.send(Command::Fade{}, ms(0));
    s.send(Command::SelectPreview{C}, ms(100));
    const Uuid second = s.send(c.interruption, ms(300));
    ASSERT_TRUE(s.state.transition) << c.name;
    const SwitcherTransition& t = *s.state.transition;
    EXPECT_EQ(t.id, second) << c.name;
    EXPECT_TRUE(t.usesOutgoingSnapshot) << c.name;
    EXPECT_EQ(t.targetInputID, C) << c.name;
    EXPECT_EQ(t.returnPreviewInputID, A) << c.name;  // the old return, not B
    ASSERT_EQ(t.outgoingAudioWeights.size(), 2u) << c.name;
    EXPECT_DOUBLE_EQ(t.outgoingAudioWeights.at(A), 0.7) << c.name;
    EXPECT_DOUBLE_EQ(t.outgoingAudioWeights.at(B), 0.3) << c.name;
    EXPECT_EQ(t.style, c.style) << c.name;
    EXPECT_EQ(t.button, c.button) << c.name;
    EXPECT_EQ(std::get<Automatic>(t.pacing).duration.nanoseconds(),
              c.durationMilliseconds * 1'000'000)
        << c.name;
    // Halfway through the new one: half of the old mix and half of C; B's share is still heard.
    const MediaTimestamp half = ms(300 + c.durationMilliseconds / 2);
    EXPECT_DOUBLE_EQ(s.state.audioFollowWeight(A, half), 0.35) << c.name;
    EXPECT_DOUBLE_EQ(s.state.audioFollowWeight(B, half), 0.15) << c.name;
    EXPECT_DOUBLE_EQ(s.state.audioFollowWeight(C, half), 0.5) << c.name;
    EXPECT_EQ(s.state.audioFollowWeight(D, half), 0) << c.name;

    s.state.advance(ms(300 + c.durationMilliseconds));
    EXPECT_EQ(s.state.programInputID, C) << c.name;
    EXPECT_EQ(s.state.previewInputID, A) << c.name;
  }
}

TEST(SwitcherRuntimeState, AReturnPreviewOfNoneFallsBackToProgram) {
  // A held T-bar from an empty Program has no return input; a fade that replaces it
  // returns the Program of the moment.
  Switcher s = withPreviewAndProgram(A, std::nullopt);
  s.send(Command::MoveTBar{0.5}, ms(0));
  s.state.programInputID = B;  // as a cut-less edit could leave it
  s.send(Command::Fade{}, ms(10));
  EXPECT_EQ(s.state.transition->returnPreviewInputID, B);
}

TEST(SwitcherRuntimeState, DurationsAreRefusedOutsideTheRangeWithTheirText) {
  struct Case {
    std::int64_t milliseconds;
    bool refused;
  };
  const Case cases[] = {
      {0, true},
      {-5, true},
      {std::numeric_limits<std::int64_t>::min(), true},
      {1, false},
      {SwitcherFadeDuration::maximumMilliseconds, false},
      {SwitcherFadeDuration::maximumMilliseconds + 1, true},
      {std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const Case& c : cases) {
    const SwitcherFadeDuration duration{c.milliseconds};
    const std::string expected = c.refused ? "Fade duration must be positive; received " +
                                                 std::to_string(c.milliseconds) + " ms."
                                           : "";
    for (const SwitcherCommand& command :
         {SwitcherCommand(Command::Fade{duration}), SwitcherCommand(Command::Dip{duration}),
          SwitcherCommand(Command::ToggleFadeToBlack{duration})}) {
      Switcher s = withPreviewAndProgram(B, A);
      const SwitcherRuntimeState before = s.state;
      EXPECT_EQ(s.refusal(command, ms(5)), expected) << c.milliseconds;
      if (c.refused) {
        EXPECT_EQ(s.state, before) << c.milliseconds;
      }
    }
  }
  // The largest length ends exactly on the largest nanosecond count.
  Switcher s = withPreviewAndProgram(B, A);
  s.send(Command::Fade{SwitcherFadeDuration{SwitcherFadeDuration::maximumMilliseconds}}, ms(0));
  EXPECT_EQ(std::get<Automatic>(s.state.transition->pacing).duration.nanoseconds(),
            9'223'372'036'854'000'000);

  // Commands without their own duration use the defaults, which are checked the same way.
  SwitcherRuntimeState state;
  try {
    state.send(Command::Fade{}, SwitcherFadeDuration{0}, SwitcherFadeDuration{700}, ms(0), A);
    ADD_FAILURE() << "a zero default fade was taken";
  } catch (const SwitcherCommandError& error) {
    EXPECT_EQ(error, SwitcherCommandError(SwitcherCommandError::InvalidFadeDuration{0}));
    EXPECT_STREQ(error.what(), "Fade duration must be positive; received 0 ms.");
  }
  state.send(Command::Dip{}, SwitcherFadeDuration{0}, SwitcherFadeDuration{700}, ms(0), A);
  EXPECT_EQ(std::get<Automatic>(state.transition->pacing).duration,
            MediaDuration::milliseconds(700));
}

TEST(SwitcherRuntimeState, ARefusalHasAlreadyAdvancedTheValue) {
  Switcher s = withPreviewAndProgram(B, A);
  s.send(Command::Fade{}, ms(0));
  EXPECT_FALSE(s.refusal(Command::Fade{SwitcherFadeDuration{0}}, ms(2000)).empty());
  EXPECT_FALSE(s.state.transition);
  EXPECT_EQ(s.state.programInputID, B);
}

TEST(SwitcherRuntimeState, TBarHeldReleasedAndAbandoned) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> moves;  // on an idle switcher with Preview B and Program A
    bool release;
    std::optional<double> heldProgress;  // none: idle at the end
    std::optional<Uuid> program;
  };
  const Case cases[] = {
      {"negative on idle changes nothing", {-0.2}, false, std::nullopt, A},
      {"NaN on idle changes nothing", {nan}, false, std::nullopt, A},
      {"0 on idle changes nothing", {0}, false, std::nullopt, A},
      {"above 1 holds at 1 without a take", {1.7}, false, 1.0, A},
      {"infinity holds at 1", {infinity}, false, 1.0, A},
      {"released at exactly 1 takes", {1.0}, true, std::nullopt, B},
      {"released above 1 takes", {1.7}, true, std::nullopt, B},
      {"released at 0.5 stays", {0.5}, true, 0.5, A},
      {"moved back to 0 stays held", {0.4, 0}, false, 0.0, A},
      {"released at exactly 0 abandons", {0.4, 0}, true, std::nullopt, A},
      {"NaN while held counts as 0", {0.4, nan}, false, 0.0, A},
      {"negative while held then released abandons", {0.4, -3}, true, std::nullopt, A},
  };
  for (const Case& c : cases) {
    Switcher s = withPreviewAndProgram(B, A);
    std::optional<Uuid> firstID;
    for (double v : c.moves) {
      const Uuid used = s.send(Command::MoveTBar{v}, ms(10));
      if (!firstID && s.state.transition) firstID = used;
    }
    if (c.release) s.send(Command::ReleaseTBar{}, ms(20));
    s.state.advance(ms(100'000));  // a held mix never completes by time
    if (c.heldProgress) {
      ASSERT_TRUE(s.state.transition) << c.name;
      EXPECT_EQ(s.state.transition->pacing, SwitcherTransition::Pacing(Manual{*c.heldProgress}))
          << c.name;
      EXPECT_EQ(s.state.transition->id, *firstID) << c.name;  // moves keep the transition
      EXPECT_EQ(s.state.transition->button, SwitcherTransitionButton::manual) << c.name;
      EXPECT_FALSE(s.state.transition->usesOutgoingSnapshot) << c.name;
    } else {
      EXPECT_FALSE(s.state.transition) << c.name;
    }
    EXPECT_EQ(s.state.programInputID, c.program) << c.name;
    EXPECT_EQ(s.state.previewInputID, c.program == B ? A : B) << c.name;
  }
}

TEST(SwitcherRuntimeState, TBarCannotTakeOverAnAutomaticFade) {
  Switcher s = withPreviewAndProgram(B, A);
  s.send(Command::Fade{}, ms(0));
  const auto running = s.state.transition;
  s.send(Command::MoveTBar{0.9}, ms(100));
  s.send(Command::ReleaseTBar{}, ms(150));
  EXPECT_EQ(s.state.transition, running);

  // A move in the call whose advance completed the fade is ignored: the state is idle.
  s.send(Command::MoveTBar{0.6}, ms(1000));
  EXPECT_FALSE(s.state.transition);
  EXPECT_EQ(s.state.programInputID, B);
  // The next move starts a held transition back to A.
  s.send(Command::MoveTBar{0.6}, ms(1010));
  ASSERT_TRUE(s.state.transition);
  EXPECT_EQ(s.state.transition->targetInputID, A);
  EXPECT_DOUBLE_EQ(s.state.audioFollowWeight(A, ms(1010)), 0.6);
  EXPECT_DOUBLE_EQ(s.state.audioFollowWeight(B, ms(1010)), 0.4);
}

TEST(SwitcherRuntimeState, FadeToBlackReversedMidRampAndNeverRemovedByTime) {
  Switcher s = withPreviewAndProgram(B, A);
  EXPECT_EQ(s.state.blackoutLevel(ms(0)), 1);
  s.send(Command::ToggleFadeToBlack{}, ms(1000));
  EXPECT_TRUE(s.state.isFadedToBlack());  // from its first instant
  EXPECT_EQ(s.state.blackout,
            (SwitcherBlackout{ms(1000), MediaDuration::milliseconds(1000), 1, 0}));
  EXPECT_DOUBLE_EQ(s.state.blackoutLevel(ms(1200)), 0.8);

  s.send(Command::ToggleFadeToBlack{}, ms(1200));
  ASSERT_TRUE(s.state.blackout);
  EXPECT_FALSE(s.state.isFadedToBlack());
  EXPECT_DOUBLE_EQ(s.state.blackout->startLevel, 0.8);
  EXPECT_EQ(s.state.blackout->targetLevel, 1);
  EXPECT_EQ(s.state.blackout->duration, MediaDuration::milliseconds(1000));  // the full length
  EXPECT_DOUBLE_EQ(s.state.blackoutLevel(ms(1700)), 0.9);
  s.state.advance(ms(2199));
  EXPECT_TRUE(s.state.blackout);
  s.state.advance(ms(2200));  // the first advance at its end removes it
  EXPECT_FALSE(s.state.blackout);

  s.send(Command::ToggleFadeToBlack{SwitcherFadeDuration{500}}, ms(3000));
  s.state.advance(ms(1'000'000'000));
  ASSERT_TRUE(s.state.blackout);
  EXPECT_TRUE(s.state.isFadedToBlack());
  EXPECT_EQ(s.state.blackoutLevel(ms(1'000'000'000)), 0);

  // Cuts and fades go on under black; the weights ignore the blackout.
  s.send(Command::Cut{}, ms(1'000'000'001));
  EXPECT_EQ(s.state.programInputID, B);
  EXPECT_TRUE(s.state.isFadedToBlack());
  EXPECT_EQ(s.state.audioFollowWeights(ms(1'000'000'001)), (std::map<Uuid, double>{{B, 1.0}}));
}

TEST(SwitcherRuntimeState, CutDuringAFadeWhosePreviewChanged) {
  Switcher s = withPreviewAndProgram(B, A);
  s.send(Command::Fade{}, ms(0));
  s.send(Command::SelectPreview{C}, ms(200));
  EXPECT_EQ(s.state.transition->targetInputID, B);  // the fade keeps its own target
  s.send(Command::Cut{}, ms(400));
  EXPECT_FALSE(s.state.transition);
  EXPECT_EQ(s.state.programInputID, C);
  EXPECT_EQ(s.state.previewInputID, A);

  // Idle: a cut swaps the two; Preview of none empties Program.
  s.send(Command::Cut{}, ms(500));
  EXPECT_EQ(s.state.programInputID, A);
  EXPECT_EQ(s.state.previewInputID, C);
  s.send(Command::SelectPreview{std::nullopt}, ms(600));
  s.send(Command::Cut{}, ms(700));
  EXPECT_EQ(s.state.programInputID, std::nullopt);
  EXPECT_EQ(s.state.previewInputID, A);
  EXPECT_TRUE(s.state.audioFollowWeights(ms(700)).empty());
}

TEST(SwitcherRuntimeState, LetGoOfEveryInputATransitionNames) {
  struct Case {
    const char* name;
    Uuid input;
    bool fromPreview, fromProgram;
    bool keepsTransition;
    std::optional<Uuid> preview, program;
  };
  // A fade from A (Program) to B after an interrupted one from A to C: the transition
  // names B (target), A (return) and C (outgoing weight).
  const Case cases[] = {
      {"target, from Program", B, false, true, false, B, A},
      {"return, from Preview", A, true, false, false, B, A},
      {"return, from Program", A, false, true, false, B, std::nullopt},
      {"outgoing only, from Preview", C, true, false, false, B, A},
      {"outgoing, from Program", C, false, true, false, B, A},
      {"both flags off", C, false, false, true, B, A},
      {"an input it does not name", D, true, true, true, B, A},
      {"the Preview input, from Preview", B, true, true, false, std::nullopt, A},
  };
  for (const Case& c : cases) {
    Switcher s = withPreviewAndProgram(C, A);
    s.send(Command::Fade{}, ms(0));
    s.send(Command::SelectPreview{B}, ms(100));
    s.send(Command::Fade{}, ms(500));
    ASSERT_EQ(s.state.transition->outgoingAudioWeights.size(), 2u);
    s.state.letGo(c.input, c.fromPreview, c.fromProgram);
    EXPECT_EQ(s.state.transition.has_value(), c.keepsTransition) << c.name;
    EXPECT_EQ(s.state.previewInputID, c.preview) << c.name;
    EXPECT_EQ(s.state.programInputID, c.program) << c.name;
  }
}

TEST(SwitcherRuntimeState, SelectPreviewChecksNothing) {
  Switcher s;
  s.send(Command::SelectPreview{D}, ms(0));
  EXPECT_EQ(s.state.previewInputID, D);
  EXPECT_EQ(s.state.tally(D), (SwitcherTally{true, false}));
  EXPECT_EQ(s.state.tally(A), (SwitcherTally{false, false}));
}

TEST(SwitcherRuntimeState, ProgressIsComputedFromTheTwoCountsInDouble) {
  SwitcherTransition t;
  t.pacing = Automatic{MediaTimestamp(10), MediaDuration(3)};
  EXPECT_EQ(t.progress(MediaTimestamp(10)), 0);
  EXPECT_EQ(t.progress(MediaTimestamp(5)), 0);
  EXPECT_EQ(t.progress(MediaTimestamp(11)), 1.0 / 3.0);
  EXPECT_EQ(t.progress(MediaTimestamp(12)), 2.0 / 3.0);
  EXPECT_EQ(t.progress(MediaTimestamp(100)), 1);
}

TEST(SwitcherCommandOrigin, FourRawTexts) {
  ASSERT_EQ(allSwitcherCommandOrigins.size(), 4u);
  EXPECT_EQ(toString(SwitcherCommandOrigin::operator_), "operator");
  EXPECT_EQ(fromString<SwitcherCommandOrigin>("director"), SwitcherCommandOrigin::director);
  EXPECT_EQ(fromString<SwitcherCommandOrigin>("api"), SwitcherCommandOrigin::api);
  EXPECT_EQ(fromString<SwitcherCommandOrigin>("Operator"), std::nullopt);
  EXPECT_EQ(fromString<SwitcherCommandOrigin>("operator_"), std::nullopt);
}

TEST(SwitcherCommand, CasesInTheirOrder) {
  EXPECT_EQ(SwitcherCommand(Command::SelectPreview{}).value().index(), 0u);
  EXPECT_EQ(SwitcherCommand(Command::Fade{}).value().index(), 1u);
  EXPECT_EQ(SwitcherCommand(Command::Dip{}).value().index(), 2u);
  EXPECT_EQ(SwitcherCommand(Command::MoveTBar{}).value().index(), 3u);
  EXPECT_EQ(SwitcherCommand(Command::ToggleFadeToBlack{}).value().index(), 4u);
  EXPECT_EQ(SwitcherCommand(Command::Cut{}).value().index(), 5u);
  EXPECT_EQ(SwitcherCommand(Command::ReleaseTBar{}).value().index(), 6u);
  EXPECT_NE(SwitcherCommand(Command::MoveTBar{0.5}), SwitcherCommand(Command::MoveTBar{0.6}));
}

}  // namespace
}  // namespace vorlantic

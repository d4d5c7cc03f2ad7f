#include "model/document/autosave_scheduler.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlantic {
namespace {

// Nothing pending after `changes` changes.
AutosaveScheduler idleAfter(std::uint64_t changes) {
  AutosaveScheduler scheduler;
  scheduler.changeToken = changes;
  return scheduler;
}

TEST(AutosaveScheduler, OneChangeIsDueAfterTheQuietPeriod) {
  AutosaveScheduler scheduler;
  EXPECT_FALSE(scheduler.isDue(0));
  scheduler.recordChange(10);
  const struct {
    double at;
    bool due;
  } cases[] = {{10, false}, {12.9, false}, {13, true}, {14, true}};
  for (const auto& c : cases) EXPECT_EQ(scheduler.isDue(c.at), c.due) << c.at;
}

TEST(AutosaveScheduler, SteadyChangesAreDueWhenTheFirstIsTwentySecondsOld) {
  AutosaveScheduler scheduler;
  for (int t = 0; t < 20; ++t) {
    scheduler.recordChange(t);
    EXPECT_FALSE(scheduler.isDue(t + 0.5)) << t;
  }
  scheduler.recordChange(20);
  EXPECT_TRUE(scheduler.isDue(20));
  EXPECT_EQ(scheduler.firstUnsavedChange, 0);
  EXPECT_EQ(scheduler.changeToken, 21u);
}

TEST(AutosaveScheduler, NothingIsDueWhileAWriteIsInFlight) {
  AutosaveScheduler scheduler;
  scheduler.recordChange(0);
  const std::uint64_t token = scheduler.beginSave();
  EXPECT_EQ(scheduler.inFlightToken, token);
  EXPECT_FALSE(scheduler.isDue(100));
  scheduler.recordSaveSucceeded(token);
  EXPECT_EQ(scheduler, idleAfter(1));
}

TEST(AutosaveScheduler, AChangeDuringAWriteStaysPending) {
  AutosaveScheduler scheduler;
  scheduler.recordChange(0);
  const std::uint64_t token = scheduler.beginSave();
  scheduler.recordChange(1);
  scheduler.recordSaveSucceeded(token);
  EXPECT_EQ(scheduler.firstUnsavedChange, 0);
  EXPECT_EQ(scheduler.lastChange, 1);
  EXPECT_FALSE(scheduler.isWriteInFlight());
  EXPECT_TRUE(scheduler.isDue(4));
}

// A save starts a write while an autosave is in flight: the first write's success must
// not end the second one or clear what it has yet to write.
TEST(AutosaveScheduler, WritesInFlightEndInOrderAndOnlyTheLastClearsThePendingTimes) {
  AutosaveScheduler scheduler;
  scheduler.recordChange(0);
  const std::uint64_t first = scheduler.beginSave();
  scheduler.recordChange(1);
  const std::uint64_t second = scheduler.beginSave();
  EXPECT_EQ(scheduler.writesInFlight, 2);
  scheduler.recordSaveSucceeded(first);
  EXPECT_TRUE(scheduler.isWriteInFlight());
  EXPECT_EQ(scheduler.inFlightToken, second);
  EXPECT_EQ(scheduler.firstUnsavedChange, 0);
  EXPECT_FALSE(scheduler.isDue(100));
  scheduler.recordSaveSucceeded(second);
  EXPECT_FALSE(scheduler.isWriteInFlight());
  EXPECT_FALSE(scheduler.firstUnsavedChange);
  EXPECT_FALSE(scheduler.lastChange);
}

TEST(AutosaveScheduler, AnEarlierFailureWhileANewerWriteRunsIsSettledByTheNewer) {
  AutosaveScheduler scheduler;
  scheduler.recordChange(0);
  scheduler.beginSave();
  const std::uint64_t second = scheduler.beginSave();
  scheduler.recordSaveFailed(5);
  EXPECT_TRUE(scheduler.isWriteInFlight());
  scheduler.recordSaveSucceeded(second);
  EXPECT_FALSE(scheduler.retryNotBefore);
  EXPECT_EQ(scheduler.consecutiveFailures, 0);
  EXPECT_FALSE(scheduler.firstUnsavedChange);
}

TEST(AutosaveScheduler, FailuresWaitTwoFourEightSixteenThenThirtySeconds) {
  AutosaveScheduler scheduler;
  scheduler.recordChange(0);
  double at = 10;
  for (double wait : {2.0, 4.0, 8.0, 16.0, 30.0, 30.0, 30.0}) {
    ASSERT_TRUE(scheduler.isDue(at));
    scheduler.beginSave();
    scheduler.recordSaveFailed(at);
    EXPECT_EQ(scheduler.retryNotBefore, at + wait);
    // The quiet rule already holds: the retry comes as soon as the wait is over.
    EXPECT_FALSE(scheduler.isDue(at + wait - 0.01));
    EXPECT_TRUE(scheduler.isDue(at + wait));
    EXPECT_EQ(scheduler.firstUnsavedChange, 0);
    at += wait;
  }
  const std::uint64_t token = scheduler.beginSave();
  scheduler.recordSaveSucceeded(token);
  EXPECT_EQ(scheduler.consecutiveFailures, 0);
  EXPECT_FALSE(scheduler.retryNotBefore);
}

TEST(AutosaveScheduler, TheWaitAndTheFailureCountCannotOverflow) {
  EXPECT_EQ(AutosaveScheduler::retryWait(64), 30);
  EXPECT_EQ(AutosaveScheduler::retryWait(std::numeric_limits<std::int64_t>::max()), 30);
  AutosaveScheduler scheduler;
  scheduler.consecutiveFailures = std::numeric_limits<std::int64_t>::max();
  scheduler.recordSaveFailed(0);
  EXPECT_EQ(scheduler.consecutiveFailures, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(scheduler.retryNotBefore, 30);
}

TEST(AutosaveScheduler, TheChangeTokenWraps) {
  AutosaveScheduler scheduler;
  scheduler.changeToken = std::numeric_limits<std::uint64_t>::max();
  scheduler.recordChange(0);
  EXPECT_EQ(scheduler.changeToken, 0u);
}

TEST(AutosaveScheduler, DisableForgetsWhatIsPendingButNotTheToken) {
  AutosaveScheduler scheduler;
  scheduler.recordChange(0);
  scheduler.beginSave();
  scheduler.recordSaveFailed(1);
  scheduler.beginSave();
  scheduler.disable();
  EXPECT_EQ(scheduler, idleAfter(1));
}

}  // namespace
}  // namespace vorlantic

#include "platform/observation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/tests/generous_wait.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

using testsupport::generous;

class ObservationTest : public ::testing::Test {
 protected:
  void SetUp() override { main.runUntilIdle(); }
  void TearDown() override { main.runUntilIdle(); }
  MainQueue& main = MainQueue::shared();
};

TEST_F(ObservationTest, SubjectDeliversOnTheNamedQueueInOrder) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-observer");
  Subject<int, std::string> subject;
  std::vector<std::string> seen;
  bool alwaysOnQueue = true;
  Subscription token = subject.subscribe(queue, [&](const int& n, const std::string& text) {
    alwaysOnQueue = alwaysOnQueue && queue.isCurrent();
    seen.push_back(std::to_string(n) + text);
  });
  std::string text = "a";
  subject.send(1, text);
  text = "changed";  // deliveries carry copies
  subject.send(2, "b");
  queue.sync([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"1a", "2b"}));
  EXPECT_TRUE(alwaysOnQueue);
}

TEST_F(ObservationTest, SubjectWithoutPayloadAndSeveralObservers) {
  Subject<> subject;
  int first = 0;
  int second = 0;
  Subscription a = subject.subscribe(main, [&] { ++first; });
  Subscription b = subject.subscribe(main, [&] { ++second; });
  subject.send();
  subject.send();
  main.runUntilIdle();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
}

TEST_F(ObservationTest, ObservableGivesTheCurrentValueThenEveryChange) {
  Observable<std::string> name("Untitled Show");
  name.set("Morning Show");
  std::vector<std::string> seen;
  Subscription token =
      name.subscribe(main, [&](const std::string& value) { seen.push_back(value); });
  name.set("Evening Show");
  name.set("Evening Show");  // every set is announced
  main.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"Morning Show", "Evening Show", "Evening Show"}));
  EXPECT_EQ(name.get(), "Evening Show");
}

TEST_F(ObservationTest, ConcurrentSettersEndWithTheLastValueDelivered) {
  Observable<int> value(0);
  int last = -1;
  Subscription token = value.subscribe(main, [&](const int& v) { last = v; });
  std::vector<std::thread> setters;
  for (int t = 0; t < 4; ++t)
    setters.emplace_back([&, t] {
      for (int i = 1; i <= 100; ++i) value.set(t * 1000 + i);
    });
  for (auto& setter : setters) setter.join();
  main.runUntilIdle();
  EXPECT_EQ(last, value.get());
}

TEST_F(ObservationTest, DroppingTheTokenStopsCallbacksAlreadyQueued) {
  Subject<int> subject;
  int calls = 0;
  {
    Subscription token = subject.subscribe(main, [&](const int&) { ++calls; });
    subject.send(1);  // queued on the main queue, not yet run
    EXPECT_TRUE(token.isActive());
  }
  subject.send(2);
  main.runUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST_F(ObservationTest, MovingATokenKeepsOneSubscriptionAndAssigningEndsTheOld) {
  Subject<int> subject;
  std::vector<int> first;
  std::vector<int> second;
  Subscription token = subject.subscribe(main, [&](const int& v) { first.push_back(v); });
  Subscription moved = std::move(token);
  EXPECT_FALSE(token.isActive());  // NOLINT(bugprone-use-after-move)
  subject.send(1);
  main.runUntilIdle();
  moved = subject.subscribe(main, [&](const int& v) { second.push_back(v); });
  subject.send(2);
  main.runUntilIdle();
  EXPECT_EQ(first, (std::vector<int>{1}));
  EXPECT_EQ(second, (std::vector<int>{2}));
}

TEST_F(ObservationTest, ACallbackMayEndItsOwnSubscription) {
  Subject<int> subject;
  int calls = 0;
  Subscription token;
  token = subject.subscribe(main, [&](const int&) {
    ++calls;
    token.cancel();
  });
  subject.send(1);
  subject.send(2);
  main.runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(ObservationTest, TokenOutlivingItsSubjectIsHarmless) {
  Subscription token;
  int calls = 0;
  {
    Subject<int> subject;
    token = subject.subscribe(main, [&](const int&) { ++calls; });
    subject.send(1);
  }
  main.runUntilIdle();
  EXPECT_EQ(calls, 1);
  token.cancel();
}

TEST_F(ObservationTest, CancellingFromAnotherThreadWaitsForACallbackInProgress) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-observer-wait");
  Subject<int> subject;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto token = std::make_unique<Subscription>(subject.subscribe(queue, [&](const int&) {
    started.set_value();
    released.wait();
    finished = true;
  }));
  subject.send(1);
  ASSERT_EQ(started.get_future().wait_for(generous), std::future_status::ready);
  std::atomic<bool> finishedWhenDropped{false};
  std::thread dropper([&] {
    token.reset();
    finishedWhenDropped = finished.load();
  });
  std::this_thread::sleep_for(20ms);  // lets the dropper block; not asserted on
  release.set_value();
  dropper.join();
  EXPECT_TRUE(finishedWhenDropped);
}

}  // namespace
}  // namespace vorlantic

#include "sources/relay/stream_relay_session_keeper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vorlantic::stream_relay_session_keeper_test {
namespace {

using namespace std::chrono_literals;
using Answer = StreamRelaySessionAnswer;
using Event = StreamRelaySessionKeeper::Event;
using R = StreamRelayRefusal;

constexpr auto eventWait = 10s;  // real time, for an event that follows at once

Answer running(Answer::State state, bool phone = false) {
  return {Answer::Running{state, std::chrono::system_clock::time_point(), phone, 60}};
}
Answer starting() { return running(Answer::State::starting); }
Answer ready(bool phone) { return running(Answer::State::ready, phone); }
Answer noSession(std::optional<Answer::EndReason> reason) { return {Answer::NoSession{reason}}; }
Answer refused(R::Case refusal) { return {Answer::Refused{R(refusal)}}; }

// The service as the keeper calls it, and the keeper's clock: each session call takes the
// next answer (blocking while none is planned), and each sleep waits for the test to move
// the clock.
class Scripted final : public StreamRelaySessionCalls {
 public:
  struct Call {
    std::string kind;  // "start", "renew", "end", "tally"
    std::optional<StreamRelayTally> tally;
    bool operator==(const Call&) const = default;
  };

  mutable std::mutex lock;
  mutable std::condition_variable_any changed;
  mutable std::deque<Answer> answers;
  mutable std::vector<Call> calls;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::chrono::nanoseconds clock{0};
  int sleeping = 0;
  std::vector<Event> events;
  std::vector<bool> sessionChanges;
  std::optional<std::string> key = "key";
  bool holdsEnds = false;  // end requests wait until the test lets them finish

  void plan(std::initializer_list<Answer> more) {
    std::lock_guard guard(lock);
    answers.insert(answers.end(), more);
    changed.notify_all();
  }
  StreamRelaySessionAnswer startSession(const NetworkRelayAddress&,
                                        const std::string&) const override {
    return answered({"start", std::nullopt});
  }
  StreamRelaySessionAnswer renewSession(const NetworkRelayAddress&, const std::string&,
                                        const std::optional<StreamRelayTally>& t) const override {
    return answered({"renew", t});
  }
  void endSession(const NetworkRelayAddress&, const std::string&) const override {
    std::unique_lock guard(lock);
    calls.push_back({"end", std::nullopt});
    changed.notify_all();
    changed.wait(guard, [&] { return !holdsEnds; });
  }
  void sendTally(const NetworkRelayAddress&, const std::string&,
                 const StreamRelayTally& t) const override {
    std::lock_guard guard(lock);
    calls.push_back({"tally", t});
    changed.notify_all();
  }

  bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) {
    std::unique_lock guard(lock);
    sleeps.push_back(duration);
    const auto deadline = clock + duration;
    ++sleeping;
    changed.notify_all();
    const bool woke = changed.wait(guard, stop, [&] { return clock >= deadline; });
    --sleeping;
    changed.notify_all();
    return woke;
  }
  std::chrono::system_clock::time_point now() {
    std::lock_guard guard(lock);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(clock));
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard guard(lock);
    clock += by;
    changed.notify_all();
  }

  template <class Ready>
  bool waitFor(Ready ready) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, eventWait, ready);
  }
  // The keeper asleep after `n` sleeps.
  bool asleep(std::size_t n) {
    return waitFor([&] { return sleeping == 1 && sleeps.size() == n; });
  }
  bool callsReach(std::size_t n) {
    return waitFor([&] { return calls.size() >= n; });
  }
  bool eventsReach(std::size_t n) {
    return waitFor([&] { return events.size() >= n; });
  }
  std::vector<std::string> kinds() {
    std::lock_guard guard(lock);
    std::vector<std::string> found;
    for (const Call& c : calls) found.push_back(c.kind);
    return found;
  }

 private:
  Answer answered(Call call) const {
    std::unique_lock guard(lock);
    calls.push_back(call);
    changed.notify_all();
    changed.wait(guard, [&] { return !answers.empty(); });
    Answer next = answers.front();
    answers.pop_front();
    return next;
  }
};

NetworkRelayAddress address(const std::string& id = std::string(32, 'a')) {
  NetworkRelayAddress a;
  a.id = id;
  a.controlSecret = std::string(64, 'f');
  a.host = "hel1.relay.example.test";
  return a;
}

class StreamRelaySessionKeeperTest : public ::testing::Test {
 protected:
  std::shared_ptr<Scripted> service = std::make_shared<Scripted>();

  std::unique_ptr<StreamRelaySessionKeeper> keeper(const NetworkRelayAddress& a = address()) {
    auto made = std::make_unique<StreamRelaySessionKeeper>(
        a, NetworkRelayRegion::helsinki, service,
        [s = service] {
          std::lock_guard guard(s->lock);
          return s->key;
        },
        [s = service](const Event& event) {
          std::lock_guard guard(s->lock);
          s->events.push_back(event);
          s->changed.notify_all();
        },
        [s = service](std::chrono::nanoseconds d, std::stop_token stop) {
          return s->sleep(d, stop);
        },
        [s = service] { return s->now(); });
    made->setSessionChanged([s = service](bool running) {
      // Called under the keeper's lock, never the service's.
      std::lock_guard guard(s->lock);
      s->sessionChanges.push_back(running);
      s->changed.notify_all();
    });
    return made;
  }
};

TEST_F(StreamRelaySessionKeeperTest, AnswersEventsAndPace) {
  struct Step {
    Answer answer;
    std::optional<Event> event;
    std::optional<std::chrono::seconds> pause;  // none: the loop ends; 0: at once
    const char* next;                           // the call that follows
  };
  const Event preparing{
      Event::Preparing{"Starting a server in Helsinki. This takes about a minute."}};
  const std::vector<Step> steps{
      {starting(), preparing, 3s, "renew"},
      {ready(true), Event{Event::Read{}}, 10s, "renew"},
      {ready(false), Event{Event::WaitingForPhone{}}, 3s, "renew"},
      {noSession(Answer::EndReason::expired), std::nullopt, 0s, "start"},
      {ready(true), Event{Event::Read{}}, 10s, "renew"},
      {noSession(Answer::EndReason::serverLost),
       Event{Event::AwaitOperator{
           "Its relay server in Helsinki was lost. Start it again to receive."}},
       std::nullopt, nullptr},
  };
  auto k = keeper();
  k->start();
  k->start();  // one loop
  std::size_t sleeps = 0, events = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    ASSERT_TRUE(service->callsReach(i + 1));
    service->plan({step.answer});
    if (step.event) {
      ASSERT_TRUE(service->eventsReach(++events));
      std::lock_guard guard(service->lock);
      EXPECT_EQ(service->events.back(), *step.event);
    }
    if (step.pause && *step.pause > 0s) {
      ASSERT_TRUE(service->asleep(++sleeps));
      {
        std::lock_guard guard(service->lock);
        EXPECT_EQ(service->sleeps.back(), *step.pause);
        EXPECT_EQ(service->calls.size(), i + 1) << "nothing before the pause is over";
      }
      service->advance(*step.pause);
    }
    if (step.next) {
      ASSERT_TRUE(service->callsReach(i + 2));
      EXPECT_EQ(service->kinds()[i + 1], step.next);
    }
  }
  ASSERT_TRUE(service->waitFor([&] { return service->sessionChanges.size() == 2; }));
  EXPECT_EQ(service->sessionChanges, (std::vector<bool>{true, false}));
  k->stop();
  EXPECT_EQ(service->kinds().size(), steps.size()) << "no end request after no session";
}

TEST_F(StreamRelaySessionKeeperTest, EndingsAndRefusals) {
  const struct {
    const char* what;
    Answer answer;
    Event event;
    bool stopEnds;
  } cases[] = {
      {"its 24 hours", noSession(Answer::EndReason::ended),
       Event{
           Event::AwaitOperator{"Its 24 hours on the relay are over. Start it again to receive."}},
       false},
      {"ended without a reason", noSession(std::nullopt),
       Event{
           Event::AwaitOperator{"Its session on the relay was ended. Start it again to receive."}},
       false},
      {"an unknown address", refused(R::UnknownStream{}),
       Event{Event::AwaitOperator{
           "This input's address no longer exists. Make a new one with New Address\u2026"}},
       false},
      {"no slots", refused(R::NoSlots{}),
       Event{Event::AwaitOperator{"No slots in Helsinki right now. Try again later."}}, false},
      {"a first start that fails", refused(R::ServerUnavailable{}),
       Event{Event::Offline{"A server could not be started in Helsinki. Try again in a moment."}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service = std::make_shared<Scripted>();
    auto k = keeper(address(std::string(32, 'b')));
    k->start();
    service->plan({c.answer});
    ASSERT_TRUE(service->eventsReach(1));
    EXPECT_EQ(service->events[0], c.event);
    k->stop();
    if (c.stopEnds) {
      ASSERT_TRUE(service->callsReach(2));
      EXPECT_EQ(service->kinds(), (std::vector<std::string>{"start", "end"}));
    } else {
      EXPECT_EQ(service->kinds(), (std::vector<std::string>{"start"}));
    }
    EXPECT_TRUE(StreamRelaySessionKeeper::waitForEndingsAtMost(5s));
  }
}

TEST_F(StreamRelaySessionKeeperTest, FailedRenewalsAreRetriedSilentlyFor240Seconds) {
  auto k = keeper();
  k->start();
  service->plan({ready(true)});
  ASSERT_TRUE(service->asleep(1));
  service->advance(100s);
  service->plan({refused(R::Unreachable{})});
  ASSERT_TRUE(service->asleep(2));
  EXPECT_EQ(service->sleeps.back(), 15s);
  EXPECT_EQ(service->events.size(), 1u) << "no event for a passing failure";
  service->advance(140s);  // 240 s since the last good answer
  service->plan({refused(R::Unreachable{})});
  ASSERT_TRUE(service->eventsReach(2));
  EXPECT_EQ(service->events.back(),
            (Event{Event::Offline{
                "This computer could not reach the relay service. Check the network."}}));
  EXPECT_EQ(service->kinds(), (std::vector<std::string>{"start", "renew", "renew"}));
  k->stop();
  ASSERT_TRUE(service->callsReach(4)) << "the session may still exist";
  EXPECT_EQ(service->kinds().back(), "end");
}

TEST_F(StreamRelaySessionKeeperTest, WithoutAKeyOnlyTheOperatorCanHelp) {
  {
    std::lock_guard guard(service->lock);
    service->key.reset();
  }
  auto k = keeper();
  k->start();
  ASSERT_TRUE(service->eventsReach(1));
  EXPECT_EQ(service->events[0],
            (Event{Event::AwaitOperator{
                "Receiving over the internet needs the relay account key to be set."}}));
  EXPECT_TRUE(service->kinds().empty()) << "nothing is sent without a key";
  k->stop();

  // A key that goes away while a session is held passes like a failed renewal.
  service = std::make_shared<Scripted>();
  auto held = keeper();
  held->start();
  service->plan({ready(true)});
  ASSERT_TRUE(service->asleep(1));
  {
    std::lock_guard guard(service->lock);
    service->key.reset();
  }
  service->advance(10s);
  ASSERT_TRUE(service->asleep(2));
  EXPECT_EQ(service->sleeps.back(), 15s);
  EXPECT_EQ(service->events.size(), 1u);
  held->handOff();
}

TEST_F(StreamRelaySessionKeeperTest, AStopDuringARenewalEndsTheSessionBeforeTheNextKeeperStarts) {
  auto k = keeper();
  k->start();
  service->plan({ready(false)});
  ASSERT_TRUE(service->asleep(1));
  service->advance(3s);
  ASSERT_TRUE(service->callsReach(2));  // the renewal is under way
  {
    std::lock_guard guard(service->lock);
    service->holdsEnds = true;
  }
  k->stop();
  ASSERT_TRUE(service->callsReach(3));
  EXPECT_EQ(service->kinds(), (std::vector<std::string>{"start", "renew", "end"}));
  EXPECT_EQ(service->sessionChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(StreamRelaySessionKeeper::waitForEndingsAtMost(50ms)) << "the end is under way";
  service->plan({ready(true)});  // the answer that was under way
  auto next = keeper();
  next->start();
  // Its start waits for the end request; the answer of the stopped renewal tells nothing.
  ASSERT_TRUE(service->waitFor([&] { return service->answers.empty(); }));
  EXPECT_EQ(service->kinds().size(), 3u) << "no start before the end is done";
  {
    std::lock_guard guard(service->lock);
    service->holdsEnds = false;
    service->changed.notify_all();
  }
  EXPECT_TRUE(StreamRelaySessionKeeper::waitForEndingsAtMost(5s));
  ASSERT_TRUE(service->callsReach(4));
  EXPECT_EQ(service->kinds().back(), "start");
  service->plan({ready(true)});
  ASSERT_TRUE(service->eventsReach(2));
  EXPECT_EQ(service->events.size(), 2u) << "the stopped keeper's answer reports nothing";
  EXPECT_EQ(service->sessionChanges, (std::vector<bool>{true, false, true}));
  next->handOff();
  EXPECT_EQ(service->kinds().size(), 4u) << "a hand-off sends no end request";
}

TEST_F(StreamRelaySessionKeeperTest, AHandedOffSessionIsRenewedByTheNextKeeperAtOnce) {
  auto k = keeper();
  k->start();
  service->plan({ready(true)});
  ASSERT_TRUE(service->asleep(1));
  k->handOff();
  auto next = keeper();
  next->start();
  ASSERT_TRUE(service->callsReach(2));
  EXPECT_EQ(service->kinds(), (std::vector<std::string>{"start", "start"}));
  next->stop();
  service->plan({ready(true)});
}

TEST_F(StreamRelaySessionKeeperTest, TallyGoesOutOnceAfterTheStartAndOncePerChange) {
  auto k = keeper();
  k->setTally({true, false});
  k->setTally({true, false});
  k->start();
  ASSERT_TRUE(service->callsReach(1));
  EXPECT_EQ(service->kinds(), (std::vector<std::string>{"start"})) << "no tally before a session";
  service->plan({ready(true)});
  ASSERT_TRUE(service->callsReach(2));
  EXPECT_EQ(service->calls[1], (Scripted::Call{"tally", StreamRelayTally{true, false}}));
  ASSERT_TRUE(service->asleep(1));
  k->setTally({true, false});  // unchanged: nothing
  k->setTally({false, true});
  ASSERT_TRUE(service->callsReach(3));
  EXPECT_EQ(service->calls[2], (Scripted::Call{"tally", StreamRelayTally{false, true}}));
  service->advance(10s);
  ASSERT_TRUE(service->callsReach(4));
  EXPECT_EQ(service->calls[3], (Scripted::Call{"renew", StreamRelayTally{false, true}}))
      << "each renewal carries the tally";
  k->stop();
  service->plan({ready(true)});
  ASSERT_TRUE(service->callsReach(5));
  EXPECT_EQ(service->kinds().back(), "end");
}

}  // namespace
}  // namespace vorlantic::stream_relay_session_keeper_test

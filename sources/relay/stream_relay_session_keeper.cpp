#include "sources/relay/stream_relay_session_keeper.h"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vorlantic {

namespace stream_relay_session_keeper {
namespace {

// One end request of a stopped keeper, waited for by the next keeper of its address.
struct Ending {
  std::mutex lock;
  std::condition_variable_any finished;
  bool done = false;

  void finish() {
    std::lock_guard guard(lock);
    done = true;
    finished.notify_all();
  }
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(lock);
    return finished.wait_until(guard, deadline, [this] { return done; });
  }
};

std::mutex& endingLock() {
  static auto* const lock = new std::mutex;
  return *lock;
}
std::map<std::string, std::shared_ptr<Ending>>& endings() {
  static auto* const registry = new std::map<std::string, std::shared_ptr<Ending>>;
  return *registry;
}

void named(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace
}  // namespace stream_relay_session_keeper

struct StreamRelaySessionKeeper::State {
  const NetworkRelayAddress address;
  const NetworkRelayRegion region;
  const std::shared_ptr<const StreamRelaySessionCalls> calls;
  const KeyProvider serviceAccountKey;
  const Events events;
  Sleep sleep;
  Now now;

  std::mutex lock;  // guards what follows
  bool started = false;
  std::optional<std::stop_source> task;  // none once stopped or handed off
  bool hasSession = false;
  std::optional<StreamRelayTally> tally;
  std::function<void(bool)> sessionChanged;
  bool toldRunning = false;
  // The tally channel: only the newest unsent tally.
  std::optional<StreamRelayTally> pendingTally;
  std::condition_variable_any tallyArrived;

  State(NetworkRelayAddress address, NetworkRelayRegion region,
        std::shared_ptr<const StreamRelaySessionCalls> calls, KeyProvider key, Events events)
      : address(std::move(address)),
        region(region),
        calls(std::move(calls)),
        serviceAccountKey(std::move(key)),
        events(std::move(events)) {}

  std::optional<std::string> key() const {
    return serviceAccountKey ? serviceAccountKey() : std::nullopt;
  }
  void report(const Event& event) const {
    if (events) events(event);
  }
  void toldStoppedLocked() {
    if (!toldRunning) return;
    toldRunning = false;
    if (sessionChanged) sessionChanged(false);
  }
  void putTallyLocked(const StreamRelayTally& value) {
    pendingTally = value;
    tallyArrived.notify_all();
  }

  void runLoop(std::stop_token stop);
  void tallySender(std::stop_token stop);
};

void StreamRelaySessionKeeper::State::runLoop(std::stop_token stop) {
  namespace local = stream_relay_session_keeper;
  using Answer = StreamRelaySessionAnswer;
  using R = StreamRelayRefusal;
  // A stopped keeper of the same address may still be ending the session: start after it.
  std::shared_ptr<local::Ending> earlier;
  {
    std::lock_guard guard(local::endingLock());
    if (const auto found = local::endings().find(address.id); found != local::endings().end()) {
      earlier = found->second;
      local::endings().erase(found);
    }
  }
  if (earlier) earlier->waitUntil(std::chrono::steady_clock::time_point::max());
  const std::string r(displayName(region));
  auto lastGood = now();
  const auto endLoop = [this] {
    std::lock_guard guard(lock);
    toldStoppedLocked();
  };
  while (!stop.stop_requested()) {
    const std::optional<std::string> key = this->key();
    bool hadSession;
    std::optional<StreamRelayTally> copied;
    {
      std::lock_guard guard(lock);
      hadSession = hasSession;
      hasSession = true;
      copied = tally;
    }
    // No key is a refusal only the operator can mend, unless it passes while a session
    // is held.
    Answer answer{Answer::Refused{R(R::NoPass{})}};
    if (key)
      answer = hadSession ? calls->renewSession(address, *key, copied)
                          : calls->startSession(address, *key);
    if (stop.stop_requested()) break;
    std::optional<Event> event;
    std::optional<std::chrono::nanoseconds> pause;
    if (const auto* running = std::get_if<Answer::Running>(&answer.value)) {
      {
        std::lock_guard guard(lock);
        hasSession = true;
        if (!toldRunning && task) {
          toldRunning = true;
          if (sessionChanged) sessionChanged(true);
        }
        // The start request carries no tally; the sender passes it on.
        if (!hadSession && copied) putTallyLocked(*copied);
      }
      lastGood = now();
      if (running->state == Answer::State::starting) {
        event =
            Event{Event::Preparing{"Starting a server in " + r + ". This takes about a minute."}};
        pause = startingPace;
      } else if (running->phoneConnected) {
        event = Event{Event::Read{}};
        pause = readingPace;
      } else {
        event = Event{Event::WaitingForPhone{}};
        pause = waitingPace;
      }
    } else if (const auto* none = std::get_if<Answer::NoSession>(&answer.value)) {
      {
        std::lock_guard guard(lock);
        hasSession = false;
      }
      using E = Answer::EndReason;
      if (none->reason == E::expired) {
        pause = std::chrono::nanoseconds(0);
      } else if (none->reason == E::ended) {
        event = Event{
            Event::AwaitOperator{"Its 24 hours on the relay are over. Start it again to receive."}};
      } else if (none->reason == E::serverLost) {
        event = Event{Event::AwaitOperator{"Its relay server in " + r +
                                           " was lost. Start it again to receive."}};
      } else {
        event = Event{
            Event::AwaitOperator{"Its session on the relay was ended. Start it again to receive."}};
      }
    } else {
      const R& refusal = std::get<Answer::Refused>(answer.value).refusal;
      const bool operatorOnly = refusal.is<R::BadRegion>() || refusal.is<R::UnknownStream>() ||
                                refusal.is<R::WrongSecret>() || refusal.is<R::NoSlots>();
      if (operatorOnly) {
        std::lock_guard guard(lock);
        hasSession = false;
      }
      const bool passing = !operatorOnly && hadSession && now() - lastGood < failureGrace;
      if (passing)
        pause = failedPace;
      else if (operatorOnly || refusal.is<R::NoPass>())
        event = Event{Event::AwaitOperator{refusal.operatorText(region)}};
      else
        event = Event{Event::Offline{refusal.operatorText(region)}};
    }
    if (event) report(*event);
    if (!pause) break;
    if (pause->count() > 0 && !sleep(*pause, stop)) break;
  }
  endLoop();
}

void StreamRelaySessionKeeper::State::tallySender(std::stop_token stop) {
  while (true) {
    StreamRelayTally next;
    {
      std::unique_lock guard(lock);
      if (!tallyArrived.wait(guard, stop, [this] { return pendingTally.has_value(); })) return;
      next = *pendingTally;
      pendingTally.reset();
    }
    if (const std::optional<std::string> key = this->key()) calls->sendTally(address, *key, next);
  }
}

StreamRelaySessionKeeper::StreamRelaySessionKeeper(
    NetworkRelayAddress address, NetworkRelayRegion region,
    std::shared_ptr<const StreamRelaySessionCalls> calls, KeyProvider serviceAccountKey,
    Events events, Sleep sleep, Now now)
    : state_(std::make_shared<State>(std::move(address), region, std::move(calls),
                                     std::move(serviceAccountKey), std::move(events))) {
  state_->sleep =
      sleep ? std::move(sleep) : Sleep([](std::chrono::nanoseconds duration, std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any woken;
        std::unique_lock guard(lock);
        return !woken.wait_for(guard, stop, duration, [] { return false; }) &&
               !stop.stop_requested();
      });
  state_->now = now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); });
}

StreamRelaySessionKeeper::~StreamRelaySessionKeeper() {
  std::lock_guard guard(state_->lock);
  if (state_->task) state_->task->request_stop();
}

void StreamRelaySessionKeeper::start() {
  std::stop_source source;
  {
    std::lock_guard guard(state_->lock);
    if (state_->started) return;
    state_->started = true;
    state_->task = source;
  }
  std::thread([state = state_, token = source.get_token()] {
    stream_relay_session_keeper::named("relay-keeper");
    state->runLoop(token);
  }).detach();
  std::thread([state = state_, token = source.get_token()] {
    stream_relay_session_keeper::named("relay-tally");
    state->tallySender(token);
  }).detach();
}

void StreamRelaySessionKeeper::finishKeeping(bool endsSession) {
  namespace local = stream_relay_session_keeper;
  bool hadSession;
  {
    std::lock_guard guard(state_->lock);
    if (state_->task) state_->task->request_stop();
    state_->task.reset();
    hadSession = state_->hasSession;
    state_->hasSession = false;
    state_->toldStoppedLocked();
  }
  if (!endsSession || !hadSession) return;
  auto ending = std::make_shared<local::Ending>();
  {
    std::lock_guard guard(local::endingLock());
    local::endings()[state_->address.id] = ending;
  }
  std::thread([state = state_, ending] {
    local::named("relay-ending");
    if (const std::optional<std::string> key = state->key())
      state->calls->endSession(state->address, *key);
    ending->finish();
  }).detach();
}

void StreamRelaySessionKeeper::stop() { finishKeeping(true); }

void StreamRelaySessionKeeper::handOff() { finishKeeping(false); }

void StreamRelaySessionKeeper::setTally(const StreamRelayTally& tally) {
  std::lock_guard guard(state_->lock);
  if (state_->tally == tally) return;
  state_->tally = tally;
  if (state_->hasSession) state_->putTallyLocked(tally);
}

void StreamRelaySessionKeeper::setSessionChanged(std::function<void(bool)> handler) {
  std::lock_guard guard(state_->lock);
  state_->sessionChanged = std::move(handler);
}

bool StreamRelaySessionKeeper::waitForEndingsAtMost(std::chrono::milliseconds limit) {
  namespace local = stream_relay_session_keeper;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::shared_ptr<local::Ending>> pending;
  {
    std::lock_guard guard(local::endingLock());
    for (const auto& [id, ending] : local::endings()) pending.push_back(ending);
  }
  bool all = true;
  for (const auto& ending : pending) all = ending->waitUntil(deadline) && all;
  return all;
}

}  // namespace vorlantic

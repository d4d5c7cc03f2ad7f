#pragma once

// Keeps the relay session of one rented address open while an input receives over the
// internet: starts the session, renews it at a fixed pace (3 s while the region server
// starts or no phone sends, 10 s while one does, 15 s between failed renewals), passes the
// input's tally on, reports progress as events, rides out failures shorter than 240 s,
// ends the session when stopped, and can hand a running session to the next keeper of the
// address without ending it. The run loop and the tally sender run on threads of the
// keeper's own; every request blocks only them.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "model/sources/relay_settings.h"
#include "sources/relay/stream_relay_client.h"

namespace vorlantic {

class StreamRelaySessionKeeper {
 public:
  struct Event {
    // The region server is being started.
    struct Preparing {
      std::string text;
      bool operator==(const Preparing&) const = default;
    };
    // Over, or refused for a reason only the operator can act on; the loop has ended.
    struct AwaitOperator {
      std::string text;
      bool operator==(const AwaitOperator&) const = default;
    };
    // Unreachable or refused for too long; the loop has ended.
    struct Offline {
      std::string text;
      bool operator==(const Offline&) const = default;
    };
    struct WaitingForPhone {
      bool operator==(const WaitingForPhone&) const = default;
    };
    // A phone sends: the input may read the stream from the relay.
    struct Read {
      bool operator==(const Read&) const = default;
    };
    using Case = std::variant<Preparing, AwaitOperator, Offline, WaitingForPhone, Read>;
    Case value;
    bool operator==(const Event&) const = default;
  };

  // The current service account key, asked afresh before every request; none when unset.
  using KeyProvider = std::function<std::optional<std::string>()>;
  // Waits for the duration; false when the stop was requested first.
  using Sleep = std::function<bool(std::chrono::nanoseconds, std::stop_token)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;
  using Events = std::function<void(const Event&)>;

  static constexpr std::chrono::seconds startingPace{3};
  static constexpr std::chrono::seconds readingPace{10};
  static constexpr std::chrono::seconds waitingPace{3};
  static constexpr std::chrono::seconds failedPace{15};
  static constexpr std::chrono::seconds failureGrace{240};

  // `sleep` and `now` default to a wait on the monotonic clock that a stop wakes, and the
  // system's date. Making a keeper starts nothing.
  StreamRelaySessionKeeper(NetworkRelayAddress address, NetworkRelayRegion region,
                           std::shared_ptr<const StreamRelaySessionCalls> calls,
                           KeyProvider serviceAccountKey, Events events, Sleep sleep = {},
                           Now now = {});
  // A keeper simply dropped sends nothing: the service ends the unrenewed session.
  ~StreamRelaySessionKeeper();
  StreamRelaySessionKeeper(const StreamRelaySessionKeeper&) = delete;
  StreamRelaySessionKeeper& operator=(const StreamRelaySessionKeeper&) = delete;

  // Once: later calls, also after the loop ended, do nothing.
  void start();
  // Ends the keeping and, when a session may exist, ends it on the service.
  void stop();
  // Ends the keeping and leaves the session open for the next keeper of the address.
  void handOff();
  void setTally(const StreamRelayTally& tally);
  // Told true when the session starts running for this keeper, false when it stops doing
  // so; called under the keeper's lock, so it must not call the keeper.
  void setSessionChanged(std::function<void(bool)> handler);

  // The end requests of stopped keepers still under way, waited for at most `limit` (the
  // program's end); whether all finished.
  static bool waitForEndingsAtMost(std::chrono::milliseconds limit);

  struct State;

 private:
  void finishKeeping(bool endsSession);

  std::shared_ptr<State> state_;
};

// Gives a keeper for an address, its region and the handler of its events.
using StreamRelayKeeperFactory = std::function<std::shared_ptr<StreamRelaySessionKeeper>(
    const NetworkRelayAddress&, NetworkRelayRegion,
    std::function<void(const StreamRelaySessionKeeper::Event&)>)>;

}  // namespace vorlantic

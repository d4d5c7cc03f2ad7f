#pragma once

// The client of the relay service, which lets a network input receive "over the
// internet": it rents an address on a region server (a phone publishes to it, the input
// reads from it), releases the addresses no show keeps, stops every stream of the account,
// and starts, renews, ends and tallies the relay session of one address. Every request
// carries the service account key; a request about one address also its control secret.
// Each operation blocks its caller (always a queue of ours, never the main queue) until
// the answer is in; none throws: every failure comes back as a refusal.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "model/sources/relay_settings.h"
#include "platform/error.h"
#include "sources/relay/stream_relay_network.h"

namespace vorlantic {

class UserDefaults;

namespace StreamRelayService {

inline constexpr const char* baseURLDefaultsKey = "streamRelayBaseURL";
inline constexpr const char* defaultBaseURL = "https://relay.quolbaxen.fi";

// The user default when it is set, else the service's own address.
std::string baseURL();

}  // namespace StreamRelayService

struct StreamRelayTally {
  bool program = false;
  bool preview = false;
  bool operator==(const StreamRelayTally&) const = default;
};

class StreamRelayRefusal : public Error {
 public:
  struct BadRegion {
    bool operator==(const BadRegion&) const = default;
  };
  struct UnknownStream {
    bool operator==(const UnknownStream&) const = default;
  };
  struct WrongSecret {
    bool operator==(const WrongSecret&) const = default;
  };
  struct NoSlots {
    bool operator==(const NoSlots&) const = default;
  };
  struct NotConfigured {
    bool operator==(const NotConfigured&) const = default;
  };
  struct ServerUnavailable {
    bool operator==(const ServerUnavailable&) const = default;
  };
  struct Unreachable {
    bool operator==(const Unreachable&) const = default;
  };
  // No service account key is set here.
  struct NoPass {
    bool operator==(const NoPass&) const = default;
  };
  struct Unexpected {
    int status = 0;
    bool operator==(const Unexpected&) const = default;
  };
  using Case = std::variant<BadRegion, UnknownStream, WrongSecret, NoSlots, NotConfigured,
                            ServerUnavailable, Unreachable, NoPass, Unexpected>;

  explicit StreamRelayRefusal(Case value);

  const Case& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // The operator's text, naming `region` where the text names one.
  std::string operatorText(NetworkRelayRegion region) const;
  // Whether the text is one after which only a new address helps.
  static bool asksForNewAddress(std::string_view text);

  bool operator==(const StreamRelayRefusal& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

struct StreamRelaySessionAnswer {
  enum class State { starting, ready };
  enum class EndReason { ended, expired, stopped, serverLost };

  struct Running {
    State state = State::starting;
    std::chrono::system_clock::time_point endsAt;
    bool phoneConnected = false;
    std::int64_t renewSeconds = 60;
    bool operator==(const Running&) const = default;
  };
  struct NoSession {
    std::optional<EndReason> reason;
    bool operator==(const NoSession&) const = default;
  };
  struct Refused {
    StreamRelayRefusal refusal;
    bool operator==(const Refused&) const = default;
  };
  using Case = std::variant<Running, NoSession, Refused>;

  Case value;
  bool operator==(const StreamRelaySessionAnswer&) const = default;
};

struct StreamRelayRelease {
  std::int64_t released = 0;
  std::int64_t running = 0;

  std::string operatorText() const;
  bool operator==(const StreamRelayRelease&) const = default;
};

struct StreamRelayEndAll {
  std::int64_t ended = 0;
  std::int64_t serversFreed = 0;

  std::string operatorText() const;
  std::string journalLine() const;
  bool operator==(const StreamRelayEndAll&) const = default;
};

template <class T>
using StreamRelayResult = std::variant<T, StreamRelayRefusal>;

// The session requests a relay session keeper makes.
class StreamRelaySessionCalls {
 public:
  virtual ~StreamRelaySessionCalls() = default;
  virtual StreamRelaySessionAnswer startSession(const NetworkRelayAddress& address,
                                                const std::string& serviceAccountKey) const = 0;
  virtual StreamRelaySessionAnswer renewSession(
      const NetworkRelayAddress& address, const std::string& serviceAccountKey,
      const std::optional<StreamRelayTally>& tally) const = 0;
  virtual void endSession(const NetworkRelayAddress& address,
                          const std::string& serviceAccountKey) const = 0;
  virtual void sendTally(const NetworkRelayAddress& address, const std::string& serviceAccountKey,
                         const StreamRelayTally& tally) const = 0;
};

class StreamRelayClient final : public StreamRelaySessionCalls {
 public:
  // `baseURL` names the region servers: each is the region's code and "." before its host.
  StreamRelayClient(StreamRelayTransport transport, std::string baseURL);

  // The client of this process, on the service's base address with the 20 s request
  // time-out; made once.
  static const StreamRelayClient& shared();

  StreamRelayResult<NetworkRelayAddress> createStream(NetworkRelayRegion region,
                                                      const std::string& serviceAccountKey) const;
  StreamRelayResult<StreamRelayRelease> releaseUnkept(const std::set<std::string>& keep,
                                                      const std::string& serviceAccountKey) const;
  StreamRelayResult<StreamRelayEndAll> endAll(const std::string& serviceAccountKey) const;

  StreamRelaySessionAnswer startSession(const NetworkRelayAddress& address,
                                        const std::string& serviceAccountKey) const override;
  StreamRelaySessionAnswer renewSession(
      const NetworkRelayAddress& address, const std::string& serviceAccountKey,
      const std::optional<StreamRelayTally>& tally) const override;
  void endSession(const NetworkRelayAddress& address,
                  const std::string& serviceAccountKey) const override;
  void sendTally(const NetworkRelayAddress& address, const std::string& serviceAccountKey,
                 const StreamRelayTally& tally) const override;

  const std::string& baseURL() const { return baseURL_; }
  const StreamRelayTransport& transport() const { return transport_; }

 private:
  std::optional<StreamRelayHTTPResponse> send(const std::string& path,
                                              const std::string& serviceAccountKey,
                                              const std::string& body) const;
  StreamRelaySessionAnswer session(const std::string& path, const std::string& serviceAccountKey,
                                   const std::string& body) const;

  StreamRelayTransport transport_;
  std::string baseURL_;
  std::string baseHost_;  // empty when the base address has none
};

namespace StreamRelayDates {

// An internet date and time ("2026-12-18T09:30:00Z", or with "+02:00"), no fractions;
// none for anything else.
std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);

}  // namespace StreamRelayDates

}  // namespace vorlantic

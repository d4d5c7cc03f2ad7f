#pragma once

// The client of the cloud switcher service: its settings and regions, the session value,
// its six requests with the checks every answer passes, the refusals with their operator
// texts, the secret-store item of the operator's service key and the picture format sent
// at a start. Requests block their calling thread on the transport, so callers run them
// off the main queue.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/secret_store_item.h"
#include "sources/relay/stream_relay_network.h"

namespace vorlantic {

class UserDefaults;
struct VideoSettings;

// The settings "tessarineServiceURL", "tessarineBuyURL" and "tessarineSessionHostSuffix".
namespace TessarineService {
inline constexpr const char* defaultBaseURL = "https://tessarine.quolbaxen.fi";
inline constexpr const char* defaultBuyURL = "https://quolbaxen.fi/tessarine";
inline constexpr const char* defaultSessionHostSuffix = ".tessarine.quolbaxen.fi";
std::string baseURL(const UserDefaults& defaults);
std::string buyURL(const UserDefaults& defaults);
// A dot, then lower-case letters, digits, dots and hyphens; anything else counts as unset.
std::string sessionHostSuffix(const UserDefaults& defaults);
bool isValidSessionHostSuffix(std::string_view suffix);
}  // namespace TessarineService

enum class TessarineRegion { helsinki, falkenstein, nuremberg, ashburn, hillsboro, singapore };

namespace TessarineRegions {
const std::vector<TessarineRegion>& allCases();
const char* code(TessarineRegion region);
const char* displayName(TessarineRegion region);
std::optional<TessarineRegion> fromCode(std::string_view code);
// The display name of one of the six codes; any other code as it is.
std::string nameOfCode(std::string_view code);
}  // namespace TessarineRegions

struct Tessarine {
  enum class State { starting, ready, replacing, ended };
  struct Ingest {
    std::string srtURL;
    std::string srtStreamID;
    std::string rtmpURL;
    std::string rtmpKey;
    bool operator==(const Ingest&) const = default;
  };
  struct Login {
    std::string user;
    std::string password;
    bool operator==(const Login&) const = default;
  };

  std::string id;
  State state = State::starting;
  std::string region;
  std::optional<std::string> location;
  std::string host;
  std::string format;
  std::chrono::system_clock::time_point endsAt;
  std::optional<std::string> endReason;
  std::optional<std::string> page;  // https, on `host`
  std::optional<Ingest> ingest;
  std::optional<Login> login;
  std::optional<std::string> apiToken;

  bool operator==(const Tessarine&) const = default;
};

const char* toString(Tessarine::State state);
std::optional<Tessarine::State> tessarineStateFromString(std::string_view text);

class TessarineRefusal {
 public:
  struct NoCapacity {
    std::vector<std::string> tryRegions;  // region codes the service suggests instead
    bool operator==(const NoCapacity&) const = default;
  };
  struct Unexpected {
    int status = 0;
    bool operator==(const Unexpected&) const = default;
  };
#define VORLANTIC_TESSARINE_REFUSAL(Name)         \
  struct Name {                                   \
    bool operator==(const Name&) const = default; \
  };
  VORLANTIC_TESSARINE_REFUSAL(NotConfigured)
  VORLANTIC_TESSARINE_REFUSAL(BadRequest)
  VORLANTIC_TESSARINE_REFUSAL(BadRegion)
  VORLANTIC_TESSARINE_REFUSAL(BadFormat)
  VORLANTIC_TESSARINE_REFUSAL(UnknownKey)
  VORLANTIC_TESSARINE_REFUSAL(NotStarted)
  VORLANTIC_TESSARINE_REFUSAL(TimeOver)
  VORLANTIC_TESSARINE_REFUSAL(Limit)
  VORLANTIC_TESSARINE_REFUSAL(ServerUnavailable)
  VORLANTIC_TESSARINE_REFUSAL(VendorUnavailable)
  VORLANTIC_TESSARINE_REFUSAL(Ended)
  VORLANTIC_TESSARINE_REFUSAL(KeyUsed)
  VORLANTIC_TESSARINE_REFUSAL(KeyRevoked)
  VORLANTIC_TESSARINE_REFUSAL(NotReady)
  VORLANTIC_TESSARINE_REFUSAL(Unreachable)
#undef VORLANTIC_TESSARINE_REFUSAL
  using Case = std::variant<NoCapacity, Unexpected, NotConfigured, BadRequest, BadRegion, BadFormat,
                            UnknownKey, NotStarted, TimeOver, Limit, ServerUnavailable,
                            VendorUnavailable, Ended, KeyUsed, KeyRevoked, NotReady, Unreachable>;

  TessarineRefusal() : value_(Unreachable{}) {}
  template <class T>
  requires std::is_constructible_v<Case, T> TessarineRefusal(T value)
      : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  const Case& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // The operator's sentence; `region` is the code of the region it speaks of.
  std::string operatorText(std::string_view region) const;

  bool operator==(const TessarineRefusal&) const = default;

 private:
  Case value_;
};

// The value asked for, or why the service did not give it.
template <class T>
using TessarineAnswer = std::variant<T, TessarineRefusal>;

// Reads and keeps the operator's service key.
class TessarineKeyKeeping {
 public:
  virtual ~TessarineKeyKeeping() = default;
  virtual std::optional<std::string> key() = 0;
  // Nothing, or only white space, removes the key. Throws SecretStoreItemError.
  virtual void setKey(const std::optional<std::string>& key) = 0;
};

class TessarineKeyStore final : public TessarineKeyKeeping {
 public:
  explicit TessarineKeyStore(SecretStore& store = SecretStore::system()) : store_(store) {}
  static const SecretStoreItem& item();

  // Trimmed; a failed read or an empty key is no key.
  std::optional<std::string> key() override;
  void setKey(const std::optional<std::string>& key) override;

 private:
  SecretStore& store_;
};

namespace TessarineFormat {
// "1920x1080@50", "1920x1080@30000/1001".
std::string string(const VideoSettings& video);
}  // namespace TessarineFormat

struct TessarineClient {
  StreamRelayTransport transport;
  // The session hosts' domain suffix answers are checked against.
  std::string sessionHostSuffix = TessarineService::defaultSessionHostSuffix;

  TessarineAnswer<Tessarine> start(const std::string& key, TessarineRegion region,
                                   const std::string& format, const std::string& pass) const;
  TessarineAnswer<Tessarine> status(const std::string& key, const std::string& pass) const;
  TessarineAnswer<Tessarine> extend(const std::string& key, const std::string& extensionKey,
                                    const std::string& pass) const;
  TessarineAnswer<Tessarine> end(const std::string& key, const std::string& pass) const;
  // A link that signs the operator in to the session's page once.
  TessarineAnswer<std::string> loginLink(const std::string& key, const std::string& pass) const;
  // Those of `ids` the service reports ended.
  TessarineAnswer<std::set<std::string>> ended(const std::vector<std::string>& ids,
                                               const std::string& pass) const;

  // Any answer but 200 as a refusal.
  static TessarineRefusal refusal(const StreamRelayHTTPResponse& response);
  // The session of a 200 answer's body after every check; none when one fails.
  static std::optional<Tessarine> session(std::string_view body,
                                          std::string_view sessionHostSuffix);
  // "ends_at": an RFC 3339 date-time, "Z" or an offset, a fraction optional.
  static std::optional<std::chrono::system_clock::time_point> parseDate(std::string_view text);

  // The service's requests are carried with the shared settings of a 20-second request.
  static constexpr double requestTimeout = 20;
};

}  // namespace vorlantic

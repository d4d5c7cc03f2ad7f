#include "sources/relay/stream_relay_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/url.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "model/coding/coding.h"
#include "platform/user_defaults.h"

namespace vorlantic {

namespace StreamRelayService {

std::string baseURL() {
  if (auto set = UserDefaults::standard().stringValue(baseURLDefaultsKey); set && !set->empty())
    return *set;
  return defaultBaseURL;
}

}  // namespace StreamRelayService

namespace stream_relay_client {
namespace {

constexpr std::string_view unknownStreamText =
    "This input's address no longer exists. Make a new one with New Address\u2026";
constexpr std::string_view wrongSecretText =
    "This input's address is damaged. Make a new one with New Address\u2026";

// The answer records, as the service writes them.
struct Login {
  std::string user;
  std::string password;
  std::string passphrase;
};
struct CreatedStream {
  std::string id;
  std::string region;
  std::string host;
  Login publish;
  Login read;
  std::string controlSecret;
  std::int64_t srtPort = 0;
  std::int64_t rtmpPort = 0;
};
struct Session {
  std::string state;
  std::string endsAt;
  bool phoneConnected = false;
  std::optional<std::int64_t> renewSeconds;
};
struct Refused {
  std::string error;
  std::optional<std::string> reason;
};
struct Counts {
  std::int64_t first = 0;
  std::int64_t second = 0;
};

Login login(const KeyedDecoder& c) {
  return {c.require<std::string>("user"), c.require<std::string>("password"),
          c.require<std::string>("passphrase")};
}

template <class T, class Read>
std::optional<T> readRecord(const std::string& body, Read read) {
  try {
    const nlohmann::json value = parseJson(body);
    const Decoder top(value);
    return read(top.keyed());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<CreatedStream> created(const std::string& body) {
  return readRecord<CreatedStream>(body, [](const KeyedDecoder& top) {
    const KeyedDecoder s = top.at("stream").keyed();
    return CreatedStream{
        s.require<std::string>("id"),        s.require<std::string>("region"),
        s.require<std::string>("host"),      login(s.at("publish").keyed()),
        login(s.at("read").keyed()),         s.require<std::string>("control_secret"),
        s.require<std::int64_t>("srt_port"), s.require<std::int64_t>("rtmp_port")};
  });
}

std::optional<Session> session(const std::string& body) {
  return readRecord<Session>(body, [](const KeyedDecoder& c) {
    return Session{c.require<std::string>("state"), c.require<std::string>("ends_at"),
                   c.read<bool>("phone_connected", false),
                   c.optional<std::int64_t>("renew_seconds")};
  });
}

std::optional<Refused> refused(const std::string& body) {
  return readRecord<Refused>(body, [](const KeyedDecoder& c) {
    return Refused{c.require<std::string>("error"), c.optional<std::string>("reason")};
  });
}

std::optional<Counts> counts(const std::string& body, const char* first, const char* second) {
  return readRecord<Counts>(body, [&](const KeyedDecoder& c) {
    return Counts{c.require<std::int64_t>(first), c.require<std::int64_t>(second)};
  });
}

StreamRelayRefusal mapped(int status, const std::string& body) {
  using R = StreamRelayRefusal;
  const std::optional<Refused> record = refused(body);
  const std::string word = record ? record->error : std::string();
  if (status == 400 && word == "bad_region") return R(R::BadRegion{});
  if (status == 403 && word == "wrong_secret") return R(R::WrongSecret{});
  if (status == 404 && word == "unknown_stream") return R(R::UnknownStream{});
  if (status == 409 && word == "no_slots") return R(R::NoSlots{});
  if (status == 503)
    return word == "not_configured" ? R(R::NotConfigured{}) : R(R::ServerUnavailable{});
  return R(R::Unexpected{status});
}

// Compact, keys sorted.
std::string written(const nlohmann::json& body) {
  try {
    return writeJson(body, JsonLayout::compact);
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<StreamRelaySessionAnswer::EndReason> endReason(
    const std::optional<std::string>& word) {
  using E = StreamRelaySessionAnswer::EndReason;
  if (!word) return std::nullopt;
  if (*word == "ended") return E::ended;
  if (*word == "expired") return E::expired;
  if (*word == "stopped") return E::stopped;
  if (*word == "server_lost") return E::serverLost;
  return std::nullopt;
}

std::string hostOf(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  return std::string(parsed->host());
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace
}  // namespace stream_relay_client

namespace StreamRelayDates {

std::optional<std::chrono::system_clock::time_point> parse(std::string_view text) {
  using stream_relay_client::digits;
  // YYYY-MM-DDTHH:MM:SS then Z or +hh:mm / -hh:mm.
  int year, month, day, hour, minute, second;
  if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) ||
      text[16] != ':' || !digits(text, 17, 2, second))
    return std::nullopt;
  int offsetMinutes = 0;
  const std::string_view zone = text.substr(19);
  if (zone == "Z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int hours, minutes;
    if (!digits(zone, 1, 2, hours) || !digits(zone, 4, 2, minutes) || hours > 23 || minutes > 59)
      return std::nullopt;
    offsetMinutes = (hours * 60 + minutes) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
}

}  // namespace StreamRelayDates

// Refusals

namespace stream_relay_client {
namespace {

std::string refusalText(const StreamRelayRefusal::Case& value, std::string_view region) {
  using R = StreamRelayRefusal;
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, R::BadRegion>)
          return fmt::format("The relay does not offer {}.", region);
        else if constexpr (std::is_same_v<T, R::UnknownStream>)
          return std::string(unknownStreamText);
        else if constexpr (std::is_same_v<T, R::WrongSecret>)
          return std::string(wrongSecretText);
        else if constexpr (std::is_same_v<T, R::NoSlots>)
          return fmt::format("No slots in {} right now. Try again later.", region);
        else if constexpr (std::is_same_v<T, R::ServerUnavailable>)
          return fmt::format("A server could not be started in {}. Try again in a moment.", region);
        else if constexpr (std::is_same_v<T, R::NotConfigured>)
          return "The relay service is not available right now.";
        else if constexpr (std::is_same_v<T, R::Unreachable>)
          return "This computer could not reach the relay service. Check the network.";
        else if constexpr (std::is_same_v<T, R::NoPass>)
          return "Receiving over the internet needs the relay account key to be set.";
        else
          return fmt::format("The relay service answered unexpectedly ({}).", v.status);
      },
      value);
}

}  // namespace
}  // namespace stream_relay_client

// Passed on as an error, a refusal cannot know the input's region.
StreamRelayRefusal::StreamRelayRefusal(Case value)
    : Error(stream_relay_client::refusalText(value, "that region")), value_(value) {}

std::string StreamRelayRefusal::operatorText(NetworkRelayRegion region) const {
  return stream_relay_client::refusalText(value_, displayName(region));
}

bool StreamRelayRefusal::asksForNewAddress(std::string_view text) {
  return text == stream_relay_client::unknownStreamText ||
         text == stream_relay_client::wrongSecretText;
}

// Account texts

std::string StreamRelayRelease::operatorText() const {
  if (released == 0)
    return running == 0 ? "None released: every address is in a Show open on this computer."
                        : "None released: the others are receiving right now, on this computer "
                          "or another.";
  std::string text = released == 1 ? std::string("Released 1 address.")
                                   : fmt::format("Released {} addresses.", released);
  if (running > 0)
    text += fmt::format(" {} receiving right now {} kept.", running, running == 1 ? "was" : "were");
  return text;
}

std::string StreamRelayEndAll::operatorText() const {
  std::string text = ended == 0   ? std::string("Nothing was receiving.")
                     : ended == 1 ? std::string("Stopped 1 stream.")
                                  : fmt::format("Stopped {} streams.", ended);
  if (serversFreed >= 1)
    text += " The relay server was shut down.";
  else if (ended >= 1)
    text +=
        " The relay server is kept while others use it, and shuts down by itself once it is "
        "free.";
  else
    text += " No relay server was running for the service account.";
  return text;
}

std::string StreamRelayEndAll::journalLine() const {
  std::string line =
      fmt::format("Stopped every relay stream of the service account ({} receiving)", ended);
  if (serversFreed >= 1) line += " and its server shut down";
  return line;
}

// The client

StreamRelayClient::StreamRelayClient(StreamRelayTransport transport, std::string baseURL)
    : transport_(std::move(transport)),
      baseURL_(std::move(baseURL)),
      baseHost_(stream_relay_client::hostOf(baseURL_)) {}

const StreamRelayClient& StreamRelayClient::shared() {
  static const auto* const configuration = new ServiceNetworkConfiguration(
      ServiceNetwork::configuration(StreamRelayNetwork::requestTimeout));
  static const auto* const client = [] {
    std::string base = StreamRelayService::baseURL();
    return new StreamRelayClient(StreamRelayNetwork::transport(base, *configuration), base);
  }();
  return *client;
}

std::optional<StreamRelayHTTPResponse> StreamRelayClient::send(const std::string& path,
                                                               const std::string& serviceAccountKey,
                                                               const std::string& body) const {
  try {
    return transport_(StreamRelayHTTPRequest{path, serviceAccountKey, body});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

StreamRelayResult<NetworkRelayAddress> StreamRelayClient::createStream(
    NetworkRelayRegion region, const std::string& serviceAccountKey) const {
  namespace local = stream_relay_client;
  const std::string code(toString(region));
  const auto answer = send("/v1/streams", serviceAccountKey, local::written({{"region", code}}));
  if (!answer) return StreamRelayRefusal(StreamRelayRefusal::Unreachable{});
  if (answer->statusCode != 201) return local::mapped(answer->statusCode, answer->body);
  const StreamRelayRefusal unexpected(StreamRelayRefusal::Unexpected{201});
  const std::optional<local::CreatedStream> stream = local::created(answer->body);
  if (!stream) return unexpected;
  NetworkRelayAddress address;
  address.id = stream->id;
  address.controlSecret = stream->controlSecret;
  address.host = stream->host;
  address.srtPort = stream->srtPort;
  address.rtmpPort = stream->rtmpPort;
  address.publishPassword = stream->publish.password;
  address.publishPassphrase = stream->publish.passphrase;
  address.readPassword = stream->read.password;
  address.readPassphrase = stream->read.passphrase;
  // The region servers are hosts under the service's own name.
  if (!address.isWellFormed() || stream->region != code || baseHost_.empty() ||
      stream->host != code + "." + baseHost_ || stream->publish.user != "publish" ||
      stream->read.user != "read")
    return unexpected;
  return address;
}

StreamRelayResult<StreamRelayRelease> StreamRelayClient::releaseUnkept(
    const std::set<std::string>& keep, const std::string& serviceAccountKey) const {
  namespace local = stream_relay_client;
  nlohmann::json ids = nlohmann::json::array();
  for (const std::string& id : keep) ids.push_back(id);  // the set keeps them ascending
  const auto answer =
      send("/v1/licence/release", serviceAccountKey, local::written({{"keep", ids}}));
  if (!answer) return StreamRelayRefusal(StreamRelayRefusal::Unreachable{});
  if (answer->statusCode != 200) return local::mapped(answer->statusCode, answer->body);
  const auto read = local::counts(answer->body, "released", "running");
  if (!read || read->first < 0 || read->second < 0)
    return StreamRelayRefusal(StreamRelayRefusal::Unexpected{200});
  return StreamRelayRelease{read->first, read->second};
}

StreamRelayResult<StreamRelayEndAll> StreamRelayClient::endAll(
    const std::string& serviceAccountKey) const {
  namespace local = stream_relay_client;
  const auto answer = send("/v1/licence/end", serviceAccountKey, "{}");
  if (!answer) return StreamRelayRefusal(StreamRelayRefusal::Unreachable{});
  if (answer->statusCode != 200) return local::mapped(answer->statusCode, answer->body);
  const auto read = local::counts(answer->body, "ended", "servers_freed");
  if (!read || read->first < 0 || read->second < 0)
    return StreamRelayRefusal(StreamRelayRefusal::Unexpected{200});
  return StreamRelayEndAll{read->first, read->second};
}

StreamRelaySessionAnswer StreamRelayClient::session(const std::string& path,
                                                    const std::string& serviceAccountKey,
                                                    const std::string& body) const {
  namespace local = stream_relay_client;
  using Answer = StreamRelaySessionAnswer;
  const auto answer = send(path, serviceAccountKey, body);
  if (!answer) return {Answer::Refused{StreamRelayRefusal(StreamRelayRefusal::Unreachable{})}};
  if (answer->statusCode == 200) {
    const std::optional<local::Session> read = local::session(answer->body);
    const auto endsAt = read ? StreamRelayDates::parse(read->endsAt) : std::nullopt;
    if (!read || !endsAt || (read->state != "starting" && read->state != "ready"))
      return {Answer::Refused{local::mapped(200, answer->body)}};
    return {Answer::Running{
        read->state == "ready" ? Answer::State::ready : Answer::State::starting, *endsAt,
        read->phoneConnected,
        read->renewSeconds ? std::clamp<std::int64_t>(*read->renewSeconds, 10, 300) : 60}};
  }
  if (answer->statusCode == 404) {
    const auto record = local::refused(answer->body);
    if (record && record->error == "no_session")
      return {Answer::NoSession{local::endReason(record->reason)}};
  }
  return {Answer::Refused{local::mapped(answer->statusCode, answer->body)}};
}

StreamRelaySessionAnswer StreamRelayClient::startSession(
    const NetworkRelayAddress& address, const std::string& serviceAccountKey) const {
  return session("/v1/streams/" + address.id + "/session", serviceAccountKey,
                 stream_relay_client::written({{"control_secret", address.controlSecret}}));
}

StreamRelaySessionAnswer StreamRelayClient::renewSession(
    const NetworkRelayAddress& address, const std::string& serviceAccountKey,
    const std::optional<StreamRelayTally>& tally) const {
  nlohmann::json body{{"control_secret", address.controlSecret}};
  if (tally) {
    body["preview"] = tally->preview;
    body["program"] = tally->program;
  }
  return session("/v1/streams/" + address.id + "/session/renew", serviceAccountKey,
                 stream_relay_client::written(body));
}

void StreamRelayClient::endSession(const NetworkRelayAddress& address,
                                   const std::string& serviceAccountKey) const {
  send("/v1/streams/" + address.id + "/session/end", serviceAccountKey,
       stream_relay_client::written({{"control_secret", address.controlSecret}}));
}

void StreamRelayClient::sendTally(const NetworkRelayAddress& address,
                                  const std::string& serviceAccountKey,
                                  const StreamRelayTally& tally) const {
  send("/v1/streams/" + address.id + "/tally", serviceAccountKey,
       stream_relay_client::written({{"control_secret", address.controlSecret},
                                     {"preview", tally.preview},
                                     {"program", tally.program}}));
}

}  // namespace vorlantic

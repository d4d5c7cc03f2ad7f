#include "outputs/streaming/tessarine_client.h"

#include <boost/url.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "model/show/video_settings.h"
#include "model/text/text_trimming.h"
#include "platform/user_defaults.h"

namespace vorlantic {

using nlohmann::json;

namespace TessarineService {

std::string baseURL(const UserDefaults& defaults) {
  return defaults.stringValue("tessarineServiceURL").value_or(defaultBaseURL);
}

std::string buyURL(const UserDefaults& defaults) {
  return defaults.stringValue("tessarineBuyURL").value_or(defaultBuyURL);
}

bool isValidSessionHostSuffix(std::string_view suffix) {
  if (suffix.size() < 2 || suffix.front() != '.') return false;
  for (const char c : suffix)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  return true;
}

std::string sessionHostSuffix(const UserDefaults& defaults) {
  const auto suffix = defaults.stringValue("tessarineSessionHostSuffix");
  if (suffix && isValidSessionHostSuffix(*suffix)) return *suffix;
  return defaultSessionHostSuffix;
}

}  // namespace TessarineService

namespace TessarineRegions {

namespace {
struct RegionRow {
  TessarineRegion region;
  const char* code;
  const char* name;
};
constexpr RegionRow regionRows[] = {
    {TessarineRegion::helsinki, "hel1", "Helsinki"},
    {TessarineRegion::falkenstein, "fsn1", "Falkenstein"},
    {TessarineRegion::nuremberg, "nbg1", "Nuremberg"},
    {TessarineRegion::ashburn, "ash", "Ashburn"},
    {TessarineRegion::hillsboro, "hil", "Hillsboro"},
    {TessarineRegion::singapore, "sin", "Singapore"},
};
}  // namespace

const std::vector<TessarineRegion>& allCases() {
  static const std::vector<TessarineRegion> cases = [] {
    std::vector<TessarineRegion> all;
    for (const auto& row : regionRows) all.push_back(row.region);
    return all;
  }();
  return cases;
}

const char* code(TessarineRegion region) {
  for (const auto& row : regionRows)
    if (row.region == region) return row.code;
  return "";
}

const char* displayName(TessarineRegion region) {
  for (const auto& row : regionRows)
    if (row.region == region) return row.name;
  return "";
}

std::optional<TessarineRegion> fromCode(std::string_view text) {
  for (const auto& row : regionRows)
    if (text == row.code) return row.region;
  return std::nullopt;
}

std::string nameOfCode(std::string_view text) {
  const auto region = fromCode(text);
  return region ? displayName(*region) : std::string(text);
}

}  // namespace TessarineRegions

const char* toString(Tessarine::State state) {
  switch (state) {
    case Tessarine::State::starting:
      return "starting";
    case Tessarine::State::ready:
      return "ready";
    case Tessarine::State::replacing:
      return "replacing";
    case Tessarine::State::ended:
      return "ended";
  }
  return "";
}

std::optional<Tessarine::State> tessarineStateFromString(std::string_view text) {
  for (const auto state : {Tessarine::State::starting, Tessarine::State::ready,
                           Tessarine::State::replacing, Tessarine::State::ended})
    if (text == toString(state)) return state;
  return std::nullopt;
}

std::string TessarineRefusal::operatorText(std::string_view region) const {
  struct Words {
    std::string region;
    std::string operator()(const NoCapacity& refusal) const {
      std::string text = "No server is to be had in " + region + " right now. Try ";
      if (refusal.tryRegions.empty()) return text + "again later.";
      for (std::size_t i = 0; i < refusal.tryRegions.size(); ++i) {
        if (i > 0) text += " or ";
        text += TessarineRegions::nameOfCode(refusal.tryRegions[i]);
      }
      return text + ".";
    }
    std::string operator()(const Unexpected& refusal) const {
      return "The Plenavo service answered unexpectedly (" + std::to_string(refusal.status) + ").";
    }
    std::string operator()(const NotConfigured&) const {
      return "The Plenavo service is not available right now.";
    }
    std::string operator()(const BadRequest&) const {
      return "The Plenavo service did not understand this computer. Update Vorlantic.";
    }
    std::string operator()(const BadRegion&) const {
      return "Plenavo does not offer " + region + ".";
    }
    std::string operator()(const BadFormat&) const {
      return "Plenavo cannot take this Show's picture format.";
    }
    std::string operator()(const UnknownKey&) const {
      return "That key is not a Plenavo key. Check it, or buy hours.";
    }
    std::string operator()(const NotStarted&) const { return "This key has not started Plenavo."; }
    std::string operator()(const TimeOver&) const { return "This key's hours are over."; }
    std::string operator()(const Limit&) const {
      return "Plenavo cannot be started right now. Try again later.";
    }
    std::string operator()(const ServerUnavailable&) const {
      return "A server could not be started. Try again in a moment.";
    }
    std::string operator()(const VendorUnavailable&) const {
      return "The key could not be checked just now. Try again in a moment.";
    }
    std::string operator()(const Ended&) const { return "This Plenavo has ended."; }
    std::string operator()(const KeyUsed&) const {
      return "That key has started or extended a Plenavo already.";
    }
    std::string operator()(const KeyRevoked&) const {
      return "That key was refunded or revoked, so it starts and extends nothing more.";
    }
    std::string operator()(const NotReady&) const { return "Plenavo is not ready yet."; }
    std::string operator()(const Unreachable&) const {
      return "This computer could not reach the Plenavo service. Check the network.";
    }
  };
  return std::visit(Words{TessarineRegions::nameOfCode(region)}, value_);
}

const SecretStoreItem& TessarineKeyStore::item() {
  static const SecretStoreItem item{"fi.quolbaxen.Vorlantic.tessarine", "key"};
  return item;
}

std::optional<std::string> TessarineKeyStore::key() {
  std::optional<std::vector<std::uint8_t>> data;
  try {
    data = item().read(store_);
  } catch (const SecretStoreItemError&) {
    return std::nullopt;
  }
  if (!data) return std::nullopt;
  const std::string text(data->begin(), data->end());
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void TessarineKeyStore::setKey(const std::optional<std::string>& key) {
  const std::string_view trimmed = key ? trimmingWhitespaceAndNewlines(*key) : std::string_view();
  if (trimmed.empty()) {
    item().write(std::nullopt, store_);
    return;
  }
  item().write(std::vector<std::uint8_t>(trimmed.begin(), trimmed.end()), store_);
}

namespace TessarineFormat {

std::string string(const VideoSettings& video) {
  std::string text = std::to_string(video.width) + "x" + std::to_string(video.height) + "@" +
                     std::to_string(video.frameRate.numerator);
  if (video.frameRate.denominator != 1) text += "/" + std::to_string(video.frameRate.denominator);
  return text;
}

}  // namespace TessarineFormat

namespace {

// A decoding that fails: the answer is not what the service promises.
struct Undecodable {};

const json& member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) throw Undecodable{};
  return *found;
}

std::string requiredString(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_string()) throw Undecodable{};
  return value.get<std::string>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw Undecodable{};
  return found->get<std::string>();
}

const json& requiredObject(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_object()) throw Undecodable{};
  return value;
}

std::optional<json> parseObject(std::string_view body) {
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// An https URL, its host and path; none when it does not parse.
struct ParsedLink {
  std::string scheme;
  std::string host;
  std::string path;
};

std::optional<ParsedLink> parseLink(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(boost::urls::string_view(text.data(), text.size()));
  if (!parsed) return std::nullopt;
  return ParsedLink{std::string(parsed->scheme()), std::string(parsed->encoded_host()),
                    std::string(parsed->encoded_path())};
}

// Two-digit and four-digit fields of a date.
bool readNumber(std::string_view text, int& value) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> TessarineClient::parseDate(
    std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss[.fraction](Z|±hh:mm)
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  int values[6];
  const std::string_view parts[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                    text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
  for (int i = 0; i < 6; ++i)
    if (!readNumber(parts[i], values[i])) return std::nullopt;
  std::string_view rest = text.substr(19);
  std::chrono::nanoseconds fraction{0};
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    std::size_t digits = 0;
    std::int64_t nanoseconds = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      if (digits < 9) nanoseconds = nanoseconds * 10 + (rest[digits] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t i = digits; i < 9; ++i) nanoseconds *= 10;
    fraction = std::chrono::nanoseconds(nanoseconds);
    rest.remove_prefix(digits);
  }
  int offsetMinutes = 0;
  if (rest != "Z" && rest != "z") {
    int hours = 0;
    int minutes = 0;
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' ||
        !readNumber(rest.substr(1, 2), hours) || !readNumber(rest.substr(4, 2), minutes) ||
        hours > 23 || minutes > 59)
      return std::nullopt;
    offsetMinutes = (rest[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  using namespace std::chrono;
  const year_month_day date{year(values[0]), month(static_cast<unsigned>(values[1])),
                            day(static_cast<unsigned>(values[2]))};
  if (!date.ok() || values[3] > 23 || values[4] > 59 || values[5] > 60) return std::nullopt;
  const auto at = sys_days(date) + hours(values[3]) + minutes(values[4]) + seconds(values[5]) -
                  minutes(offsetMinutes) + fraction;
  return time_point_cast<system_clock::duration>(at);
}

std::optional<Tessarine> TessarineClient::session(std::string_view body,
                                                  std::string_view sessionHostSuffix) {
  const auto object = parseObject(body);
  if (!object) return std::nullopt;
  Tessarine session;
  std::optional<std::string> page;
  std::optional<Tessarine::Ingest> ingest;
  try {
    session.id = requiredString(*object, "id");
    const std::string state = requiredString(*object, "state");
    session.region = requiredString(*object, "region");
    session.location = optionalString(*object, "location");
    session.host = requiredString(*object, "host");
    session.format = requiredString(*object, "format");
    page = optionalString(*object, "page");
    if (const auto found = object->find("ingest"); found != object->end() && !found->is_null()) {
      if (!found->is_object()) throw Undecodable{};
      const json& srt = requiredObject(*found, "srt");
      const json& rtmp = requiredObject(*found, "rtmp");
      ingest = Tessarine::Ingest{requiredString(srt, "url"), requiredString(srt, "streamid"),
                                 requiredString(rtmp, "url"), requiredString(rtmp, "key")};
    }
    if (const auto found = object->find("login"); found != object->end() && !found->is_null()) {
      if (!found->is_object()) throw Undecodable{};
      session.login =
          Tessarine::Login{requiredString(*found, "user"), requiredString(*found, "password")};
    }
    const auto endsAt = parseDate(requiredString(*object, "ends_at"));
    if (!endsAt) throw Undecodable{};
    session.endsAt = *endsAt;
    session.endReason = optionalString(*object, "end_reason");
    session.apiToken = optionalString(*object, "api_token");
    const auto parsedState = tessarineStateFromString(state);
    if (!parsedState) return std::nullopt;
    session.state = *parsedState;
  } catch (const Undecodable&) {
    return std::nullopt;
  }
  const std::string& host = session.host;
  if (!host.ends_with(sessionHostSuffix)) return std::nullopt;
  for (const char c : host)
    if (!isHostCharacter(c)) return std::nullopt;
  if (page) {
    const auto link = parseLink(*page);
    if (!link || link->scheme != "https" || link->host != host) return std::nullopt;
    session.page = page;
  }
  if (ingest) {
    if (ingest->srtURL != "srt://" + host + ":8890" ||
        ingest->rtmpURL != "rtmp://" + host + ":1935/live" ||
        ingest->srtStreamID != "publish:live/" + ingest->rtmpKey || ingest->rtmpKey.empty())
      return std::nullopt;
    session.ingest = ingest;
  }
  return session;
}

TessarineRefusal TessarineClient::refusal(const StreamRelayHTTPResponse& response) {
  std::optional<std::string> code;
  std::vector<std::string> tryRegions;
  if (const auto object = parseObject(response.body)) {
    try {
      code = requiredString(*object, "error");
      if (const auto found = object->find("try"); found != object->end() && !found->is_null()) {
        if (!found->is_array()) throw Undecodable{};
        std::vector<std::string> listed;
        for (const auto& entry : *found) {
          if (!entry.is_string()) throw Undecodable{};
          listed.push_back(entry.get<std::string>());
        }
        tryRegions = std::move(listed);
      }
    } catch (const Undecodable&) {
      // A body that does not decode has neither a code nor a list.
      code.reset();
      tryRegions.clear();
    }
  }
  const std::string error = code.value_or("");
  using R = TessarineRefusal;
  switch (response.statusCode) {
    case 400:
      if (error == "bad_region") return R::BadRegion{};
      if (error == "bad_format") return R::BadFormat{};
      return R::BadRequest{};
    case 404:
      if (error == "unknown_key") return R::UnknownKey{};
      if (error == "not_started") return R::NotStarted{};
      return R::Unexpected{404};
    case 409:
      if (error == "time_over") return R::TimeOver{};
      if (error == "limit") return R::Limit{};
      if (error == "no_capacity") return R::NoCapacity{tryRegions};
      if (error == "ended") return R::Ended{};
      if (error == "key_used") return R::KeyUsed{};
      if (error == "key_revoked") return R::KeyRevoked{};
      if (error == "not_ready") return R::NotReady{};
      return R::Unexpected{409};
    case 503:
      if (error == "not_configured") return R::NotConfigured{};
      if (error == "vendor_unavailable") return R::VendorUnavailable{};
      return R::ServerUnavailable{};
    default:
      return R::Unexpected{response.statusCode};
  }
}

namespace {

// The answer to one request; none when the transport failed.
std::optional<StreamRelayHTTPResponse> send(const StreamRelayTransport& transport,
                                            const std::string& path, const json& body,
                                            const std::string& pass) {
  std::string bytes;
  try {
    // nlohmann keeps object keys sorted; compact, no spaces.
    bytes = body.dump();
  } catch (const json::exception&) {
    bytes.clear();
  }
  try {
    if (!transport) return std::nullopt;
    return transport(StreamRelayHTTPRequest{path, pass, std::move(bytes)});
  } catch (...) {
    return std::nullopt;
  }
}

TessarineAnswer<Tessarine> switcherCall(const TessarineClient& client, const std::string& path,
                                        const json& body, const std::string& pass) {
  const auto response = send(client.transport, path, body, pass);
  if (!response) return TessarineRefusal::Unreachable{};
  if (response->statusCode != 200) return TessarineClient::refusal(*response);
  auto session = TessarineClient::session(response->body, client.sessionHostSuffix);
  if (!session) return TessarineRefusal::Unexpected{200};
  return *std::move(session);
}

}  // namespace

TessarineAnswer<Tessarine> TessarineClient::start(const std::string& key, TessarineRegion region,
                                                  const std::string& format,
                                                  const std::string& pass) const {
  return switcherCall(
      *this, "/v1/switchers/start",
      json{{"key", key}, {"region", TessarineRegions::code(region)}, {"format", format}}, pass);
}

TessarineAnswer<Tessarine> TessarineClient::status(const std::string& key,
                                                   const std::string& pass) const {
  return switcherCall(*this, "/v1/switchers/status", json{{"key", key}}, pass);
}

TessarineAnswer<Tessarine> TessarineClient::extend(const std::string& key,
                                                   const std::string& extensionKey,
                                                   const std::string& pass) const {
  return switcherCall(*this, "/v1/switchers/extend",
                      json{{"key", key}, {"extension_key", extensionKey}}, pass);
}

TessarineAnswer<Tessarine> TessarineClient::end(const std::string& key,
                                                const std::string& pass) const {
  return switcherCall(*this, "/v1/switchers/end", json{{"key", key}}, pass);
}

TessarineAnswer<std::string> TessarineClient::loginLink(const std::string& key,
                                                        const std::string& pass) const {
  const auto response = send(transport, "/v1/switchers/login-link", json{{"key", key}}, pass);
  if (!response) return TessarineRefusal::Unreachable{};
  if (response->statusCode != 200) return refusal(*response);
  const auto object = parseObject(response->body);
  if (!object) return TessarineRefusal::Unexpected{200};
  std::string url;
  try {
    url = requiredString(*object, "url");
  } catch (const Undecodable&) {
    return TessarineRefusal::Unexpected{200};
  }
  const auto link = parseLink(url);
  if (!link || link->scheme != "https" || !link->host.ends_with(sessionHostSuffix) ||
      link->path != "/auth/link")
    return TessarineRefusal::Unexpected{200};
  return url;
}

TessarineAnswer<std::set<std::string>> TessarineClient::ended(const std::vector<std::string>& ids,
                                                              const std::string& pass) const {
  const auto response = send(transport, "/v1/switchers/ended", json{{"ids", ids}}, pass);
  if (!response) return TessarineRefusal::Unreachable{};
  if (response->statusCode != 200) return refusal(*response);
  const auto object = parseObject(response->body);
  if (!object) return TessarineRefusal::Unexpected{200};
  std::set<std::string> reported;
  try {
    const json& list = member(*object, "ended");
    if (!list.is_array()) throw Undecodable{};
    const std::set<std::string> asked(ids.begin(), ids.end());
    for (const auto& entry : list) {
      if (!entry.is_string()) throw Undecodable{};
      if (asked.contains(entry.get<std::string>())) reported.insert(entry.get<std::string>());
    }
  } catch (const Undecodable&) {
    return TessarineRefusal::Unexpected{200};
  }
  return reported;
}

}  // namespace vorlantic

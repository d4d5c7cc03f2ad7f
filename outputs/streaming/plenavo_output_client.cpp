#include "outputs/streaming/plenavo_output_client.h"

#include <boost/url.hpp>
#include <nlohmann/json.hpp>
#include <set>

namespace vorlantic {

using nlohmann::json;

const char* toString(PlenavoHTTPRequest::Method method) {
  switch (method) {
    case PlenavoHTTPRequest::Method::get:
      return "GET";
    case PlenavoHTTPRequest::Method::put:
      return "PUT";
    case PlenavoHTTPRequest::Method::post:
      return "POST";
  }
  return "";
}

namespace {

struct NotARead {};

const json& required(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw NotARead{};
  return *found;
}

std::string readString(const json& object, const char* key) {
  const json& value = required(object, key);
  if (!value.is_string()) throw NotARead{};
  return value.get<std::string>();
}

const json* optionalMember(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string slotPath(PlenavoOutputSlot slot) {
  return "/api/v1/outputs/" + std::string(toString(slot));
}

std::optional<PlenavoOutputRefusal> refusalOf(int status) {
  switch (status) {
    case 200:
      return std::nullopt;
    case 400:
      return PlenavoOutputRefusal{PlenavoOutputRefusal::BadValue{}};
    case 401:
      return PlenavoOutputRefusal{PlenavoOutputRefusal::Unauthorised{}};
    case 404:
      return PlenavoOutputRefusal{PlenavoOutputRefusal::NeedsUpdate{}};
    case 409:
      return PlenavoOutputRefusal{PlenavoOutputRefusal::NoAddress{}};
    default:
      return PlenavoOutputRefusal{PlenavoOutputRefusal::Unexpected{status}};
  }
}

std::optional<StreamRelayHTTPResponse> carry(const PlenavoTransport& transport,
                                             PlenavoHTTPRequest request) {
  try {
    if (!transport) return std::nullopt;
    return transport(request);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<PlenavoOutputRefusal> command(const PlenavoTransport& transport,
                                            PlenavoHTTPRequest request) {
  const auto response = carry(transport, std::move(request));
  if (!response) return PlenavoOutputRefusal{PlenavoOutputRefusal::Unreachable{}};
  return refusalOf(response->statusCode);
}

}  // namespace

std::optional<PlenavoOutputs> PlenavoOutputClient::parse(std::string_view body) {
  const json answer = json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::nullopt;
  try {
    PlenavoOutputs outputs;
    const std::string input = readString(answer, "input");
    const json& list = required(answer, "outputs");
    if (!list.is_array()) return std::nullopt;
    std::vector<std::optional<PlenavoOutput>> bySlot(allPlenavoOutputSlots.size());
    bool everyOneHasProtocol = true;
    for (const json& entry : list) {
      if (!entry.is_object()) return std::nullopt;
      const std::string name = readString(entry, "output");
      PlenavoOutputSettings::Platform platform;
      platform.url = readString(entry, "url");
      platform.key = readString(entry, "key");
      const std::string state = readString(entry, "state");
      std::optional<std::string> layout;
      if (const json* value = optionalMember(entry, "layout")) {
        if (!value->is_string()) return std::nullopt;
        layout = value->get<std::string>();
      }
      std::optional<std::string> protocol;
      if (const json* value = optionalMember(entry, "protocol")) {
        if (!value->is_string()) return std::nullopt;
        protocol = value->get<std::string>();
      }
      if (const json* srt = optionalMember(entry, "srt")) {
        if (!srt->is_object()) return std::nullopt;
        platform.srtURL = readString(*srt, "url");
        platform.srtPassphrase = readString(*srt, "passphrase");
        platform.srtStreamID = readString(*srt, "stream_id");
        const json& latency = required(*srt, "latency_ms");
        if (!latency.is_number_integer()) return std::nullopt;
        platform.srtLatencyMilliseconds = latency.get<std::int64_t>();
      }
      const auto slot = fromString<PlenavoOutputSlot>(name);
      if (!slot) return std::nullopt;
      auto& place = bySlot[static_cast<std::size_t>(*slot)];
      if (place) return std::nullopt;
      platform.transport =
          protocol == "srt" ? StreamDestinationProtocol::srt : StreamDestinationProtocol::rtmp;
      if (!protocol) everyOneHasProtocol = false;
      if (isPortrait(*slot) && layout)
        if (const auto parsed = fromString<PlenavoPortraitLayout>(*layout))
          outputs.portraitLayout = *parsed;
      place = PlenavoOutput{*slot, platform, PlenavoOutput::State::fromServerWord(state)};
    }
    for (auto& output : bySlot) {
      if (!output) return std::nullopt;
      outputs.outputs.push_back(*output);
    }
    outputs.isReceiving = input == "up";
    outputs.supportsSRT = everyOneHasProtocol;
    return outputs;
  } catch (const NotARead&) {
    return std::nullopt;
  }
}

std::string PlenavoOutputClient::setBody(PlenavoOutputSlot slot,
                                         const PlenavoOutputSettings::Platform& platform,
                                         std::optional<PlenavoPortraitLayout> layout) {
  json body = {{"url", platform.url},
               {"key", platform.key},
               {"protocol", platform.transport == StreamDestinationProtocol::srt ? "srt" : "rtmp"},
               {"srt",
                {{"url", platform.srtURL},
                 {"stream_id", platform.srtStreamID},
                 {"passphrase", platform.srtPassphrase},
                 {"latency_ms", platform.srtLatencyMilliseconds}}}};
  if (isPortrait(slot) && layout) body["layout"] = std::string(toString(*layout));
  return body.dump();
}

std::variant<PlenavoOutputs, PlenavoOutputRefusal> PlenavoOutputClient::outputs() const {
  const auto response =
      carry(transport, {PlenavoHTTPRequest::Method::get, "/api/v1/outputs", std::nullopt});
  if (!response) return PlenavoOutputRefusal{PlenavoOutputRefusal::Unreachable{}};
  if (auto refusal = refusalOf(response->statusCode)) return *refusal;
  auto parsed = parse(response->body);
  if (!parsed) return PlenavoOutputRefusal{PlenavoOutputRefusal::Unexpected{200}};
  return *std::move(parsed);
}

std::optional<PlenavoOutputRefusal> PlenavoOutputClient::set(
    PlenavoOutputSlot slot, const PlenavoOutputSettings::Platform& platform,
    std::optional<PlenavoPortraitLayout> layout) const {
  return command(transport, {PlenavoHTTPRequest::Method::put, slotPath(slot),
                             setBody(slot, platform, layout)});
}

std::optional<PlenavoOutputRefusal> PlenavoOutputClient::start(PlenavoOutputSlot slot) const {
  return command(transport,
                 {PlenavoHTTPRequest::Method::post, slotPath(slot) + "/start", std::nullopt});
}

std::optional<PlenavoOutputRefusal> PlenavoOutputClient::stop(PlenavoOutputSlot slot) const {
  return command(transport,
                 {PlenavoHTTPRequest::Method::post, slotPath(slot) + "/stop", std::nullopt});
}

namespace PlenavoNetwork {

std::optional<PlenavoTransport> transport(const std::string& host, const std::string& token,
                                          ServiceNetworkConfiguration session,
                                          std::string_view sessionHostSuffix) {
  if (sessionHostSuffix.empty() || !host.ends_with(sessionHostSuffix)) return std::nullopt;
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-'))
      return std::nullopt;
  const std::string base = "https://" + host;
  if (!boost::urls::parse_uri(base)) return std::nullopt;
  if (token.empty()) return std::nullopt;
  return PlenavoTransport(
      [base, token, session = std::move(session)](const PlenavoHTTPRequest& request) {
        const auto address = ServiceNetwork::url(request.path, base);
        if (!address) throw ServiceNetworkError::badPath();
        ServiceNetworkExchange exchange;
        exchange.method = toString(request.method);
        exchange.url = *address;
        exchange.headers = {"Authorization: Bearer " + token, "Accept: application/json"};
        if (request.body) {
          exchange.headers.push_back("Content-Type: application/json");
          exchange.body = request.body;
        }
        const ServiceNetworkAnswer answer = ServiceNetwork::exchange(exchange, session);
        return StreamRelayHTTPResponse{answer.statusCode, answer.body};
      });
}

}  // namespace PlenavoNetwork

}  // namespace vorlantic

#include "control/surfaces/control_http.h"

#include <openssl/sha.h>

#include <array>
#include <nlohmann/json.hpp>

#include "model/coding/coding.h"

namespace vorlantic::ControlHTTP {

namespace {

using Bytes = WebRemoteWire::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes refusal(std::string reason, std::optional<std::string> requestID = std::nullopt,
              std::optional<std::string> field = std::nullopt) {
  return bytesOf(
      CompanionRefusal{"refused", std::move(reason), std::move(requestID), {}, std::move(field)}
          .encoded());
}

std::optional<CompanionRequest> command(const char* type, const Bytes& body) {
  auto json = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  json["type"] = type;  // the path decides the kind of request
  const auto text = json.dump();
  try {
    auto request = CompanionRequest::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!std::holds_alternative<CompanionRequest::Action>(request.value) &&
        !std::holds_alternative<CompanionRequest::Press>(request.value))
      return std::nullopt;
    return request;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

ControlProtocolClient client(const std::map<std::string, std::string>& headers) {
  std::string name;
  if (const auto found = headers.find("x-client"); found != headers.end()) {
    name = found->second;
  } else if (const auto agent = headers.find("user-agent"); agent != headers.end()) {
    const std::string_view text = agent->second;
    for (std::size_t start = 0; start <= text.size();) {
      auto slash = text.find('/', start);
      if (slash == std::string_view::npos) slash = text.size();
      if (slash > start) {
        name = std::string(text.substr(start, slash - start));
        break;
      }
      start = slash + 1;
    }
  }
  auto cleaned = ControlProtocolClient::cleaned(name);
  if (cleaned.empty()) cleaned = "HTTP";
  return ControlProtocolClient{std::move(cleaned), 2};
}

std::optional<std::string> bearerPassword(const std::map<std::string, std::string>& headers) {
  const auto found = headers.find("authorization");
  if (found == headers.end() || found->second.size() <= 7) return std::nullopt;
  std::string scheme = found->second.substr(0, 7);
  for (auto& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "bearer ") return std::nullopt;
  return found->second.substr(7);
}

bool passwordsMatch(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  std::array<unsigned char, SHA256_DIGEST_LENGTH> a{}, b{};
  SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), a.data());
  SHA256(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), b.data());
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::pair<std::string, Bytes> answer(const ControlHTTPRequest& request, const StateFunction& state,
                                     const PerformFunction& perform) {
  if (request.path == "/v2/state") {
    if (request.method != "GET") return {"405 Method Not Allowed", refusal("unknown")};
    auto current = state ? state() : std::nullopt;
    if (!current) return {"503 Service Unavailable", refusal("unknown")};
    return {"200 OK", bytesOf(*current)};
  }
  if (request.path == "/v2/action" || request.path == "/v2/press") {
    if (request.method != "POST") return {"405 Method Not Allowed", refusal("unknown")};
    const auto requestID = ControlRequestTag::requestID(request.body);
    const auto made = command(request.path == "/v2/action" ? "action" : "press", request.body);
    if (!made) return {"400 Bad Request", refusal("unknown", requestID)};
    const auto outcome =
        perform ? perform(*made, client(request.headers)) : CompanionCommandOutcome::stale();
    if (std::holds_alternative<CompanionCommandOutcome::Done>(outcome.value))
      return {"200 OK", bytesOf(ControlDone{"done", requestID}.encoded())};
    if (std::holds_alternative<CompanionCommandOutcome::Stale>(outcome.value))
      return {"409 Conflict", refusal("stale", requestID)};
    const auto& refused = std::get<CompanionCommandOutcome::Refused>(outcome.value);
    return {"409 Conflict", refusal(refused.reason, requestID, refused.field)};
  }
  return {"404 Not Found", refusal("unknown")};
}

}  // namespace vorlantic::ControlHTTP

#include "model/sources/network_listening.h"

#include <fmt/format.h>

#include <set>
#include <string_view>
#include <utility>

#include "model/sources/trimmed_setting.h"
#include "model/sources/url_text.h"

namespace vorlantic {

namespace {

using Item = std::pair<std::string_view, std::string>;  // name and plain value

bool listens(const NetworkInputSettings& s) { return s.direction == NetworkInputDirection::listen; }

std::vector<Item> srtCredentials(const NetworkInputSettings& s) {
  std::vector<Item> items;
  if (const auto streamID = trimmedNonEmpty(s.srtStreamID))
    items.emplace_back("streamid", std::string(*streamID));
  if (const auto passphrase = trimmedNonEmpty(s.srtPassphrase)) {
    items.emplace_back("passphrase", std::string(*passphrase));
    items.emplace_back("pbkeylen", "16");
  }
  return items;
}

// FFmpeg's srt protocol reads a query value up to the next "&" into a 256-byte buffer,
// turns "+" into a blank and decodes no percent-escapes.
constexpr std::size_t longestSRTQueryValue = 255;

// The query of an SRT URL: values that FFmpeg reads back exactly stay in the URL, as
// "name=value"; any other value goes into the options, which FFmpeg takes as they are.
std::string srtQuery(const std::vector<Item>& items, std::map<std::string, std::string>& options) {
  std::string query;
  for (const auto& [name, value] : items) {
    if (value.size() > longestSRTQueryValue || percentEncodedQueryValue(value) != value) {
      options.emplace(std::string(name), value);
      continue;
    }
    if (!query.empty()) query += '&';
    query += name;
    query += '=';
    query += value;
  }
  return query;
}

std::string separatedQuery(std::string url, const std::string& query) {
  if (query.empty()) return url;
  url += url.find('?') != std::string::npos ? '&' : '?';
  url += query;
  return url;
}

}  // namespace

std::string NetworkListeningClash::text() const {
  if (const auto* rtmp = std::get_if<SharedRTMPPort>(&value))
    return fmt::format(
        "\u201C{}\u201D also listens on port {}. RTMP takes one input on a port, so only one of "
        "them can receive.",
        rtmp->name, rtmp->port);
  const auto& srt = std::get<SharedSRTPort>(value);
  if (srt.lacksStreamID)
    return fmt::format(
        "\u201C{}\u201D also has no stream ID on port {}, so only one of them can receive.",
        srt.name, srt.port);
  return fmt::format(
      "\u201C{}\u201D has the same stream ID on port {}, so only one of them can receive.",
      srt.name, srt.port);
}

bool sharesSRTPort(const NetworkInputSettings& settings) {
  return settings.transport == NetworkInputTransport::srt && listens(settings);
}

std::int64_t effectivePort(const NetworkInputSettings& settings) {
  return settings.port.value_or(defaultPort(settings.transport));
}

std::optional<NetworkListeningClash> listeningClash(const NetworkInputSettings& settings,
                                                    std::span<const NamedNetworkInput> among) {
  if (!listens(settings)) return std::nullopt;
  const std::int64_t port = effectivePort(settings);
  const auto streamID = trimmedNonEmpty(settings.srtStreamID);
  for (const NamedNetworkInput& other : among) {
    const NetworkInputSettings& o = other.settings;
    if (!listens(o) || o.transport != settings.transport || effectivePort(o) != port) continue;
    switch (o.transport) {
      case NetworkInputTransport::rtmp:
        return NetworkListeningClash{NetworkListeningClash::SharedRTMPPort{other.name, port}};
      case NetworkInputTransport::rtsp:
        continue;
      case NetworkInputTransport::srt:
        if (streamID == trimmedNonEmpty(o.srtStreamID))
          return NetworkListeningClash{
              NetworkListeningClash::SharedSRTPort{other.name, port, !streamID.has_value()}};
        continue;
    }
  }
  return std::nullopt;
}

std::int64_t nextFreeRTMPPort(std::int64_t from, std::span<const NamedNetworkInput> among) {
  std::set<std::int64_t> used;
  for (const NamedNetworkInput& other : among)
    if (other.settings.transport == NetworkInputTransport::rtmp && listens(other.settings))
      used.insert(effectivePort(other.settings));
  const std::int64_t start = std::min<std::int64_t>(from, 65535);
  for (std::int64_t port = start; port <= 65535; ++port)
    if (!used.contains(port)) return port;
  return start;
}

NetworkInputSettings onAFreeRTMPPort(const NetworkInputSettings& settings,
                                     std::span<const NamedNetworkInput> among) {
  NetworkInputSettings moved = settings;
  if (settings.transport == NetworkInputTransport::rtmp && listeningClash(settings, among))
    moved.port = nextFreeRTMPPort(effectivePort(settings), among);
  return moved;
}

std::optional<NetworkReceiverEndpoint> receiverEndpoint(const NetworkInputSettings& settings) {
  // The latency comes from the file unchecked; one that does not fit in microseconds
  // gives no endpoint rather than a wrapped value.
  std::int64_t latencyMicroseconds = 0;
  if (__builtin_mul_overflow(settings.resolvedLatencyMilliseconds(), std::int64_t{1000},
                             &latencyMicroseconds))
    return std::nullopt;
  const std::string latency = fmt::to_string(latencyMicroseconds);

  NetworkReceiverEndpoint endpoint;
  switch (settings.transport) {
    case NetworkInputTransport::rtmp: {
      // The key is the last path segment; escaped, it cannot add a segment or a query
      // that would change how the path is split into application and stream.
      const auto key = trimmedNonEmpty(settings.streamKey);
      endpoint.url = fmt::format("rtmp://0.0.0.0:{}/live/{}", effectivePort(settings),
                                 percentEncodedUnreserved(key.value_or("")));
      endpoint.options.emplace("listen", "1");
      return endpoint;
    }
    case NetworkInputTransport::rtsp:
      endpoint.url = std::string(trimmedNonEmpty(settings.url).value_or(""));
      endpoint.options.emplace("rtsp_transport", "tcp");
      return endpoint;
    case NetworkInputTransport::srt:
      break;
  }

  switch (settings.direction) {
    case NetworkInputDirection::listen:
      return std::nullopt;
    case NetworkInputDirection::connect: {
      std::vector<Item> items{{"mode", "caller"}, {"latency", latency}};
      for (Item& item : srtCredentials(settings)) items.push_back(std::move(item));
      endpoint.url = separatedQuery(std::string(trimmedNonEmpty(settings.url).value_or("")),
                                    srtQuery(items, endpoint.options));
      return endpoint;
    }
    case NetworkInputDirection::internet: {
      if (!settings.relay || !settings.relay->address) return endpoint;
      const NetworkRelayAddress& address = *settings.relay->address;
      // The relay's receive credentials, not the input's own stream ID and passphrase.
      const std::vector<Item> items{
          {"mode", "caller"},
          {"latency", latency},
          {"streamid", "read:" + address.id + ":read:" + address.readPassword},
          {"passphrase", address.readPassphrase},
          {"pbkeylen", "16"},
      };
      endpoint.url = separatedQuery(
          fmt::format("srt://{}:{}", percentEncodedUnreserved(address.host), address.srtPort),
          srtQuery(items, endpoint.options));
      return endpoint;
    }
  }
  return std::nullopt;
}

std::vector<std::string> srtCredentialQuery(const NetworkInputSettings& settings) {
  std::vector<std::string> query;
  for (const auto& [name, value] : srtCredentials(settings))
    query.push_back(std::string(name) + "=" + percentEncodedQueryValue(value));
  return query;
}

}  // namespace vorlantic

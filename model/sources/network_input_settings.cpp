#include "model/sources/network_input_settings.h"

#include <algorithm>
#include <array>

#include "model/sources/trimmed_setting.h"
#include "model/sources/url_text.h"
#include "platform/secure_random.h"

namespace vorlantic {

namespace {

constexpr std::array listenOnly = {NetworkInputDirection::listen};
constexpr std::array listenOrConnect = {NetworkInputDirection::listen,
                                        NetworkInputDirection::connect};
constexpr std::array connectOnly = {NetworkInputDirection::connect};

bool allows(NetworkInputTransport transport, NetworkInputDirection direction) {
  const auto allowed = directions(transport);
  return std::find(allowed.begin(), allowed.end(), direction) != allowed.end();
}

std::string asciiLowercased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<std::string> directionProblem(const NetworkInputSettings& s) {
  if (!allows(s.transport, s.direction)) {
    std::string text(displayName(s.transport));
    text += s.direction == NetworkInputDirection::listen ? " cannot be listened for."
                                                         : " cannot be pulled.";
    return text;
  }
  if (s.direction == NetworkInputDirection::listen) {
    if (s.port && (*s.port < 1024 || *s.port > 65535))
      return "The port must be between 1024 and 65535.";
    if (s.transport == NetworkInputTransport::rtmp && !trimmedNonEmpty(s.streamKey))
      return "An RTMP input needs a stream key.";
  } else {
    const auto url = trimmedNonEmpty(s.url);
    if (!url) return "Enter the stream's URL.";
    const std::string_view rawValue = toString(s.transport);
    const auto scheme = urlScheme(*url);
    if (!scheme || asciiLowercased(*scheme) != rawValue)
      return "The URL must start with " + std::string(rawValue) + "://.";
  }
  return std::nullopt;
}

std::optional<std::string> internetProblem(const NetworkInputSettings& s) {
  if (s.transport != NetworkInputTransport::srt) return "Over the internet is received as SRT.";
  if (!s.relay) return "Choose a region.";
  if (!s.relay->address)
    return "Get an address in " + std::string(displayName(s.relay->region)) + " to send to.";
  if (!s.relay->address->isWellFormed())
    return "This input's address is damaged. Make a new one with New Address\u2026";
  return std::nullopt;
}

}  // namespace

std::string_view displayName(NetworkInputTransport transport) {
  switch (transport) {
    case NetworkInputTransport::rtmp:
      return "RTMP";
    case NetworkInputTransport::srt:
      return "SRT";
    case NetworkInputTransport::rtsp:
      return "RTSP";
  }
  return {};
}

std::span<const NetworkInputDirection> directions(NetworkInputTransport transport) {
  switch (transport) {
    case NetworkInputTransport::rtmp:
      return listenOnly;
    case NetworkInputTransport::srt:
      return listenOrConnect;
    case NetworkInputTransport::rtsp:
      return connectOnly;
  }
  return {};
}

std::int64_t defaultPort(NetworkInputTransport transport) {
  switch (transport) {
    case NetworkInputTransport::rtmp:
      return 1935;
    case NetworkInputTransport::srt:
      return 9000;
    case NetworkInputTransport::rtsp:
      return 554;
  }
  return 0;
}

std::int64_t NetworkInputSettings::automaticLatencyMilliseconds() const {
  return transport == NetworkInputTransport::srt && direction == NetworkInputDirection::listen
             ? 120
             : 500;
}

std::int64_t NetworkInputSettings::resolvedLatencyMilliseconds() const {
  return latencyMilliseconds.value_or(automaticLatencyMilliseconds());
}

std::int64_t NetworkInputSettings::playoutMilliseconds(bool phoneOnThisNetwork) const {
  if (transport == NetworkInputTransport::srt && direction == NetworkInputDirection::listen &&
      phoneOnThisNetwork) {
    // The phone app on the same network needs little cushion; a set latency may only
    // shorten it.
    return latencyMilliseconds && *latencyMilliseconds < 80 ? *latencyMilliseconds : 80;
  }
  return latencyMilliseconds.value_or(500);
}

std::optional<std::string> NetworkInputSettings::problem() const {
  auto first = direction == NetworkInputDirection::internet ? internetProblem(*this)
                                                            : directionProblem(*this);
  if (first) return first;
  if (const auto passphrase = trimmedNonEmpty(srtPassphrase);
      passphrase && (passphrase->size() < 10 || passphrase->size() > 79))
    return "An SRT passphrase is 10 to 79 characters.";
  if (latencyMilliseconds && (*latencyMilliseconds < 50 || *latencyMilliseconds > 2000))
    return "Latency must be between 50 and 2000 ms.";
  return std::nullopt;
}

NetworkInputSettings NetworkInputSettings::new_(NetworkInputTransport transport) {
  NetworkInputSettings settings;
  settings.transport = transport;
  settings.direction = directions(transport).front();
  if (transport == NetworkInputTransport::rtmp) settings.streamKey = generatedStreamKey();
  if (transport == NetworkInputTransport::srt) settings.srtStreamID = generatedStreamKey();
  return settings;
}

NetworkInputSettings NetworkInputSettings::choosingTransport(
    NetworkInputTransport newTransport) const {
  NetworkInputSettings settings = *this;
  settings.transport = newTransport;
  if (!allows(newTransport, settings.direction))
    settings.direction = directions(newTransport).front();
  if (newTransport == NetworkInputTransport::rtmp &&
      (!settings.streamKey || settings.streamKey->empty()))
    settings.streamKey = generatedStreamKey();
  settings.port.reset();
  return settings.withListeningStreamID();
}

NetworkInputSettings NetworkInputSettings::withListeningStreamID() const {
  NetworkInputSettings settings = *this;
  // Listening SRT inputs share one port and are told apart by their stream IDs.
  if (transport == NetworkInputTransport::srt && direction == NetworkInputDirection::listen &&
      !trimmedNonEmpty(srtStreamID))
    settings.srtStreamID = generatedStreamKey();
  return settings;
}

NetworkInputSettings NetworkInputSettings::choosingInternet(NetworkRelayRegion region) const {
  NetworkInputSettings settings = *this;
  settings.transport = NetworkInputTransport::srt;
  settings.direction = NetworkInputDirection::internet;
  settings.port.reset();
  if (!settings.relay) settings.relay = NetworkRelaySettings{region, std::nullopt};
  return settings;
}

std::string NetworkInputSettings::generatedStreamKey() {
  static constexpr std::string_view alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
  std::string key(16, ' ');
  for (char& c : key) c = alphabet[secureRandomBelow(alphabet.size())];
  return key;
}

std::string NetworkInputSettings::generatedTallyKey() {
  static constexpr std::string_view hexDigits = "0123456789abcdef";
  std::string key;
  key.reserve(32);
  for (const std::uint8_t byte : secureRandomBytes(16)) {
    key += hexDigits[byte >> 4];
    key += hexDigits[byte & 0x0F];
  }
  return key;
}

NetworkInputSettings Coding<NetworkInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  NetworkInputSettings settings;
  settings.transport = c.require<NetworkInputTransport>("transport");
  settings.direction = c.require<NetworkInputDirection>("direction");
  settings.port = c.optional<std::int64_t>("port");
  settings.streamKey = c.optional<std::string>("streamKey");
  settings.url = c.optional<std::string>("url");
  settings.srtStreamID = c.optional<std::string>("srtStreamID");
  settings.srtPassphrase = c.optional<std::string>("srtPassphrase");
  settings.latencyMilliseconds = c.optional<std::int64_t>("latencyMilliseconds");
  settings.timing = c.optional<NDISourceTiming>("timing");
  settings.relay = c.optional<NetworkRelaySettings>("relay");
  settings.tallyKey = c.optional<std::string>("tallyKey");
  return settings;
}

void Coding<NetworkInputSettings>::encode(Encoder& e, const NetworkInputSettings& settings) {
  auto c = e.keyed();
  c.put("transport", settings.transport);
  c.put("direction", settings.direction);
  c.put("port", settings.port);
  c.put("streamKey", settings.streamKey);
  c.put("url", settings.url);
  c.put("srtStreamID", settings.srtStreamID);
  c.put("srtPassphrase", settings.srtPassphrase);
  c.put("latencyMilliseconds", settings.latencyMilliseconds);
  c.put("timing", settings.timing);
  c.put("relay", settings.relay);
  c.put("tallyKey", settings.tallyKey);
}

}  // namespace vorlantic

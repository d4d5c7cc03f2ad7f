#include "model/sources/relay_settings.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/sources/url_text.h"

namespace vorlantic {

namespace {

bool isLowerHex(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool isHostName(std::string_view host) {
  return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

bool isPort(std::int64_t port) { return port >= 1 && port <= 65535; }

}  // namespace

std::string_view displayName(NetworkRelayRegion region) {
  switch (region) {
    case NetworkRelayRegion::falkenstein:
      return "Falkenstein";
    case NetworkRelayRegion::nuremberg:
      return "Nuremberg";
    case NetworkRelayRegion::helsinki:
      return "Helsinki";
  }
  return {};
}

bool NetworkRelayAddress::isWellFormed() const {
  return isLowerHex(id, 32) && isLowerHex(controlSecret, 64) && isLowerHex(publishPassword, 32) &&
         isLowerHex(publishPassphrase, 32) && isLowerHex(readPassword, 32) &&
         isLowerHex(readPassphrase, 32) && isHostName(host) && isPort(srtPort) && isPort(rtmpPort);
}

std::string NetworkRelayAddress::phoneRTMPAddress() const {
  // A well-formed address needs no escaping; a damaged one (edited in the file) must
  // not be able to move the host, the path or the credentials of the address.
  std::string address = "rtmp://";
  address += percentEncodedUnreserved(host);
  address += ':';
  address += fmt::to_string(rtmpPort);
  address += '/';
  address += percentEncodedUnreserved(id);
  address += "?user=publish&pass=";
  address += percentEncodedQueryValue(publishPassword);
  return address;
}

NetworkRelayAddress Coding<NetworkRelayAddress>::decode(const Decoder& d) {
  const auto c = d.keyed();
  NetworkRelayAddress address;
  address.id = c.require<std::string>("id");
  address.controlSecret = c.require<std::string>("controlSecret");
  address.host = c.require<std::string>("host");
  address.srtPort = c.require<std::int64_t>("srtPort");
  address.rtmpPort = c.require<std::int64_t>("rtmpPort");
  address.publishPassword = c.require<std::string>("publishPassword");
  address.publishPassphrase = c.require<std::string>("publishPassphrase");
  address.readPassword = c.require<std::string>("readPassword");
  address.readPassphrase = c.require<std::string>("readPassphrase");
  return address;
}

void Coding<NetworkRelayAddress>::encode(Encoder& e, const NetworkRelayAddress& address) {
  auto c = e.keyed();
  c.put("id", address.id);
  c.put("controlSecret", address.controlSecret);
  c.put("host", address.host);
  c.put("srtPort", address.srtPort);
  c.put("rtmpPort", address.rtmpPort);
  c.put("publishPassword", address.publishPassword);
  c.put("publishPassphrase", address.publishPassphrase);
  c.put("readPassword", address.readPassword);
  c.put("readPassphrase", address.readPassphrase);
}

NetworkRelaySettings Coding<NetworkRelaySettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  NetworkRelaySettings settings;
  settings.region = c.require<NetworkRelayRegion>("region");
  settings.address = c.optional<NetworkRelayAddress>("address");
  return settings;
}

void Coding<NetworkRelaySettings>::encode(Encoder& e, const NetworkRelaySettings& settings) {
  auto c = e.keyed();
  c.put("region", settings.region);
  c.put("address", settings.address);
}

}  // namespace vorlantic

#include "model/control/show_web_remote_settings.h"

#include <array>
#include <string_view>

#include "platform/secure_random.h"

namespace vorlantic {

namespace {

// The loopback control socket of the Stream Deck plug-in and other control clients;
// the web remote cannot share it.
constexpr std::int64_t kLocalControlPort = 49721;

// Most significant bit first, `bits` per character; a last partial group is padded
// with zero bits on the right, and no "=" is written.
template <std::size_t N>
std::string packBits(const std::array<std::uint8_t, N>& bytes, std::string_view alphabet,
                     int bits) {
  std::string text;
  text.reserve((N * 8 + static_cast<std::size_t>(bits) - 1) / static_cast<std::size_t>(bits));
  const std::uint32_t mask = (1u << bits) - 1;
  std::uint32_t buffer = 0;
  int waiting = 0;
  for (std::uint8_t byte : bytes) {
    buffer = (buffer << 8) | byte;
    waiting += 8;
    while (waiting >= bits) {
      waiting -= bits;
      text.push_back(alphabet[(buffer >> waiting) & mask]);
    }
  }
  if (waiting > 0) text.push_back(alphabet[(buffer << (bits - waiting)) & mask]);
  return text;
}

// A failing generator throws (SystemError) rather than giving a weaker value: a
// guessable link or secret would open the show to anyone on the relay.
template <std::size_t N>
std::string randomText(std::string_view alphabet, int bits) {
  std::array<std::uint8_t, N> bytes{};
  secureRandomBytes(bytes.data(), bytes.size());
  std::string text = packBits(bytes, alphabet, bits);
  // Leave no copy of the raw secret behind on the stack.
  volatile std::uint8_t* wipe = bytes.data();
  for (std::size_t i = 0; i < N; ++i) wipe[i] = 0;
  return text;
}

}  // namespace

const ShowWebRemoteSettings& ShowWebRemoteSettings::default_() {
  static const ShowWebRemoteSettings value;
  return value;
}

std::optional<std::string> ShowWebRemoteSettings::problem() const {
  if (!isEnabled) return std::nullopt;
  if (password.empty()) return "Set a password to let remotes connect.";
  if (!port) return std::nullopt;
  if (*port < 1024 || *port > 65535) return "The port must be between 1024 and 65535.";
  if (*port == kLocalControlPort)
    return "Port " + std::to_string(kLocalControlPort) + " is the Stream Deck's. Choose another.";
  return std::nullopt;
}

std::string ShowWebRemoteSettings::newLink() {
  return randomText<16>("abcdefghijklmnopqrstuvwxyz234567", 5);
}

std::string ShowWebRemoteSettings::newHostSecret() {
  return randomText<32>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 6);
}

ShowWebRemoteSettings Coding<ShowWebRemoteSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowWebRemoteSettings value;
  value.isEnabled = c.read("isEnabled", false);
  value.password = c.read<std::string>("password", {});
  value.port = c.optional<std::int64_t>("port");
  value.isInternetEnabled = c.read("isInternetEnabled", false);
  value.internetLink = c.optional<std::string>("internetLink");
  value.internetHostSecret = c.optional<std::string>("internetHostSecret");
  return value;
}

void Coding<ShowWebRemoteSettings>::encode(Encoder& e, const ShowWebRemoteSettings& value) {
  auto c = e.keyed();
  c.put("isEnabled", value.isEnabled);
  c.put("password", value.password);
  c.put("port", value.port);
  c.putUnless("isInternetEnabled", value.isInternetEnabled, false);
  c.put("internetLink", value.internetLink);
  c.put("internetHostSecret", value.internetHostSecret);
}

}  // namespace vorlantic

#include "model/file/secret_scrubbing.h"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <vector>

#include "model/show/show.h"

namespace vorlantic {

namespace {

// Calls `visit` with every secret field of the show, empty or not: one list for the
// masks of texts and of the show itself.
template <typename ShowType, typename Visit>
void forEachSecret(ShowType& show, Visit&& visit) {
  const auto visitOptional = [&visit](auto& secret) {
    if (secret) visit(*secret);
  };
  visit(show.webRemote.password);
  visitOptional(show.webRemote.internetLink);
  visitOptional(show.webRemote.internetHostSecret);
  for (auto& destination : show.outputs.stream.destinations) {
    visit(destination.streamKey);
    visit(destination.srtPassphrase);
  }
  for (auto& [slot, platform] : show.outputs.stream.plenavoOutputs.platforms) {
    visit(platform.key);
    visit(platform.srtPassphrase);
  }
  const auto visitNetwork = [&](auto& network) {
    visitOptional(network.streamKey);
    visitOptional(network.srtPassphrase);
    visitOptional(network.tallyKey);
    if (network.relay && network.relay->address) {
      auto& address = *network.relay->address;
      visit(address.controlSecret);
      visit(address.publishPassword);
      visit(address.publishPassphrase);
      visit(address.readPassword);
      visit(address.readPassphrase);
    }
  };
  for (auto& input : show.inputs) {
    const auto* network = input.source.template as<NetworkInputSettings>();
    if (network == nullptr) continue;
    if constexpr (std::is_const_v<ShowType>) {
      visitNetwork(*network);
    } else {
      // The source is read-only in place: changed on a copy.
      NetworkInputSettings changed = *network;
      visitNetwork(changed);
      input.source = std::move(changed);
    }
  }
}

constexpr std::string_view kMask = "\u2022\u2022\u2022";

std::vector<std::string> secretsOf(const Show& show) {
  std::vector<std::string> secrets;
  forEachSecret(show, [&secrets](const std::string& secret) {
    if (!secret.empty()) secrets.push_back(secret);
  });
  // Longest first, so that a secret holding another is replaced whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

// Letters, digits and "_", and any byte of a character beyond ASCII.
bool isWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || std::isalnum(b) != 0 || c == '_';
}

// Whether the secret found at `at` stands as itself (alone, as a path piece, a URL's
// credentials or a query value), rather than inside a longer word: a one-letter key
// must not mask that letter wherever it is written.
bool standsApart(const std::string& text, std::size_t at, std::size_t length) {
  const std::size_t end = at + length;
  if (at > 0 && isWordByte(text[at]) && isWordByte(text[at - 1])) return false;
  if (end < text.size() && isWordByte(text[end - 1]) && isWordByte(text[end])) return false;
  return true;
}

}  // namespace

std::string scrubbingSecrets(std::string text, const Show& show) {
  for (const std::string& secret : secretsOf(show)) {
    for (std::size_t at = text.find(secret); at != std::string::npos;) {
      if (standsApart(text, at, secret.size())) {
        text.replace(at, secret.size(), kMask);
        at = text.find(secret, at + kMask.size());
      } else {
        at = text.find(secret, at + 1);
      }
    }
  }
  return text;
}

Show maskingSecrets(Show show) {
  forEachSecret(show, [](std::string& secret) {
    if (!secret.empty()) secret = kMask;
  });
  return show;
}

}  // namespace vorlantic

#include "model/file/secret_scrubbing.h"

#include <algorithm>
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

}  // namespace

std::string scrubbingSecrets(std::string text, const Show& show) {
  for (const std::string& secret : secretsOf(show)) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size()))
      text.replace(at, secret.size(), kMask);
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

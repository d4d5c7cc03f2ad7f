#include "tools/secret_scrubbing.h"

#include <algorithm>
#include <vector>

#include "model/show/show.h"

namespace vorlantic::tools {

namespace {

std::vector<std::string> secretsOf(const Show& show) {
  std::vector<std::string> secrets;
  const auto add = [&secrets](const std::string& secret) {
    if (!secret.empty()) secrets.push_back(secret);
  };
  const auto addOptional = [&add](const std::optional<std::string>& secret) {
    if (secret) add(*secret);
  };

  add(show.webRemote.password);
  addOptional(show.webRemote.internetLink);
  addOptional(show.webRemote.internetHostSecret);
  for (const StreamDestination& destination : show.outputs.stream.destinations) {
    add(destination.streamKey);
    add(destination.srtPassphrase);
  }
  for (const auto& [slot, platform] : show.outputs.stream.plenavoOutputs.platforms) {
    add(platform.key);
    add(platform.srtPassphrase);
  }
  for (const ShowInput& input : show.inputs) {
    const auto* network = input.source.as<NetworkInputSettings>();
    if (network == nullptr) continue;
    addOptional(network->streamKey);
    addOptional(network->srtPassphrase);
    addOptional(network->tallyKey);
    if (network->relay && network->relay->address) {
      const NetworkRelayAddress& address = *network->relay->address;
      for (const std::string* secret :
           {&address.controlSecret, &address.publishPassword, &address.publishPassphrase,
            &address.readPassword, &address.readPassphrase})
        add(*secret);
    }
  }
  // Longest first, so that a secret holding another is replaced whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

}  // namespace

std::string scrubbingSecrets(std::string text, const Show& show) {
  static constexpr std::string_view kMask = "\u2022\u2022\u2022";
  for (const std::string& secret : secretsOf(show)) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size()))
      text.replace(at, secret.size(), kMask);
  }
  return text;
}

}  // namespace vorlantic::tools

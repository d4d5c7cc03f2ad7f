#include "model/file/secret_scrubbing.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "model/show/show.h"

namespace vorlantic {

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
  static constexpr std::string_view kMask = "\u2022\u2022\u2022";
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

}  // namespace vorlantic

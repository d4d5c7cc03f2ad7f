#include "sources/relay/stream_relay_account_key.h"

#include <vector>

#include "platform/serial_queue.h"

namespace vorlantic::StreamRelayAccountKey {
namespace {

SerialQueue& queue() {
  static auto* const keyQueue = new SerialQueue("fi.quolbaxen.Vorlantic.relay.account-key");
  return *keyQueue;
}

}  // namespace

SecretStoreItem item() { return {service, account}; }

std::optional<std::string> read(SecretStore& store) {
  return queue().sync([&]() -> std::optional<std::string> {
    try {
      const auto data = item().read(store);
      if (!data || data->empty()) return std::nullopt;
      return std::string(data->begin(), data->end());
    } catch (const SecretStoreItemError&) {
      return std::nullopt;
    }
  });
}

void write(const std::optional<std::string>& key, SecretStore& store) {
  queue().sync([&] {
    item().write(
        key ? std::optional(std::vector<std::uint8_t>(key->begin(), key->end())) : std::nullopt,
        store);
  });
}

}  // namespace vorlantic::StreamRelayAccountKey

#pragma once

// The relay service account key, kept in the secret store. Reads and writes run on a
// queue of their own, so that a hung Secret Service stalls only their caller (a relay
// request's own thread), never the main queue, for D-Bus's 25 s.

#include <optional>
#include <string>

#include "platform/secret_store_item.h"

namespace vorlantic::StreamRelayAccountKey {

inline constexpr const char* service = "fi.quolbaxen.Vorlantic.service-account";
inline constexpr const char* account = "key";

SecretStoreItem item();

// The key, or none when it is not set, is empty or cannot be read. Blocks its caller.
std::optional<std::string> read(SecretStore& store = SecretStore::system());
// Stores the key (none removes it). Throws SecretStoreItemError.
void write(const std::optional<std::string>& key, SecretStore& store = SecretStore::system());

}  // namespace vorlantic::StreamRelayAccountKey

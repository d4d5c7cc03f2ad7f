#pragma once

// The account-level operations on the relay service that the network input editor, the
// show's live engine and `vorlantic relay` use: rent an address in a region, let go of
// one, release the account's addresses no show keeps, and stop every stream of the
// account. Each reads the account key when it is called and blocks its caller (never the
// main queue) until the service answered.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "model/sources/relay_settings.h"
#include "sources/relay/stream_relay_client.h"

namespace vorlantic {

struct StreamRelayActions {
  std::function<StreamRelayResult<NetworkRelayAddress>(NetworkRelayRegion)> create;
  // The answer and any failure are ignored: an address not let go is released by a later
  // releaseUnused that does not keep it.
  std::function<void(const NetworkRelayAddress&)> release;
  std::function<StreamRelayResult<StreamRelayRelease>(const std::set<std::string>& keep)>
      releaseUnused;
  std::function<StreamRelayResult<StreamRelayEndAll>()> endAll;

  using KeyProvider = std::function<std::optional<std::string>()>;

  // Over a client and a key provider; without a key nothing is sent.
  static StreamRelayActions make(std::shared_ptr<const StreamRelayClient> client,
                                 KeyProvider serviceAccountKey);
  // The program's: the shared client and the key in the secret store.
  static const StreamRelayActions& live();
};

}  // namespace vorlantic

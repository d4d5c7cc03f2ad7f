#include "sources/relay/stream_relay_actions.h"

#include <nlohmann/json.hpp>

#include "model/coding/coding.h"
#include "sources/relay/stream_relay_account_key.h"

namespace vorlantic {

StreamRelayActions StreamRelayActions::make(std::shared_ptr<const StreamRelayClient> client,
                                            KeyProvider key) {
  const StreamRelayRefusal noPass(StreamRelayRefusal::NoPass{});
  StreamRelayActions actions;
  actions.create = [client, key,
                    noPass](NetworkRelayRegion region) -> StreamRelayResult<NetworkRelayAddress> {
    const auto pass = key();
    if (!pass) return noPass;
    return client->createStream(region, *pass);
  };
  actions.release = [client, key](const NetworkRelayAddress& address) {
    const auto pass = key();
    if (!pass) return;
    std::string body;
    try {
      body =
          writeJson(nlohmann::json{{"control_secret", address.controlSecret}}, JsonLayout::compact);
    } catch (const std::exception&) {
    }
    try {
      client->transport()({"/v1/streams/" + address.id + "/forget", *pass, body});
    } catch (const std::exception&) {
    }
  };
  actions.releaseUnused =
      [client, key,
       noPass](const std::set<std::string>& keep) -> StreamRelayResult<StreamRelayRelease> {
    const auto pass = key();
    if (!pass) return noPass;
    return client->releaseUnkept(keep, *pass);
  };
  actions.endAll = [client, key, noPass]() -> StreamRelayResult<StreamRelayEndAll> {
    const auto pass = key();
    if (!pass) return noPass;
    return client->endAll(*pass);
  };
  return actions;
}

const StreamRelayActions& StreamRelayActions::live() {
  static const auto* const actions = new StreamRelayActions(
      make(std::shared_ptr<const StreamRelayClient>(&StreamRelayClient::shared(),
                                                    [](const StreamRelayClient*) {}),
           [] { return StreamRelayAccountKey::read(); }));
  return *actions;
}

}  // namespace vorlantic

#include "sources/relay/stream_relay_actions.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/secret_store_item.h"
#include "platform/service_network.h"
#include "sources/relay/stream_relay_account_key.h"

namespace vorlantic::stream_relay_actions_test {
namespace {

using R = StreamRelayRefusal;

struct Sent {
  std::mutex lock;
  std::vector<StreamRelayHTTPRequest> requests;
};

// A service that never answers: every request fails on the way.
std::shared_ptr<const StreamRelayClient> unreachable(const std::shared_ptr<Sent>& sent) {
  return std::make_shared<StreamRelayClient>(
      [sent](const StreamRelayHTTPRequest& request) -> StreamRelayHTTPResponse {
        std::lock_guard guard(sent->lock);
        sent->requests.push_back(request);
        throw ServiceNetworkError::notHTTP();
      },
      "https://relay.example.test");
}

NetworkRelayAddress address() {
  NetworkRelayAddress a;
  a.id = std::string(32, 'a');
  a.controlSecret = std::string(64, 'f');
  return a;
}

TEST(StreamRelayActions, WithoutAKeyNothingIsSent) {
  const auto sent = std::make_shared<Sent>();
  const StreamRelayActions actions =
      StreamRelayActions::make(unreachable(sent), [] { return std::optional<std::string>(); });
  EXPECT_EQ(actions.create(NetworkRelayRegion::helsinki),
            (StreamRelayResult<NetworkRelayAddress>(R(R::NoPass{}))));
  EXPECT_EQ(actions.releaseUnused({"a"}), (StreamRelayResult<StreamRelayRelease>(R(R::NoPass{}))));
  EXPECT_EQ(actions.endAll(), (StreamRelayResult<StreamRelayEndAll>(R(R::NoPass{}))));
  actions.release(address());
  EXPECT_TRUE(sent->requests.empty());
}

TEST(StreamRelayActions, WithAKeyEachGoesToTheServiceAndReleaseIgnoresTheFailure) {
  const auto sent = std::make_shared<Sent>();
  const StreamRelayActions actions =
      StreamRelayActions::make(unreachable(sent), [] { return std::optional<std::string>("k1"); });
  actions.release(address());
  EXPECT_EQ(actions.create(NetworkRelayRegion::nuremberg),
            (StreamRelayResult<NetworkRelayAddress>(R(R::Unreachable{}))));
  EXPECT_EQ(actions.endAll(), (StreamRelayResult<StreamRelayEndAll>(R(R::Unreachable{}))));
  ASSERT_EQ(sent->requests.size(), 3u);
  EXPECT_EQ(sent->requests[0],
            (StreamRelayHTTPRequest{"/v1/streams/" + std::string(32, 'a') + "/forget", "k1",
                                    R"({"control_secret":")" + std::string(64, 'f') + R"("})"}));
  EXPECT_EQ(sent->requests[1].path, "/v1/streams");
  EXPECT_EQ(sent->requests[2].path, "/v1/licence/end");
}

TEST(StreamRelayAccountKey, StoredReadAndRemoved) {
  InMemorySecretStore store;
  EXPECT_EQ(StreamRelayAccountKey::read(store), std::nullopt);
  StreamRelayAccountKey::write("pass-123", store);
  EXPECT_EQ(StreamRelayAccountKey::read(store), "pass-123");
  const auto raw = SecretStoreItem{"fi.quolbaxen.Vorlantic.service-account", "key"}.read(store);
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::string(raw->begin(), raw->end()), "pass-123");
  StreamRelayAccountKey::write(std::nullopt, store);
  EXPECT_EQ(StreamRelayAccountKey::read(store), std::nullopt);
  StreamRelayAccountKey::write("pass-123", store);
  store.failWith(-2, true);
  EXPECT_EQ(StreamRelayAccountKey::read(store), std::nullopt) << "an unreadable key is no key";
}

}  // namespace
}  // namespace vorlantic::stream_relay_actions_test

#include "sources/network/vorlantic_srt_shared_listener.h"

#include <gtest/gtest.h>
#include <srt/srt.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "platform/testing/virtual_time.h"
#include "sources/tests/network_peers.h"

namespace vorlantic::srt_shared_listener_test {
namespace {

using namespace std::chrono_literals;
using network_peers::freePort;

// A real libsrt caller on loopback. Its connect may take 10 s: on two busy cores a
// sanitized listener has answered a handshake after more than libsrt's default 3 s.
class Caller {
 public:
  Caller(int port, std::optional<std::string> streamID,
         std::optional<std::string> passphrase = std::nullopt) {
    startSRTLibrary();
    socket_ = srt_create_socket();
    if (streamID)
      srt_setsockflag(socket_, SRTO_STREAMID, streamID->data(), static_cast<int>(streamID->size()));
    if (passphrase)
      srt_setsockflag(socket_, SRTO_PASSPHRASE, passphrase->data(),
                      static_cast<int>(passphrase->size()));
    const int timeout = 10000;
    srt_setsockflag(socket_, SRTO_CONNTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = srt_connect(socket_, reinterpret_cast<const sockaddr*>(&address),
                             sizeof address) != SRT_ERROR;
  }
  ~Caller() { srt_close(socket_); }
  bool connected() const { return connected_; }
  int rejectReason() const { return srt_getrejectreason(socket_); }

 private:
  SRTSOCKET socket_ = SRT_INVALID_SOCK;
  bool connected_ = false;
};

// Takes the input's next caller on a thread of its own, as a receiver does. Leaving the
// scope gives the wait up, so that a failed assertion ends the case instead of joining a
// wait that nothing ends.
struct LaterTake {
  std::atomic<bool>& give;
  std::future<int> taken;
  ~LaterTake() {
    give = true;
    if (taken.valid()) taken.wait();
  }
  std::future_status wait_for(std::chrono::milliseconds limit) const {
    return taken.wait_for(limit);
  }
  int get() { return taken.get(); }
};

LaterTake takeLater(VorlanticSRTSharedListener& listener, std::atomic<bool>& give) {
  return {give, std::async(std::launch::async, [&listener, &give] {
            std::optional<SystemError> error;
            return listener.takeCallerUntil([&] { return give.load(); }, &error);
          })};
}

int takeNow(VorlanticSRTSharedListener& listener) {
  std::optional<SystemError> error;
  return listener.takeCallerUntil([] { return true; }, &error);
}

int latencyOf(int socket) {
  int latency = 0;
  int length = sizeof latency;
  srt_getsockflag(socket, SRTO_RCVLATENCY, &latency, &length);
  return latency;
}

// libsrt lets go of a closed socket's UDP port on its own collector thread, which tells
// nobody, about 5 s later (measured): the kernel's table is polled, for as long as an
// operator would wait to use the port again.
bool portIsReleased(int port) {
  return testsupport::waitUntil([&] { return !network_peers::udpPortBound(port); }, 15000ms);
}

TEST(VorlanticSRTSharedListener, CallersReachTheInputOfTheirStreamIDWithItsPassphraseAndLatency) {
  const int port = freePort();
  VorlanticSRTSharedListener cam1(port, "cam1", std::nullopt, 120);
  VorlanticSRTSharedListener cam2(port, "cam2", "secret-passphrase", 333);
  std::atomic<bool> give{false};
  ASSERT_EQ(takeNow(cam1), -1);  // registers and listens
  // Registered before any caller comes: one that came first would be a stranger.
  ASSERT_EQ(takeNow(cam2), -1);
  auto taken = takeLater(cam2, give);
  {
    Caller wrongPassphrase(port, "cam2", "another-passphrase");
    EXPECT_FALSE(wrongPassphrase.connected()) << "SRT's own handshake refuses it";
  }
  Caller caller(port, "cam2", "secret-passphrase");
  ASSERT_TRUE(caller.connected());
  ASSERT_EQ(taken.wait_for(15s), std::future_status::ready);
  const int socket = taken.get();
  ASSERT_NE(socket, -1);
  EXPECT_EQ(latencyOf(socket), 333);
  EXPECT_FALSE(cam1.hasNewerCaller());
  EXPECT_EQ(takeNow(cam1), -1) << "cam1 got nothing";
  cam2.finishWithCaller(socket);
}

TEST(VorlanticSRTSharedListener, AnInputWithoutStreamIDTakesTheOthersAndWithoutItTheyAreRefused) {
  const int port = freePort();
  VorlanticSRTSharedListener named(port, "named", std::nullopt, 120);
  ASSERT_EQ(takeNow(named), -1);
  {
    Caller stranger(port, "stranger");
    EXPECT_FALSE(stranger.connected());
    EXPECT_EQ(stranger.rejectReason(), 1403);
    Caller anonymous(port, std::nullopt);
    EXPECT_FALSE(anonymous.connected());
    EXPECT_EQ(anonymous.rejectReason(), 1403);
  }
  VorlanticSRTSharedListener open(port, std::nullopt, std::nullopt, 120);
  ASSERT_EQ(takeNow(open), -1);
  for (const std::optional<std::string>& id :
       {std::optional<std::string>("stranger"), std::optional<std::string>()}) {
    std::atomic<bool> give{false};
    auto taken = takeLater(open, give);
    Caller caller(port, id);
    EXPECT_TRUE(caller.connected()) << id.value_or("(none)");
    ASSERT_EQ(taken.wait_for(15s), std::future_status::ready);
    const int socket = taken.get();
    EXPECT_NE(socket, -1);
    open.finishWithCaller(socket);
  }
}

TEST(VorlanticSRTSharedListener, ASecondInputWithTheSameStreamIDCannotListen) {
  struct Case {
    std::optional<std::string> id;
    const char* text;
  };
  const Case cases[] = {
      {"cam", "another input on it has the same stream ID."},
      {std::nullopt, "another input on it has no stream ID either."},
      {"", "another input on it has no stream ID either."},
  };
  for (const Case& c : cases) {
    const int port = freePort();
    VorlanticSRTSharedListener first(port, c.id, std::nullopt, 120);
    VorlanticSRTSharedListener second(port, c.id, std::nullopt, 120);
    ASSERT_EQ(takeNow(first), -1);
    std::optional<SystemError> error;
    EXPECT_EQ(second.takeCallerUntil([] { return true; }, &error), -1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -2);
    EXPECT_EQ(error->description(),
              "Could not listen on port " + std::to_string(port) + ": " + c.text);
    EXPECT_TRUE(first.claimRoute()) << "the first keeps its route";
  }
}

TEST(VorlanticSRTSharedListener, RefusalsAreToldOnceAMinutePerPort) {
  VirtualTimeEnvironment time;
  std::atomic<int> told{0};
  VorlanticSRTSharedListener::setRefusalHandler([&](std::int32_t) { ++told; });
  const int port = freePort();
  VorlanticSRTSharedListener input(port, "known", std::nullopt, 120);
  ASSERT_EQ(takeNow(input), -1);
  for (int i = 0; i < 10; ++i) {
    Caller stranger(port, "stranger");
    EXPECT_FALSE(stranger.connected());
  }
  time.runUntilIdle();
  EXPECT_EQ(told.load(), 1);
  time.fastForwardBy(59s);
  { Caller stranger(port, "stranger"); }
  time.runUntilIdle();
  EXPECT_EQ(told.load(), 1) << "still inside the minute";
  time.fastForwardBy(2s);
  { Caller stranger(port, "stranger"); }
  time.runUntilIdle();
  EXPECT_EQ(told.load(), 2);
  VorlanticSRTSharedListener::setRefusalHandler(nullptr);
}

TEST(VorlanticSRTSharedListener, ANewerCallerIsSeenAndOneWaitingUntakenIsReplaced) {
  const int port = freePort();
  VorlanticSRTSharedListener input(port, "cam", std::nullopt, 120);
  ASSERT_EQ(takeNow(input), -1);
  Caller first(port, "cam");
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(testsupport::waitUntil([&] { return input.hasNewerCaller(); }, 15000ms));
  Caller second(port, "cam");
  ASSERT_TRUE(second.connected());
  // Only one caller waits: taking it leaves none.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        std::optional<SystemError> error;
        const int socket = input.takeCallerUntil([] { return true; }, &error);
        if (socket == -1) return false;
        input.finishWithCaller(socket);
        return true;
      },
      15000ms));
  EXPECT_FALSE(input.hasNewerCaller());
  EXPECT_EQ(takeNow(input), -1);
}

TEST(VorlanticSRTSharedListener, ThePortClosesWithItsLastInput) {
  const int port = freePort();
  auto first = std::make_unique<VorlanticSRTSharedListener>(port, "a", std::nullopt, 120);
  auto second = std::make_unique<VorlanticSRTSharedListener>(port, "b", std::nullopt, 120);
  ASSERT_EQ(takeNow(*first), -1);
  ASSERT_EQ(takeNow(*second), -1);
  EXPECT_TRUE(network_peers::udpPortBound(port));
  first.reset();
  EXPECT_TRUE(VorlanticSRTSharedListener::isListeningForTesting(port));
  EXPECT_TRUE(network_peers::udpPortBound(port));
  second->close();
  EXPECT_FALSE(VorlanticSRTSharedListener::isListeningForTesting(port));
  EXPECT_TRUE(portIsReleased(port));
  second->close();  // again: nothing more to close
}

TEST(VorlanticSRTSharedListener, AMetConditionEndsTheWaitWithoutAnError) {
  const int port = freePort();
  VorlanticSRTSharedListener input(port, "cam", std::nullopt, 120);
  std::atomic<bool> give{false};
  auto taken = takeLater(input, give);
  ASSERT_TRUE(network_peers::waitForUDPListener(port));
  give = true;
  // Consulted every 100 ms; 2 s allows for a loaded machine.
  ASSERT_EQ(taken.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(taken.get(), -1);
}

TEST(VorlanticSRTSharedListener, APortHeldByAnotherProgramCannotBeListenedOn) {
  const int port = freePort();
  network_peers::HeldPort held(port, true);
  ASSERT_TRUE(held.bound());
  VorlanticSRTSharedListener input(port, "cam", std::nullopt, 120);
  std::optional<SystemError> error;
  EXPECT_EQ(input.takeCallerUntil([] { return true; }, &error), -1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), -1);
  EXPECT_TRUE(
      error->description().starts_with("Could not listen on port " + std::to_string(port) + ": "))
      << error->description();
  EXPECT_FALSE(VorlanticSRTSharedListener::isListeningForTesting(port));
  EXPECT_TRUE(input.claimRoute()) << "the route stays claimed for the next attempt";
}

TEST(VorlanticSRTSharedListener, AfterExitNothingListens) {
  const int port = freePort();
  VorlanticSRTSharedListener input(port, "cam", std::nullopt, 120);
  ASSERT_EQ(takeNow(input), -1);
  VorlanticSRTSharedListener::closeAllForExit();
  EXPECT_TRUE(portIsReleased(port));
  std::optional<SystemError> error;
  EXPECT_EQ(input.takeCallerUntil([] { return true; }, &error), -1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), -1);
  EXPECT_EQ(error->description(),
            "Could not listen on port " + std::to_string(port) + ": Vorlantic is quitting.");
  VorlanticSRTSharedListener::reopenAfterExitForTesting();
}

}  // namespace
}  // namespace vorlantic::srt_shared_listener_test

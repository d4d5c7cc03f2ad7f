#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "outputs/streaming/stream_destination_session.h"
#include "platform/host_clock.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

// Connections scripted by the test: each connect fails or succeeds as told, may wait
// at a gate (released by the test or by cancel), and every write is recorded.
struct FakeNetwork {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> connectOutcomes;  // consumed in order; succeed when empty
  bool failWrites = false;
  bool gateClosed = false;
  std::vector<std::uint64_t> connectTimes;
  std::vector<std::string> writes;  // "A<ns>" or "V<ns>"
  std::int64_t bytesPerWrite = 100;

  void openGate() {
    std::lock_guard guard(mutex);
    gateClosed = false;
    changed.notify_all();
  }
};

class FakeTransport final : public StreamTransport {
 public:
  explicit FakeTransport(FakeNetwork& network) : network_(network) {}
  void connect(const VorlanticStreamTransportConfiguration&) override {
    std::unique_lock lock(network_.mutex);
    network_.connectTimes.push_back(hostClockNanoseconds());
    network_.changed.wait(lock, [&] { return !network_.gateClosed || cancelled_; });
    if (cancelled_) throw StreamTransportError(7);
    bool succeed = true;
    if (!network_.connectOutcomes.empty()) {
      succeed = network_.connectOutcomes.front();
      network_.connectOutcomes.erase(network_.connectOutcomes.begin());
    }
    if (!succeed) throw StreamTransportError(4, -111);
    connected_ = true;
  }
  bool isConnected() const override { return connected_; }
  void writeVideoPacket(std::span<const std::uint8_t>, std::int64_t presentation, std::int64_t,
                        bool) override {
    write("V" + std::to_string(presentation));
  }
  void writeAudioPacket(std::span<const std::uint8_t>, std::int64_t presentation) override {
    write("A" + std::to_string(presentation));
  }
  std::int64_t writtenByteCount() const override { return written_; }
  void cancel() override {
    std::lock_guard guard(network_.mutex);
    cancelled_ = true;
    network_.changed.notify_all();
  }
  void close() override { connected_ = false; }

 private:
  void write(std::string entry) {
    std::lock_guard guard(network_.mutex);
    if (cancelled_) throw StreamTransportError(7);
    if (network_.failWrites) throw StreamTransportError(6, -32);
    network_.writes.push_back(std::move(entry));
    written_ += network_.bytesPerWrite;
  }

  FakeNetwork& network_;
  bool connected_ = false;
  bool cancelled_ = false;
  std::int64_t written_ = 0;
};

EncodedVideoPacket video(double seconds, bool keyframe) {
  EncodedVideoPacket packet;
  packet.data = {0, 0, 0, 1, 0x65};
  const auto ns = std::llround(seconds * 1e9);
  packet.presentationTime = MediaTime{ns, 1'000'000'000, MediaTime::valid, 0};
  packet.decodeTime = packet.presentationTime;
  packet.duration = MediaTime{40'000'000, 1'000'000'000, MediaTime::valid, 0};
  packet.isKeyframe = keyframe;
  return packet;
}

EncodedAudioPacket audio(double seconds) {
  EncodedAudioPacket packet;
  packet.data = {0x21, 0x10};
  packet.presentationNanoseconds = std::llround(seconds * 1e9);
  return packet;
}

class StreamDestinationSessionTest : public testing::Test {
 protected:
  std::shared_ptr<StreamDestinationSession> makeSession() {
    StreamDestinationCredentials credentials;
    credentials.destination.id = Uuid::random();
    credentials.destination.name = "Main";
    credentials.destination.serverURL = "rtmp://example.invalid/live";
    credentials.streamKey = "secret";
    return StreamDestinationSession::make(
        credentials, StreamReconnectBackoff{}, [this] { ++keyframeRequests; }, nullptr,
        [this](const std::string&, const std::string&, const std::string&, std::int64_t) {
          return std::make_unique<FakeTransport>(network);
        });
  }

  VirtualTimeEnvironment time;
  FakeNetwork network;
  int keyframeRequests = 0;
};

TEST_F(StreamDestinationSessionTest, VideoWaitsForAKeyframeBeforeAndAfterConnecting) {
  auto session = makeSession();
  session->enqueue(video(0.0, false));
  EXPECT_EQ(session->status().droppedPacketCount, 1u);
  session->start({});
  // The connection is made on the session's own queue, which may already have finished it.
  const auto started = session->status().state;
  EXPECT_TRUE(started.is<StreamDestinationState::Connecting>() ||
              started.is<StreamDestinationState::Publishing>());
  time.runUntilIdle();
  EXPECT_TRUE(session->status().state.is<StreamDestinationState::Publishing>());
  EXPECT_TRUE(session->status().liveSinceUptimeNanoseconds.has_value());
  EXPECT_EQ(keyframeRequests, 1);
  session->enqueue(video(0.04, false));  // still out of the encoder before the requested keyframe
  session->enqueue(video(0.08, true));
  session->enqueue(video(0.12, false));
  time.runUntilIdle();
  EXPECT_EQ(session->status().droppedPacketCount, 2u);
  EXPECT_EQ(network.writes, (std::vector<std::string>{"V80000000", "V120000000"}));
  EXPECT_EQ(session->status().sentByteCount, 200);
  session->stop();
  time.runUntilIdle();
  EXPECT_TRUE(session->status().state.is<StreamDestinationState::Stopped>());
}

TEST_F(StreamDestinationSessionTest, ABacklogOfEightSecondsShedsVideoAndDropsSound) {
  network.gateClosed = true;  // the connection hangs, so packets wait
  auto session = makeSession();
  session->start({});
  session->enqueue(video(0.0, true));
  session->enqueue(audio(0.02));
  session->enqueue(video(7.99, false));
  EXPECT_DOUBLE_EQ(session->status().backlogSeconds, 7.99);
  session->enqueue(video(8.0, false));  // the backlog was 7.99 s: queued
  EXPECT_EQ(session->status().droppedPacketCount, 0u);
  EXPECT_DOUBLE_EQ(session->status().backlogSeconds, 8.0);
  session->enqueue(audio(8.01));  // 8 s behind: dropped, not counted
  EXPECT_EQ(session->status().droppedPacketCount, 0u);
  session->enqueue(video(8.04, false));  // 8.0 s: shed the three waiting and this one
  EXPECT_EQ(session->status().droppedPacketCount, 4u);
  EXPECT_EQ(keyframeRequests, 1);
  session->enqueue(video(8.08, false));  // shedding until a keyframe
  EXPECT_EQ(session->status().droppedPacketCount, 5u);
  session->enqueue(video(8.12, true));
  network.openGate();
  time.runUntilIdle();
  // The waiting sound goes first, then the keyframe that ended the shedding.
  EXPECT_EQ(network.writes, (std::vector<std::string>{"A20000000", "V8120000000"}));
  session->stop();
  time.runUntilIdle();
}

TEST_F(StreamDestinationSessionTest, WaitingSoundIsWrittenBeforeWaitingVideo) {
  network.gateClosed = true;
  auto session = makeSession();
  session->start({});
  session->enqueue(video(1.0, true));
  session->enqueue(audio(1.0));
  session->enqueue(video(1.04, false));
  session->enqueue(audio(1.02));
  network.openGate();
  time.runUntilIdle();
  EXPECT_EQ(network.writes,
            (std::vector<std::string>{"A1000000000", "A1020000000", "V1000000000", "V1040000000"}));
  session->stop();
  time.runUntilIdle();
}

TEST_F(StreamDestinationSessionTest, ReconnectsAfterDoublingDelaysUpToFifteenSeconds) {
  network.connectOutcomes = {false, false, false, false, false, false, true};
  testsupport::StandardErrorCapture capture;
  auto session = makeSession();
  session->start({});
  time.runUntilIdle();
  const std::vector<double> delays = {1, 2, 4, 8, 15, 15};
  for (std::size_t attempt = 1; attempt <= delays.size(); ++attempt) {
    const auto status = session->status();
    const auto* reconnecting =
        std::get_if<StreamDestinationState::Reconnecting>(&status.state.value());
    ASSERT_NE(reconnecting, nullptr);
    EXPECT_EQ(reconnecting->attempt, static_cast<int>(attempt));
    EXPECT_EQ(reconnecting->reason, "The destination could not be reached. (Connection refused)");
    EXPECT_EQ(status.reconnectCount, attempt);
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(delays[attempt - 1]));
    time.fastForwardBy(delay - 1ms);
    EXPECT_EQ(network.connectTimes.size(), attempt);
    time.fastForwardBy(1ms);
    EXPECT_EQ(network.connectTimes.size(), attempt + 1);
  }
  EXPECT_TRUE(session->status().state.is<StreamDestinationState::Publishing>());
  EXPECT_EQ(keyframeRequests, 1);
  const std::string log = capture.finish();
  EXPECT_NE(
      log.find(
          "Stream destination reconnecting in 1 s: The destination could not be reached."),
      std::string::npos);
  EXPECT_NE(log.find("Stream destination reconnecting in 15 s: "), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  session->stop();
  time.runUntilIdle();
}

TEST_F(StreamDestinationSessionTest, AWriteFailureReconnectsAndTheByteCountGoesOn) {
  auto session = makeSession();
  session->start({});
  time.runUntilIdle();
  session->enqueue(video(0.0, true));
  time.runUntilIdle();
  EXPECT_EQ(session->status().sentByteCount, 100);
  network.failWrites = true;
  session->enqueue(video(0.04, false));
  time.runUntilIdle();
  EXPECT_TRUE(session->status().state.is<StreamDestinationState::Reconnecting>());
  EXPECT_FALSE(session->status().liveSinceUptimeNanoseconds.has_value());
  network.failWrites = false;
  time.fastForwardBy(1s);
  EXPECT_TRUE(session->status().state.is<StreamDestinationState::Publishing>());
  EXPECT_EQ(keyframeRequests, 2);  // after each connection that has no keyframe waiting
  session->enqueue(video(2.0, true));
  time.runUntilIdle();
  EXPECT_EQ(session->status().sentByteCount, 200);
  // A success sets the attempt back: the next failure waits 1 s again.
  network.failWrites = true;
  session->enqueue(video(2.04, false));
  time.runUntilIdle();
  const auto status = session->status();
  EXPECT_EQ(std::get<StreamDestinationState::Reconnecting>(status.state.value()).attempt, 1);
  EXPECT_EQ(status.reconnectCount, 2u);
  session->stop();
  time.runUntilIdle();
}

TEST_F(StreamDestinationSessionTest, StopCancelsABlockingConnectWithoutReconnecting) {
  network.gateClosed = true;
  auto session = makeSession();
  bool completed = false;
  session->start({});
  while (true) {  // the connect has begun on the session's queue
    std::lock_guard guard(network.mutex);
    if (!network.connectTimes.empty()) break;
  }
  session->stop([&] { completed = true; });
  time.runUntilIdle();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(session->status().state.is<StreamDestinationState::Stopped>());
  EXPECT_EQ(session->status().reconnectCount, 0u);
  time.fastForwardBy(30s);
  EXPECT_EQ(network.connectTimes.size(), 1u);
  session->enqueue(video(0.0, true));  // ignored for good
  time.runUntilIdle();
  EXPECT_TRUE(network.writes.empty());
}

TEST_F(StreamDestinationSessionTest, AVideoTimeWithoutATimescaleIsWrittenAsZero) {
  auto session = makeSession();
  session->start({});
  time.runUntilIdle();
  auto packet = video(3.0, true);
  packet.presentationTime.timescale = 0;
  session->enqueue(packet);
  time.runUntilIdle();
  EXPECT_EQ(network.writes, (std::vector<std::string>{"V0"}));
  session->stop();
  time.runUntilIdle();
}

// What waits while a session connects is written as it came, from its keyframe on, and
// the pictures after it follow without a hole; a keyframe is asked for only when none
// is waiting or already asked for, never a second right behind the first.
TEST_F(StreamDestinationSessionTest, AConnectionGoesOnFromWhatWaitedWithoutAHole) {
  struct Case {
    std::string name;
    bool askedBeforeConnecting;  // as a group asks for a destination that joins
    std::vector<EncodedVideoPacket> whileConnecting;
    std::vector<EncodedVideoPacket> afterwards;
    int requests;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"a keyframe waited",
       false,
       {video(0.0, true), video(0.04, false)},
       {video(0.08, false), video(0.12, false)},
       0,
       {"V0", "V40000000", "V80000000", "V120000000"}},
      {"the asked-for keyframe came while connecting",
       true,
       {video(0.0, false), video(0.04, true)},
       {video(0.08, false)},
       1,
       {"V40000000", "V80000000"}},
      {"the asked-for keyframe comes after connecting",
       true,
       {video(0.0, false)},
       {video(0.04, false), video(0.08, true), video(0.12, false)},
       1,
       {"V80000000", "V120000000"}},
      {"nothing was asked for and none came",
       false,
       {video(0.0, false)},
       {video(0.04, true), video(0.08, false)},
       1,
       {"V40000000", "V80000000"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    network.writes.clear();
    network.gateClosed = true;
    keyframeRequests = 0;
    auto session = makeSession();
    session->start({});
    if (each.askedBeforeConnecting) {
      session->requestKeyframe();
      session->requestKeyframe();  // still to come: not asked for again
    }
    for (const auto& packet : each.whileConnecting) session->enqueue(packet);
    network.openGate();
    time.runUntilIdle();
    ASSERT_TRUE(session->status().state.is<StreamDestinationState::Publishing>());
    for (const auto& packet : each.afterwards) session->enqueue(packet);
    time.runUntilIdle();
    EXPECT_EQ(keyframeRequests, each.requests);
    EXPECT_EQ(network.writes, each.written);
    session->stop();
    time.runUntilIdle();
  }
}

}  // namespace
}  // namespace vorlantic

#include "outputs/streaming/stream_output_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "audio/program_audio_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/tests/test_support.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

TEST(AdaptiveBitrateGovernor, FloorsFollowTheRequestedRate) {
  const std::vector<std::pair<int, int>> floors = {{6000, 1500}, {4500, 1125}, {2000, 500},
                                                   {1999, 500},  {300, 300},   {0, 1}};
  for (const auto& [requested, floor] : floors)
    EXPECT_EQ(AdaptiveBitrateGovernor(requested).floorKilobits, floor) << requested;
  const AdaptiveBitrateGovernor none(0);
  EXPECT_EQ(none.configuredKilobits, 1);
  EXPECT_EQ(none.currentKilobits, 1);
}

TEST(AdaptiveBitrateGovernor, StepsDownOnCongestionAndBackUpWhenClear) {
  AdaptiveBitrateGovernor governor(6000);
  std::vector<std::optional<int>> down;
  for (int call = 0; call < 12; ++call) down.push_back(governor.observe(2.0, 1.0));
  const std::vector<std::optional<int>> expectedDown = {
      std::nullopt, std::nullopt, 3600, std::nullopt, std::nullopt, 2160,
      std::nullopt, std::nullopt, 1500, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(down, expectedDown);

  std::vector<int> raised;
  for (int call = 0; call < 24; ++call)
    if (auto rate = governor.observe(0.1, 10.0))
      raised.push_back(*rate);
    else
      EXPECT_TRUE(call % 2 == 0 || call >= 20) << "call " << call;
  EXPECT_EQ(raised, (std::vector<int>{1725, 1984, 2282, 2625, 3019, 3472, 3993, 4592, 5281, 6000}));

  // A backlog between the two bounds starts both times again; no time, no change.
  AdaptiveBitrateGovernor reset(6000);
  for (const double backlog : {2.0, 2.0, 1.0, 2.0, 2.0})
    EXPECT_EQ(reset.observe(backlog, 1.0), std::nullopt) << backlog;
  EXPECT_EQ(reset.observe(2.0, 0.0), std::nullopt);
  EXPECT_EQ(reset.congestedSeconds, 2.0);
}

// A connection that takes everything and, when told to, hangs while it closes.
struct FakeTransports {
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    bool hangOnClose = false;
    bool released = false;
    int connected = 0;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  class Transport final : public StreamTransport {
   public:
    explicit Transport(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void connect(const VorlanticStreamTransportConfiguration&) override {
      std::lock_guard guard(shared_->lock);
      connected_ = true;
      ++shared_->connected;
      shared_->changed.notify_all();
    }
    bool isConnected() const override { return connected_; }
    void writeVideoPacket(std::span<const std::uint8_t> data, std::int64_t, std::int64_t,
                          bool) override {
      bytes_ += static_cast<std::int64_t>(data.size());
    }
    void writeAudioPacket(std::span<const std::uint8_t> data, std::int64_t) override {
      bytes_ += static_cast<std::int64_t>(data.size());
    }
    std::int64_t writtenByteCount() const override { return bytes_; }
    void cancel() override {}
    void close() override {
      std::unique_lock guard(shared_->lock);
      if (connected_ && shared_->hangOnClose)
        shared_->changed.wait(guard, [&] { return shared_->released; });
      connected_ = false;
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> bytes_{0};
  };

  StreamTransportFactory factory() const {
    return [shared = shared](const std::string&, const std::string&, const std::string&,
                             std::int64_t) { return std::make_unique<Transport>(shared); };
  }
  bool waitForConnections(int count) {
    std::unique_lock guard(shared->lock);
    return shared->changed.wait_for(guard, 20s, [&] { return shared->connected >= count; });
  }
  void release() {
    std::lock_guard guard(shared->lock);
    shared->released = true;
    shared->changed.notify_all();
  }
};

StreamEncoderGroupSpec spec(const std::string& name, std::int64_t width,
                            StreamEncoderGroupKey key = StreamEncoderGroupKey::shared()) {
  StreamEncoderGroupSpec made;
  made.key = key;
  made.video.width = width;
  made.video.height = 72;
  made.video.frameRate = FrameRate{25, 1};
  made.video.bitrateKilobitsPerSecond = 300;
  made.video.keyframeIntervalSeconds = 1.0;
  made.audio = ProgramAudioEncoderSettings{48000, 128};
  StreamDestination destination;
  destination.id = Uuid::random();
  destination.name = name;
  destination.transport = StreamDestinationProtocol::srt;
  destination.serverURL = "srt://127.0.0.1:9";
  made.destinations = {StreamDestinationCredentials{destination, ""}};
  return made;
}

struct Queues {
  std::shared_ptr<ProgramVideoQueue> video = std::make_shared<ProgramVideoQueue>(3);
  std::shared_ptr<ProgramAudioQueue> audio = std::make_shared<ProgramAudioQueue>(480, 64);
  PixelBuffer picture = *PixelBuffer::make(128, 72);
  std::vector<float> silence = std::vector<float>(480, 0.0f);
  std::int64_t frame = 0;

  // One 40 ms frame and its four sound blocks.
  void feed() {
    {
      std::lock_guard guard(video->lock());
      video->enqueue(ProgramVideoFrame{
          picture,
          MediaSampleTiming{MediaTimestamp(5'000'000'000 + frame * 40'000'000),
                            MediaDuration(40'000'000), static_cast<std::uint64_t>(frame)}});
    }
    for (int block = 0; block < 4; ++block)
      audio->enqueue(silence, silence, 240'000 + (frame * 4 + block) * 480, false);
    ++frame;
  }
};

TEST(StreamOutputWorker, AGroupThatCannotBeBuiltLeavesItsDestinationsRefused) {
  Queues queues;
  testsupport::StandardErrorCapture capture;
  StreamOutputWorker worker(
      queues.video, queues.audio,
      {spec("First", 128), spec("Broken", 0, StreamEncoderGroupKey::destination(Uuid::random())),
       spec("Third", 160, StreamEncoderGroupKey::destination(Uuid::random()))},
      FakeTransports().factory());
  EXPECT_EQ(worker.groups().size(), 2u);
  EXPECT_EQ(queues.video->heldAfterDequeue(), 3);
  const StreamOutputStatistics statistics = worker.statistics();
  ASSERT_EQ(statistics.destinations.size(), 3u);
  EXPECT_EQ(statistics.destinations[0].name, "First");
  EXPECT_EQ(statistics.destinations[1].name, "Third");
  EXPECT_EQ(statistics.destinations[2].name, "Broken");
  EXPECT_TRUE(statistics.destinations[2].state.is<StreamDestinationState::Stopped>());
  EXPECT_EQ(statistics.destinations[2].encoderFailureReason, "Its encoder could not be started");
  EXPECT_EQ(statistics.encoderCount, 2);
  EXPECT_EQ(statistics.configuredVideoBitrateKilobits, 300);
  worker.stop();
  const std::string written = capture.finish();
  EXPECT_NE(written.find("A stream encoder could not be created: "), std::string::npos) << written;
  EXPECT_NE(written.find(". Its destinations stay off; the others stream."), std::string::npos);
  // The encoder's own sentence ends in a period; quoted, it does not double the line's.
  EXPECT_EQ(written.find(".."), std::string::npos) << written;
}

TEST(StreamOutputWorker, WithNoGroupBuiltTheFirstErrorIsThrown) {
  Queues queues;
  try {
    StreamOutputWorker worker(queues.video, queues.audio, {spec("A", 0), spec("B", -2)});
    FAIL() << "made a worker without groups";
  } catch (const ProgramVideoEncoderError& error) {
    EXPECT_EQ(error.errorCase(), ProgramVideoEncoderError::Case(
                                     ProgramVideoEncoderError::UnsupportedResolution{0, 72}));
  }
  StreamOutputWorker empty(queues.video, queues.audio, {});
  const auto statistics = empty.statistics();
  EXPECT_EQ(statistics.encoderCount, 0);
  EXPECT_EQ(statistics.videoBitrateKilobits, 0);
  EXPECT_EQ(statistics.lastVideoPacketUptime, 0u);
  EXPECT_TRUE(statistics.destinations.empty());
  EXPECT_EQ(queues.video->heldAfterDequeue(), 0);
}

TEST(StreamOutputWorker, StreamsThroughItsGroupsAndGivesUpOnADestinationThatDoesNotClose) {
  Queues queues;
  FakeTransports transports;
  transports.shared->hangOnClose = true;
  auto worker = std::make_unique<StreamOutputWorker>(
      queues.video, queues.audio,
      std::vector<StreamEncoderGroupSpec>{
          spec("Main", 128),
          spec("Phone", 160, StreamEncoderGroupKey::destination(Uuid::random()))},
      transports.factory());
  // Passes run by hand, each frame encoded before the next comes.
  for (int i = 0; i < 40; ++i) {
    queues.feed();
    worker->runOnQueue([&] { worker->drain(); });
    for (const auto& group : worker->groups()) group->waitForQueue();
  }
  ASSERT_TRUE(transports.waitForConnections(2));
  const auto statistics = worker->statistics();
  EXPECT_GT(statistics.encodedAudioPacketCount, 0u);
  EXPECT_GT(statistics.encodedFrameCount, 0u);
  EXPECT_EQ(statistics.encoderCount, 2);

  testsupport::StandardErrorCapture capture;
  worker->stop();
  const std::string written = capture.finish();
  EXPECT_NE(written.find("A stream destination did not finish closing within 2.000000 seconds; "
                         "teardown continued without it"),
            std::string::npos)
      << written;
  // After the stop, changes do nothing and groups handed over are stopped.
  auto late = StreamEncoderGroup::make(spec("Late", 128), transports.factory());
  worker->setGroups({}, {late}, {});
  worker->updateEncoding(100, 64, StreamEncoderGroupKey::shared());
  worker->runOnQueue([] {});
  EXPECT_TRUE(late->isStopped());
  EXPECT_EQ(worker->groups().size(), 2u);
  transports.release();
  worker.reset();
}

TEST(StreamOutputWorker, DrainPassesWithSoundForTwoPublishingGroupsAllocateNothing) {
  Queues queues;
  FakeTransports transports;
  StreamOutputWorker worker(
      queues.video, queues.audio,
      {spec("Main", 128), spec("Phone", 160, StreamEncoderGroupKey::destination(Uuid::random()))},
      transports.factory());
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  const auto passes = [&](int count, bool counted) {
    for (int i = 0; i < count; ++i) {
      queues.feed();
      worker.runOnQueue([&] {
        const AllocationCounter counter;
        worker.drain();
        if (!counted) return;
        allocations += counter.allocations();
        frees += counter.frees();
      });
      for (const auto& group : worker.groups()) group->waitForQueue();
      // A destination that falls behind on a busy machine keeps more sound waiting than
      // the warm-up did, and its ring grows once to hold it: steady passes wait for it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < deadline) {
        const auto destinations = worker.statistics().destinations;
        if (std::all_of(destinations.begin(), destinations.end(),
                        [](const auto& status) { return status.backlogSeconds == 0; }))
          break;
        std::this_thread::yield();
      }
    }
  };
  // Until both destinations publish and every reused buffer has been made once.
  passes(40, false);
  ASSERT_TRUE(transports.waitForConnections(2));
  passes(60, false);
  const auto before = worker.statistics();

  passes(250, true);
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  const auto after = worker.statistics();
  // Every pass took its frame and its sound into both groups, on to both destinations.
  EXPECT_GE(after.encodedAudioPacketCount - before.encodedAudioPacketCount, 2u * 250 * 1920 / 1024);
  EXPECT_EQ(after.shedEncoderFrameCount, before.shedEncoderFrameCount);
  ASSERT_EQ(after.destinations.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(after.destinations[i].state.is<StreamDestinationState::Publishing>());
    EXPECT_GT(after.destinations[i].sentByteCount, before.destinations[i].sentByteCount);
  }
  worker.stop();
}

}  // namespace
}  // namespace vorlantic

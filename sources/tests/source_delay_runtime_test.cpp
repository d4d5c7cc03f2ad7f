#include "sources/framework/source_delay_runtime.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic::source_delay_runtime_test {
namespace {

using namespace std::chrono_literals;

// A pooled picture stands in as a shared reference, as the real payloads hold theirs.
using Payload = std::shared_ptr<const int>;
using Line = SourceDelayRuntime<Payload>;

const Uuid kInput = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const Uuid kOther = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

struct Observed {
  std::vector<int> released;
  std::vector<MediaTimestamp> releasedAt;
  std::vector<SourceDelayBufferStatistics> statistics;
  std::vector<std::optional<std::string>> errors;
};

struct Fixture {
  explicit Fixture(std::int64_t delayMs, std::int64_t videoLeadMs = 0, std::int64_t holdMs = 0,
                   std::int64_t maximumBytes = 1'000'000)
      : ledger(std::make_unique<SourceDelayMemoryLedger>()) {
    const auto limits = SourceDelayLimits{MediaDuration::milliseconds(4000), maximumBytes};
    line = std::make_unique<Line>(
        SourceDelayBuffer<Payload>(SourceDelayConfiguration::make(kInput, delayMs, limits)),
        "fi.quolbaxen.Vorlantic.operator.ndi.delay." + kInput.string(), 5ms, 100,
        [] { return MediaHostClock::currentTimestamp(); }, [] { return MediaDuration(); },
        [holdMs] { return MediaDuration::milliseconds(holdMs); },
        MediaDuration::milliseconds(videoLeadMs), ledger.get(),
        [this](Line::Sample& sample) {
          observed.released.push_back(*sample.payload);
          observed.releasedAt.push_back(MediaHostClock::currentTimestamp());
        },
        [this](const SourceDelayBufferStatistics& s) { observed.statistics.push_back(s); },
        [this](const std::optional<std::string>& e) { observed.errors.push_back(e); });
  }

  TimestampedMediaSampleDescriptor at(MediaTimestamp time,
                                      MediaStreamKind kind = MediaStreamKind::video,
                                      const Uuid& source = kInput) {
    return TimestampedMediaSampleDescriptor{source, kind,
                                            MediaSampleTiming{time, MediaDuration(), 0}};
  }

  Observed observed;
  std::unique_ptr<SourceDelayMemoryLedger> ledger;
  std::unique_ptr<Line> line;
};

MediaTimestamp now() { return MediaHostClock::currentTimestamp(); }

TEST(SourceDelayRuntime, ZeroDelayPassesThroughWithinEnqueue) {
  VirtualTimeEnvironment time;
  Fixture f(0);
  f.line->enqueue(f.at(now()), std::make_shared<const int>(7), 10);
  EXPECT_EQ(f.observed.released, (std::vector<int>{7}));
  EXPECT_EQ(f.line->queueLabel(),
            "fi.quolbaxen.Vorlantic.operator.ndi.delay.11111111-2222-3333-4444-555555555555");
}

TEST(SourceDelayRuntime, PictureLeadAgainstHoldReleasesAtFiftyFiveMilliseconds) {
  VirtualTimeEnvironment time;
  Fixture f(0, 25, 80);
  const MediaTimestamp due = now();
  f.line->enqueue(f.at(due), std::make_shared<const int>(1), 10);
  time.fastForwardBy(50ms);
  EXPECT_TRUE(f.observed.released.empty());
  time.fastForwardBy(5ms);
  ASSERT_EQ(f.observed.released, (std::vector<int>{1}));
  EXPECT_EQ(f.observed.releasedAt[0].nanoseconds() - due.nanoseconds(), 55'000'000);
}

TEST(SourceDelayRuntime, DelayedSamplesLeaveOnTheTick) {
  VirtualTimeEnvironment time;
  Fixture f(200);
  const MediaTimestamp start = now();
  f.line->enqueue(f.at(start, MediaStreamKind::audio), std::make_shared<const int>(1), 10);
  time.fastForwardBy(195ms);
  EXPECT_TRUE(f.observed.released.empty());
  time.fastForwardBy(5ms);
  ASSERT_EQ(f.observed.released, (std::vector<int>{1}));
  EXPECT_EQ(f.observed.releasedAt[0].nanoseconds() - start.nanoseconds(), 200'000'000);
}

TEST(SourceDelayRuntime, ErrorsAreReportedOnceAndClearedBySuccess) {
  VirtualTimeEnvironment time;
  Fixture f(100);
  for (int i = 0; i < 10; ++i) f.line->enqueue(f.at(now()), std::make_shared<const int>(i), -1);
  ASSERT_EQ(f.observed.errors.size(), 1u);
  EXPECT_EQ(f.observed.errors[0],
            "A delayed media sample cannot retain a negative byte count; received -1.");
  f.line->enqueue(f.at(now()), std::make_shared<const int>(1), 1);
  ASSERT_EQ(f.observed.errors.size(), 2u);
  EXPECT_EQ(f.observed.errors[1], std::nullopt);
  EXPECT_EQ(f.observed.statistics.back().rejectedSampleCount, 10u);
}

TEST(SourceDelayRuntime, FailedUpdateKeepsTheOldDelay) {
  VirtualTimeEnvironment time;
  Fixture f(100);
  const MediaTimestamp start = now();
  f.line->enqueue(f.at(start), std::make_shared<const int>(1), 500);
  f.line->update(SourceDelayConfiguration{
      kInput, MediaDuration(), SourceDelayLimits{MediaDuration::milliseconds(4000), 10}});
  f.line->update(SourceDelayConfiguration{
      kInput, MediaDuration(), SourceDelayLimits{MediaDuration::milliseconds(4000), 10}});
  time.runUntilIdle();
  ASSERT_EQ(f.observed.errors.size(), 1u);
  EXPECT_EQ(
      f.observed.errors[0],
      "The source-delay buffer already retains 500 bytes, exceeding the requested 10-byte limit.");
  EXPECT_TRUE(f.observed.released.empty());
  time.fastForwardBy(100ms);
  EXPECT_EQ(f.observed.released, (std::vector<int>{1}));
}

TEST(SourceDelayRuntime, ShorterDelayReleasesAtOnceAndReportsStatistics) {
  VirtualTimeEnvironment time;
  Fixture f(1000);
  f.line->enqueue(f.at(now()), std::make_shared<const int>(1), 5);
  time.fastForwardBy(10ms);
  const std::size_t reports = f.observed.statistics.size();
  f.line->update(SourceDelayConfiguration::make(
      kInput, 0, SourceDelayLimits{MediaDuration::milliseconds(4000), 1'000'000}));
  time.runUntilIdle();
  EXPECT_EQ(f.observed.released, (std::vector<int>{1}));
  ASSERT_GT(f.observed.statistics.size(), reports);
  EXPECT_EQ(f.observed.statistics.back().delayAdjustmentCount, 1u);
  EXPECT_EQ(f.observed.errors, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(SourceDelayRuntime, StatisticsArePacedUnlessForced) {
  VirtualTimeEnvironment time;
  Fixture f(1000);
  f.line->enqueue(f.at(now()), std::make_shared<const int>(1), 5);
  const std::size_t first = f.observed.statistics.size();
  EXPECT_EQ(first, 1u);
  time.fastForwardBy(99ms);
  f.line->enqueue(f.at(now()), std::make_shared<const int>(2), 5);
  EXPECT_EQ(f.observed.statistics.size(), 1u);
  time.fastForwardBy(1ms);
  EXPECT_EQ(f.observed.statistics.size(), 2u);  // the tick at 100 ms
  f.line->reset();
  EXPECT_EQ(f.observed.statistics.size(), 3u);
  EXPECT_EQ(f.observed.statistics.back().discardedOnResetCount, 2u);
  EXPECT_EQ(f.observed.errors.back(), std::nullopt);
}

TEST(SourceDelayRuntime, StopDropsEverythingForGood) {
  VirtualTimeEnvironment time;
  Fixture f(100);
  f.line->enqueue(f.at(now()), std::make_shared<const int>(1), 5);
  ASSERT_EQ(f.ledger->snapshot().count(kInput), 1u);
  f.line->stop();
  f.line->stop();
  ASSERT_FALSE(f.observed.statistics.empty());
  EXPECT_EQ(f.observed.statistics.back().bufferedSampleCount, 0);
  EXPECT_EQ(f.observed.statistics.back().discardedOnResetCount, 1u);
  EXPECT_EQ(f.ledger->snapshot().count(kInput), 0u);
  const Observed before = f.observed;
  f.line->enqueue(f.at(now()), std::make_shared<const int>(2), 5);
  time.fastForwardBy(500ms);
  EXPECT_EQ(f.observed.released, before.released);
  EXPECT_EQ(f.observed.statistics.size(), before.statistics.size());
  EXPECT_EQ(f.observed.errors.size(), before.errors.size());
}

TEST(SourceDelayRuntime, ClockFailureIsReportedOnce) {
  VirtualTimeEnvironment time;
  std::vector<std::optional<std::string>> errors;
  Line line(
      SourceDelayBuffer<Payload>(SourceDelayConfiguration::make(
          kInput, 0, SourceDelayProofConfiguration::default_().makeLimits())),
      std::string(SourceDelayQueueLabel::mediaFile) + kInput.string(), 5ms, 100,
      []() -> MediaTimestamp { throw MediaHostClockError(); }, {}, {}, MediaDuration(), nullptr,
      [](Line::Sample&) {}, [](const SourceDelayBufferStatistics&) {},
      [&errors](const std::optional<std::string>& e) { errors.push_back(e); });
  time.fastForwardBy(50ms);
  line.stop();
  EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{
                        "The canonical media host clock produced an invalid timestamp."}));
}

TEST(SourceDelayRuntime, DestroyedLineLeavesNoTracking) {
  VirtualTimeEnvironment time;
  Fixture f(100);
  f.line->enqueue(f.at(now()), std::make_shared<const int>(1), 5);
  ASSERT_EQ(f.ledger->snapshot().count(kInput), 1u);
  f.line.reset();
  EXPECT_TRUE(f.ledger->snapshot().empty());
}

TEST(SourceDelayRuntime, CapturePathAllocatesNothingOnceWarm) {
  VirtualTimeEnvironment time;
  SourceDelayMemoryLedger ledger;
  std::uint64_t released = 0;
  const auto limits = SourceDelayLimits{MediaDuration::milliseconds(4000), 1'000'000'000};
  Line line(
      SourceDelayBuffer<Payload>(SourceDelayConfiguration::make(kInput, 200, limits)),
      "fi.quolbaxen.Vorlantic.operator.avf.delay." + kInput.string(), 5ms, 100,
      [] { return MediaHostClock::currentTimestamp(); },
      [] { return MediaDuration::milliseconds(20); },
      [] { return MediaDuration::milliseconds(40); }, MediaDuration(), &ledger,
      [&released](Line::Sample&) { ++released; }, [](const SourceDelayBufferStatistics&) {},
      [](const std::optional<std::string>&) {});
  const Payload picture = std::make_shared<const int>(1);
  const auto descriptor = [](MediaStreamKind kind) {
    return TimestampedMediaSampleDescriptor{kInput, kind,
                                            MediaSampleTiming{now(), MediaDuration(), 0}};
  };
  // Warm: the ledger has its key and the storage its depth.
  line.enqueue(descriptor(MediaStreamKind::video), picture, 100);
  time.fastForwardBy(300ms);
  std::uint64_t allocations = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto video = descriptor(MediaStreamKind::video);
    const auto audio = descriptor(MediaStreamKind::audio);
    {
      AllocationCounter counter;
      line.enqueue(video, picture, 8'294'400);
      line.enqueue(audio, picture, 3840);
      line.enqueue(audio, picture, 3840);
      allocations += counter.allocations() + counter.frees();
    }
    time.fastForwardBy(10ms);
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(released, 5000u);
  {
    AllocationCounter counter;
    line.reset();
    EXPECT_EQ(counter.allocations(), 0u);
  }
}

}  // namespace
}  // namespace vorlantic::source_delay_runtime_test

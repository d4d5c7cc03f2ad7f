#include "sources/framework/source_delay_buffer.h"

#include <gtest/gtest.h>

#include <limits>

#include "sources/framework/source_delay_memory_ledger.h"

namespace vorlantic::source_delay_buffer_test {
namespace {

constexpr std::int64_t kMs = 1'000'000;

const Uuid kInput = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const Uuid kOther = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

SourceDelayLimits limits(std::int64_t bytes = 1000) {
  return SourceDelayLimits{MediaDuration::milliseconds(4000), bytes};
}

SourceDelayConfiguration configuration(std::int64_t delayMs, std::int64_t bytes = 1000) {
  return SourceDelayConfiguration{kInput, MediaDuration::milliseconds(delayMs), limits(bytes)};
}

TimestampedMediaSampleDescriptor sample(std::int64_t ms,
                                        MediaStreamKind kind = MediaStreamKind::video,
                                        std::uint64_t sequence = 0, const Uuid& source = kInput) {
  return TimestampedMediaSampleDescriptor{
      source, kind, MediaSampleTiming{MediaTimestamp(ms * kMs), MediaDuration(), sequence}};
}

using Buffer = SourceDelayBuffer<int>;

std::vector<int> payloads(const std::vector<Buffer::Sample>& samples) {
  std::vector<int> result;
  for (const auto& s : samples) result.push_back(s.payload);
  return result;
}

std::vector<Buffer::Sample> release(Buffer& buffer, std::int64_t nowMs,
                                    std::int64_t audioLeadMs = 0, std::int64_t holdMs = 0,
                                    std::int64_t videoLeadMs = 0) {
  return buffer.dequeueReady(MediaTimestamp(nowMs * kMs), MediaDuration::milliseconds(audioLeadMs),
                             MediaDuration::milliseconds(holdMs),
                             MediaDuration::milliseconds(videoLeadMs));
}

TEST(SourceDelayBuffer, RefusesNegativeBytesAndOtherInputs) {
  Buffer buffer(configuration(0));
  try {
    buffer.enqueue(sample(1), 1, -3);
    FAIL();
  } catch (const SourceDelayBufferError& error) {
    EXPECT_STREQ(error.what(),
                 "A delayed media sample cannot retain a negative byte count; received -3.");
  }
  try {
    buffer.enqueue(sample(1, MediaStreamKind::video, 0, kOther), 1, 3);
    FAIL();
  } catch (const SourceDelayConfigurationError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Source-delay configuration for 11111111-2222-3333-4444-555555555555 cannot process "
              "a sample from AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.");
  }
  EXPECT_EQ(buffer.statistics().rejectedSampleCount, 1u);
  EXPECT_EQ(buffer.statistics().bufferedSampleCount, 0);
}

TEST(SourceDelayBuffer, ByteLimitIsInclusiveAndOverflowSaturates) {
  Buffer buffer(configuration(0, 100));
  buffer.enqueue(sample(1), 1, 60);
  buffer.enqueue(sample(2), 2, 40);
  try {
    buffer.enqueue(sample(3), 3, 1);
    FAIL();
  } catch (const SourceDelayBufferError& error) {
    EXPECT_STREQ(error.what(),
                 "The source-delay buffer needs 101 bytes, exceeding its 100-byte limit.");
  }
  try {
    buffer.enqueue(sample(3), 3, std::numeric_limits<std::int64_t>::max());
    FAIL();
  } catch (const SourceDelayBufferError& error) {
    EXPECT_EQ(error.value(),
              SourceDelayBufferError::Case(SourceDelayBufferError::BufferByteLimitExceeded{
                  std::numeric_limits<std::int64_t>::max(), 100}));
  }
  const auto statistics = buffer.statistics();
  EXPECT_EQ(statistics.bufferedBytes, 100);
  EXPECT_EQ(statistics.rejectedSampleCount, 2u);
  EXPECT_EQ(statistics.maximumObservedBufferedBytes, 100);
}

TEST(SourceDelayBuffer, OrdersByDelayedTimeWithTiesInArrivalOrder) {
  Buffer buffer(configuration(10));
  buffer.enqueue(sample(5), 1, 1);
  buffer.enqueue(sample(5), 2, 1);
  buffer.enqueue(sample(9), 3, 1);
  buffer.enqueue(sample(3), 4, 1);  // a late picture
  buffer.enqueue(sample(5), 5, 1);
  EXPECT_TRUE(release(buffer, 12).empty());
  EXPECT_EQ(buffer.statistics().releasedSampleCount, 0u);
  const auto released = release(buffer, 100);
  EXPECT_EQ(payloads(released), (std::vector<int>{4, 1, 2, 5, 3}));
  EXPECT_EQ(released[0].descriptor.timing.presentationTime, MediaTimestamp(13 * kMs));
  EXPECT_EQ(buffer.statistics().releasedSampleCount, 5u);
  EXPECT_EQ(buffer.statistics().bufferedBytes, 0);
}

TEST(SourceDelayBuffer, AudioLeadReleasesSoundBeforePictures) {
  Buffer buffer(configuration(0));
  buffer.enqueue(sample(110, MediaStreamKind::video), 1, 1);
  buffer.enqueue(sample(110, MediaStreamKind::audio), 2, 1);
  EXPECT_EQ(payloads(release(buffer, 100, 20)), (std::vector<int>{2}));
  EXPECT_EQ(buffer.statistics().bufferedSampleCount, 1);
  EXPECT_EQ(payloads(release(buffer, 110)), (std::vector<int>{1}));
}

TEST(SourceDelayBuffer, VideoLeadAgainstHold) {
  // An NDI picture due at T leaves at T + hold − lead: 80 ms hold, 25 ms lead.
  Buffer buffer(configuration(0));
  buffer.enqueue(sample(1000), 1, 1);
  EXPECT_TRUE(release(buffer, 1054, 0, 80, 25).empty());
  EXPECT_EQ(payloads(release(buffer, 1055, 0, 80, 25)), (std::vector<int>{1}));
}

TEST(SourceDelayBuffer, OverflowingAudioLeadUsesNow) {
  Buffer buffer(configuration(0));
  buffer.enqueue(sample(10, MediaStreamKind::audio), 1, 1);
  const auto released = buffer.dequeueReady(MediaTimestamp(9 * kMs),
                                            MediaDuration(std::numeric_limits<std::int64_t>::max()),
                                            MediaDuration(), MediaDuration());
  EXPECT_TRUE(released.empty());
}

TEST(SourceDelayBuffer, UpdatesKeepOrChangeWhatIsHeld) {
  Buffer buffer(configuration(1000));
  buffer.enqueue(sample(10), 1, 50);
  buffer.enqueue(sample(20), 2, 50);
  buffer.update(configuration(1000));
  EXPECT_EQ(buffer.statistics().delayAdjustmentCount, 0u);
  buffer.update(configuration(1000, 500));  // limits only
  EXPECT_EQ(buffer.statistics().delayAdjustmentCount, 0u);
  EXPECT_EQ(buffer.configuration().limits.maximumBufferedBytes, 500);
  try {
    buffer.update(configuration(0, 99));
    FAIL();
  } catch (const SourceDelayBufferError& error) {
    EXPECT_STREQ(error.what(),
                 "The source-delay buffer already retains 100 bytes, exceeding the requested "
                 "99-byte limit.");
  }
  EXPECT_EQ(buffer.configuration(), configuration(1000, 500));
  try {
    buffer.update(SourceDelayConfiguration{kOther, MediaDuration(), limits()});
    FAIL();
  } catch (const SourceDelayBufferError& error) {
    EXPECT_EQ(std::string(error.what()),
              "A source-delay buffer for 11111111-2222-3333-4444-555555555555 cannot use "
              "configuration for AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.");
  }
  EXPECT_TRUE(release(buffer, 500).empty());
  buffer.update(configuration(0, 500));
  EXPECT_EQ(buffer.statistics().delayAdjustmentCount, 1u);
  EXPECT_EQ(payloads(release(buffer, 15)), (std::vector<int>{1}));
  buffer.update(configuration(2000, 500));
  EXPECT_EQ(buffer.statistics().delayAdjustmentCount, 2u);
  EXPECT_TRUE(release(buffer, 1500).empty());
}

TEST(SourceDelayBuffer, ResetCountsDiscardsAndKeepsMaxima) {
  Buffer buffer(configuration(100));
  buffer.enqueue(sample(1), 1, 10);
  buffer.enqueue(sample(2), 2, 10);
  buffer.reset();
  const auto s = buffer.statistics();
  EXPECT_EQ(s.discardedOnResetCount, 2u);
  EXPECT_EQ(s.bufferedBytes, 0);
  EXPECT_EQ(s.bufferedSampleCount, 0);
  EXPECT_EQ(s.maximumObservedSampleCount, 2);
  EXPECT_EQ(s.maximumObservedBufferedBytes, 20);
}

TEST(SourceDelayConfiguration, RequestedDelaysAgainstTheSystemLimits) {
  const SourceDelayLimits system = SourceDelayProofConfiguration::default_().makeLimits();
  EXPECT_EQ(system.maximumDelay.nanoseconds(), 4'000'000'000);
  EXPECT_EQ(system.maximumBufferedBytes, 2'684'354'560);
  EXPECT_EQ(SourceDelayConfiguration::make(kInput, 0, system).delay, MediaDuration());
  EXPECT_EQ(SourceDelayConfiguration::make(kInput, 4000, system).delay,
            MediaDuration::milliseconds(4000));
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  const Case refused[] = {
      {-1, "Requested source delay cannot be negative; received -1 ms."},
      {4001, "Requested source delay 4001 ms exceeds the configured maximum of 4000 ms."},
  };
  for (const Case& c : refused) {
    try {
      (void)SourceDelayConfiguration::make(kInput, c.ms, system);
      ADD_FAILURE() << c.ms;
    } catch (const SourceDelayConfigurationError& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
  EXPECT_THROW((void)SourceDelayConfiguration::make(
                   kInput, std::numeric_limits<std::int64_t>::max(), system),
               MediaTimingError);
}

TEST(SourceDelayProofConfiguration, MakeLimitsChecksInOrder) {
  struct Case {
    SourceDelayProofConfiguration proof;
    const char* text;
  };
  const Case cases[] = {
      {{-1, 0, 0, 0}, "The source-delay proof poll interval must be positive; received 0 ms."},
      {{-1, 0, 5, 0},
       "The source-delay proof statistics interval must be positive; received 0 ms."},
      {{-1, 0, 5, 100}, "Source-delay maximum cannot be negative; received -1 ms."},
      {{4000, 0, 5, 100}, "Source-delay buffer limit must be positive; received 0 bytes."},
      {{4000, -7, 5, 100}, "Source-delay buffer limit must be positive; received -7 bytes."},
      {{std::numeric_limits<std::int64_t>::max(), 1, 5, 100},
       "Media duration 9223372036854775807 ms cannot be represented in nanoseconds."},
  };
  for (const Case& c : cases) {
    try {
      (void)c.proof.makeLimits();
      ADD_FAILURE() << c.text;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
}

TEST(SourceDelayMemoryLedger, FoldsLinesByInputWithRatesAfterAWindow) {
  SourceDelayMemoryLedger ledger;
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
  ledger.record(a, kInput, 100, 0, 1'000);
  ledger.record(b, kInput, 50, 0, 1'000);
  ledger.record(c, kOther, 7, 0, 1'000);
  ledger.record(a, kInput, 120, 500, 1'000'001'000);  // a full second: 500 B/s
  ledger.record(b, kInput, 60, 200, 900'001'000);     // short: no rate yet
  auto snapshot = ledger.snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[kInput].bufferedBytes, 180);
  EXPECT_EQ(snapshot[kInput].bytesPerSecond, 500.0);
  EXPECT_EQ(snapshot[kOther], (SourceDelayMemoryLedger::Entry{7, std::nullopt}));
  ledger.record(b, kInput, 60, 2200, 2'000'001'000);  // 2200 B over 2 s
  EXPECT_EQ(ledger.snapshot()[kInput].bytesPerSecond, 1600.0);
  ledger.remove(a);
  ledger.remove(b);
  EXPECT_EQ(ledger.snapshot().count(kInput), 0u);
}

TEST(SourceDelayMemoryLedger, SaturatesSums) {
  SourceDelayMemoryLedger ledger;
  ledger.record(Uuid::random(), kInput, std::numeric_limits<std::int64_t>::max(), 0, 1);
  ledger.record(Uuid::random(), kInput, 5, 0, 1);
  EXPECT_EQ(ledger.snapshot()[kInput].bufferedBytes, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace vorlantic::source_delay_buffer_test

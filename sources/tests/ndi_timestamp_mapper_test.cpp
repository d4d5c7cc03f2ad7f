#include "sources/ndi/ndi_timestamp_mapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace vorlantic::ndi_timestamp_mapper_test {
namespace {

using Stream = NDITimestampMapper::Stream;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// A sender time in 100 ns units from nanoseconds.
std::int64_t units(std::int64_t nanoseconds) { return nanoseconds / 100; }

TEST(NDITimestampMapper, JitteredPicturesKeepTheSendersSpacing) {
  NDITimestampMapper mapper;
  const std::int64_t start = 10 * kSecond;
  const std::int64_t jitter[] = {0, 15, -15, 7, -3, 12, -15, 15};
  for (int i = 0; i < 1500; ++i) {  // 60 s: twelve windows
    const std::int64_t sender = static_cast<std::int64_t>(i) * 40 * kMs;
    const std::int64_t arrival = start + sender + jitter[i % 8] * kMs + 15 * kMs;
    const auto mapping = mapper.hostTimeNanoseconds(units(sender), arrival, Stream::video);
    EXPECT_EQ(mapping.hostTimeNanoseconds, start + sender + 15 * kMs) << i;
    EXPECT_FALSE(mapping.reanchor) << i;
    EXPECT_FALSE(mapping.separation) << i;
  }
}

TEST(NDITimestampMapper, AFastSenderClockIsReanchoredByTheSmallestOfThreeWindows) {
  NDITimestampMapper mapper;
  const std::int64_t start = 5 * kSecond;
  std::optional<NDITimestampReanchor> reanchor;
  std::int64_t reanchoredAt = 0;
  std::int64_t divergenceBefore = 0;
  // 0.1 % fast: 40.04 ms of sender time per 40 ms of arrivals.
  for (int i = 0; i < 2000 && !reanchor; ++i) {
    const std::int64_t arrival = start + static_cast<std::int64_t>(i) * 40 * kMs;
    const std::int64_t sender = static_cast<std::int64_t>(i) * 40'040'000;
    const auto mapping = mapper.hostTimeNanoseconds(units(sender), arrival, Stream::video);
    if (mapping.reanchor) {
      reanchor = mapping.reanchor;
      reanchoredAt = arrival;
      divergenceBefore = start + sender - arrival;
      EXPECT_LT(mapping.hostTimeNanoseconds - arrival, divergenceBefore);
    }
  }
  ASSERT_TRUE(reanchor);
  // The three windows beyond 50 ms: the smallest is the first of them, above 50 ms.
  EXPECT_GT(reanchor->stepNanoseconds, 50 * kMs);
  EXPECT_LT(reanchor->stepNanoseconds, divergenceBefore);
  EXPECT_EQ(reanchor->spanNanoseconds, reanchoredAt - start);
  EXPECT_EQ(mapper.anchoredAtHostTimeNanoseconds, reanchoredAt);
  EXPECT_EQ(mapper.anchorHostTimeNanoseconds, start - reanchor->stepNanoseconds);
}

TEST(NDITimestampMapper, SoundApartFromPicturesForTwoWindowsIsMoved) {
  // Pictures on time and sound stamped 1.5 s late, one pair every 100 ms; windows close
  // at 5 s and 10 s of arrivals.
  NDITimestampMapper mapper;
  std::optional<NDIStreamSeparation> separation;
  int separatedAt = -1;
  for (int i = 0; i < 110; ++i) {
    const std::int64_t t = static_cast<std::int64_t>(i) * 100 * kMs;
    const auto video = mapper.hostTimeNanoseconds(units(t), kSecond + t, Stream::video);
    const auto audio =
        mapper.hostTimeNanoseconds(units(t + 1500 * kMs), kSecond + t, Stream::audio);
    for (const auto& mapping : {video, audio}) {
      EXPECT_FALSE(mapping.reanchor) << i;
      if (mapping.separation) {
        EXPECT_FALSE(separation) << "moved once";
        separation = mapping.separation;
        separatedAt = i;
      }
    }
    if (separation) {
      EXPECT_EQ(audio.hostTimeNanoseconds, kSecond + t) << "sound on its arrival";
    }
  }
  ASSERT_TRUE(separation);
  EXPECT_EQ(separatedAt, 100) << "the second window, not the first";
  EXPECT_EQ(separation->movedStream, Stream::audio);
  EXPECT_EQ(separation->movedByNanoseconds, -1500 * kMs);
  EXPECT_EQ(separation->offsetGapNanoseconds, -1500 * kMs);
}

TEST(NDITimestampMapper, FallsBackToTheArrival) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> sender;
    std::int64_t arrival;
  };
  const Case cases[] = {
      {"no sender time", std::nullopt, 7 * kSecond},
      {"mapping would be negative", units(-100 * kSecond), 7 * kSecond},
      {"sender time overflows in nanoseconds", INT64_MAX, 7 * kSecond},
  };
  for (const Case& c : cases) {
    NDITimestampMapper mapper;
    mapper.hostTimeNanoseconds(units(50 * kSecond), 2 * kSecond, Stream::video);
    const NDITimestampMapper before = mapper;
    const auto mapping = mapper.hostTimeNanoseconds(c.sender, c.arrival, Stream::audio);
    EXPECT_EQ(mapping.hostTimeNanoseconds, c.arrival) << c.what;
    EXPECT_EQ(mapper, before) << c.what << ": the state is left as it was";
  }
}

TEST(NDITimestampMapper, EitherStreamAnchorsBoth) {
  NDITimestampMapper mapper;
  EXPECT_EQ(
      mapper.hostTimeNanoseconds(units(kSecond), 3 * kSecond, Stream::audio).hostTimeNanoseconds,
      3 * kSecond);
  EXPECT_EQ(
      mapper.hostTimeNanoseconds(units(kSecond + 40 * kMs), 3 * kSecond + 90 * kMs, Stream::video)
          .hostTimeNanoseconds,
      3 * kSecond + 40 * kMs);
  EXPECT_EQ(mapper.windowLargestVideoDivergenceNanoseconds, -50 * kMs);
}

TEST(NDIMediaTimingError, Texts) {
  EXPECT_STREQ(NDIMediaTimingError(NDIMediaTimingError::InvalidHostTime{-5}).what(),
               "NDI host-arrival time must be nonnegative; received -5 ns.");
  EXPECT_STREQ(NDIMediaTimingError(NDIMediaTimingError::InvalidVideoFrameRate{0, 1}).what(),
               "NDI video frame rate must be positive; received 0/1.");
  EXPECT_STREQ(NDIMediaTimingError(NDIMediaTimingError::InvalidAudioDuration{0, 48000}).what(),
               "NDI audio duration requires positive samples and rate; received 0 at 48000 Hz.");
  EXPECT_STREQ(NDIMediaTimingError(NDIMediaTimingError::DurationOverflow{}).what(),
               "NDI sample duration cannot be represented in nanoseconds.");
}

}  // namespace
}  // namespace vorlantic::ndi_timestamp_mapper_test

#include "model/media/media_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace vorlantic {
namespace media_timing_test {
namespace {

using E = MediaTimingError;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The error a call throws, or a failure when it returns.
template <class F>
MediaTimingError timingFailure(F call) {
  try {
    call();
  } catch (const MediaTimingError& error) {
    return error;
  }
  ADD_FAILURE() << "no MediaTimingError";
  return MediaTimingError(E::NegativeDurationNanoseconds{0});
}

TEST(MediaTiming, DurationFromMilliseconds) {
  struct Case {
    std::int64_t milliseconds;
    std::optional<std::int64_t> nanoseconds;  // absent: the error below
    std::optional<E::Case> error;
    const char* description;
  };
  const Case cases[] = {
      {0, 0, std::nullopt, ""},
      {40, 40'000'000, std::nullopt, ""},
      {9'223'372'036'854, 9'223'372'036'854'000'000, std::nullopt, ""},
      {9'223'372'036'855, std::nullopt, E::DurationOverflowMilliseconds{9'223'372'036'855},
       "Media duration 9223372036855 ms cannot be represented in nanoseconds."},
      {kMax, std::nullopt, E::DurationOverflowMilliseconds{kMax},
       "Media duration 9223372036854775807 ms cannot be represented in nanoseconds."},
      {-1, std::nullopt, E::NegativeDurationMilliseconds{-1},
       "Media duration cannot be negative; received -1 ms."},
      {kMin, std::nullopt, E::NegativeDurationMilliseconds{kMin},
       "Media duration cannot be negative; received -9223372036854775808 ms."},
  };
  for (const Case& c : cases) {
    if (c.nanoseconds) {
      EXPECT_EQ(MediaDuration::milliseconds(c.milliseconds).nanoseconds(), *c.nanoseconds)
          << c.milliseconds;
    } else {
      const MediaTimingError error =
          timingFailure([&] { MediaDuration::milliseconds(c.milliseconds); });
      EXPECT_EQ(error, MediaTimingError(*c.error)) << c.milliseconds;
      EXPECT_EQ(error.description(), c.description);
      EXPECT_STREQ(error.what(), c.description);
    }
  }
}

TEST(MediaTiming, ValidatingConstructors) {
  EXPECT_EQ(MediaTimestamp(0).nanoseconds(), 0);
  EXPECT_EQ(MediaTimestamp(kMax).nanoseconds(), kMax);
  EXPECT_EQ(MediaDuration(0).nanoseconds(), 0);
  EXPECT_EQ(MediaDuration(kMax).nanoseconds(), kMax);

  const MediaTimingError timestamp = timingFailure([] { MediaTimestamp(-5); });
  EXPECT_EQ(timestamp, MediaTimingError(E::NegativeHostTimestamp{-5}));
  EXPECT_EQ(timestamp.description(),
            "Canonical host timestamp cannot be negative; received -5 ns.");

  const MediaTimingError duration = timingFailure([] { MediaDuration(-7); });
  EXPECT_EQ(duration, MediaTimingError(E::NegativeDurationNanoseconds{-7}));
  EXPECT_EQ(duration.description(), "Media duration cannot be negative; received -7 ns.");

  // Same case, other number; and the same number under another case.
  EXPECT_NE(MediaTimingError(E::NegativeHostTimestamp{-5}),
            MediaTimingError(E::NegativeHostTimestamp{-6}));
  EXPECT_NE(MediaTimingError(E::NegativeHostTimestamp{-5}),
            MediaTimingError(E::NegativeDurationNanoseconds{-5}));
}

TEST(MediaTiming, AddingNeverWraps) {
  const MediaTimingError error =
      timingFailure([] { MediaTimestamp(kMax).adding(MediaDuration(1)); });
  EXPECT_EQ(error, MediaTimingError(E::HostTimestampOverflow{kMax, 1}));
  EXPECT_EQ(error.description(),
            "Adding 1 ns to host timestamp 9223372036854775807 ns overflowed.");

  EXPECT_EQ(MediaTimestamp(kMax).adding(MediaDuration(0)), MediaTimestamp(kMax));
  EXPECT_EQ(MediaTimestamp(0).adding(MediaDuration(0)), MediaTimestamp(0));
  EXPECT_EQ(MediaTimestamp(kMax - 10).adding(MediaDuration(10)), MediaTimestamp(kMax));
  EXPECT_EQ(MediaTimestamp(1'000).adding(MediaDuration::milliseconds(2)),
            MediaTimestamp(2'001'000));
  EXPECT_THROW(MediaTimestamp(5).adding(MediaDuration(kMax)), MediaTimingError);
}

TEST(MediaTiming, OrderIsThatOfNanoseconds) {
  EXPECT_LT(MediaTimestamp(1), MediaTimestamp(2));
  EXPECT_GE(MediaTimestamp(2), MediaTimestamp(2));
  EXPECT_GT(MediaDuration(3), MediaDuration(2));
  EXPECT_EQ(MediaTimestamp(), MediaTimestamp(0));
}

TEST(MediaTiming, HostClockIsMonotonic) {
  const MediaTimestamp first = MediaHostClock::currentTimestamp();
  const MediaTimestamp second = MediaHostClock::currentTimestamp();
  EXPECT_GE(first.nanoseconds(), 0);
  EXPECT_LE(first, second);
  EXPECT_EQ(MediaHostClockError().description(),
            "The canonical media host clock produced an invalid timestamp.");
  EXPECT_EQ(MediaHostClockError().kind(), MediaHostClockError::Kind::invalidHostTimestamp);
}

TEST(MediaTiming, DescriptorsAndStreamKinds) {
  const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  const TimestampedMediaSampleDescriptor a{
      id, MediaStreamKind::audio, {MediaTimestamp(100), MediaDuration(20), 7}};
  TimestampedMediaSampleDescriptor b = a;
  EXPECT_EQ(a, b);
  b.timing.sequenceNumber = 8;
  EXPECT_NE(a, b);
  b = a;
  b.streamKind = MediaStreamKind::video;
  EXPECT_NE(a, b);

  EXPECT_EQ(fromString<MediaStreamKind>("video"), MediaStreamKind::video);
  EXPECT_EQ(fromString<MediaStreamKind>("audio"), MediaStreamKind::audio);
  EXPECT_EQ(fromString<MediaStreamKind>("Video"), std::nullopt);
  EXPECT_EQ(fromString<MediaStreamKind>(""), std::nullopt);
  EXPECT_EQ(toString(MediaStreamKind::audio), "audio");
}

TEST(MediaPlaybackDeadline, ClampedNanoseconds) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::uint64_t> cases[] = {
      {1.5, 1'500'000'000},
      {100'000, 86'400'000'000'000},
      {86'400, 86'400'000'000'000},
      {1e-10, 0},
      {-1, 0},
      {-0.0, 0},
      {0.0, 0},
      {std::nan(""), 0},
      {inf, 0},
      {-inf, 0},
  };
  for (const auto& [seconds, expected] : cases)
    EXPECT_EQ(MediaPlaybackDeadline::clampedNanoseconds(seconds), expected) << seconds;
}

TEST(MediaPlaybackDeadline, Uptime) {
  const std::pair<double, std::optional<std::uint64_t>> cases[] = {
      {0.0, 5},
      {-0.0, 5},
      {86'400, 86'400'000'000'005},
      {0.25, 250'000'005},
      {86'400.5, std::nullopt},
      {-0.001, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& [seconds, expected] : cases)
    EXPECT_EQ(MediaPlaybackDeadline::uptime(5, seconds), expected) << seconds;

  // Past the clock's range the deadline is refused, not wrapped into the past.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(MediaPlaybackDeadline::uptime(top, 0), top);
  EXPECT_EQ(MediaPlaybackDeadline::uptime(top, 1), std::nullopt);
}

TEST(MediaPlaybackDeadline, NanosecondsOfMediaTime) {
  constexpr std::uint32_t valid = MediaTime::valid;
  struct Case {
    MediaTime time;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {{1, 3, valid, 0}, 333'333'333},
      {{-1, 2, valid, 0}, -500'000'000},
      {{2, 1, valid | MediaTime::hasBeenRounded, 3}, 2'000'000'000},
      {{90'000, 90'000, valid, 0}, 1'000'000'000},
      {{1, 3, 0, 0}, std::nullopt},
      {{1, 0, valid, 0}, std::nullopt},
      {{0, 1, valid | MediaTime::indefinite, 0}, std::nullopt},
      {{0, 1, valid | MediaTime::positiveInfinity, 0}, std::nullopt},
      {{0, 1, valid | MediaTime::negativeInfinity, 0}, std::nullopt},
      // -2^63 ns fits, 2^63 ns does not.
      {{kMin, 1'000'000'000, valid, 0}, kMin},
      {{kMax, 1'000'000'000, valid, 0}, std::nullopt},
      {{kMax, 1, valid, 0}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaPlaybackDeadline::nanoseconds(c.time), c.expected)
        << c.time.value << "/" << c.time.timescale << " flags " << c.time.flags;
}

}  // namespace
}  // namespace media_timing_test
}  // namespace vorlantic

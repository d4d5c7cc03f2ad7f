#include "sources/framework/source_delay_configuration.h"

#include <fmt/format.h>

#include <limits>

#include "sources/framework/source_delay_errors.h"

namespace vorlantic {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

}  // namespace

SourceDelayBufferError::SourceDelayBufferError(Case value)
    : Error(std::visit(
          Overloaded{
              [](const NegativeRetainedByteCount& c) {
                return fmt::format(
                    "A delayed media sample cannot retain a negative byte count; received {}.",
                    c.count);
              },
              [](const BufferByteLimitExceeded& c) {
                return fmt::format(
                    "The source-delay buffer needs {} bytes, exceeding its {}-byte limit.",
                    c.attemptedBytes, c.maximumBytes);
              },
              [](const ConfigurationByteLimitBelowRetainedBytes& c) {
                return fmt::format(
                    "The source-delay buffer already retains {} bytes, exceeding the requested "
                    "{}-byte limit.",
                    c.retainedBytes, c.maximumBytes);
              },
              [](const ConfigurationSourceMismatch& c) {
                return fmt::format("A source-delay buffer for {} cannot use configuration for {}.",
                                   c.expected.string(), c.received.string());
              },
          },
          value)),
      value_(value) {}

SourceDelayConfigurationError::SourceDelayConfigurationError(Case value)
    : Error(std::visit(
          Overloaded{
              [](const NegativeMaximumDelay& c) {
                return fmt::format("Source-delay maximum cannot be negative; received {} ms.",
                                   c.milliseconds);
              },
              [](const InvalidMaximumBufferedBytes& c) {
                return fmt::format("Source-delay buffer limit must be positive; received {} bytes.",
                                   c.bytes);
              },
              [](const NegativeRequestedDelay& c) {
                return fmt::format("Requested source delay cannot be negative; received {} ms.",
                                   c.milliseconds);
              },
              [](const RequestedDelayExceedsMaximum& c) {
                return fmt::format(
                    "Requested source delay {} ms exceeds the configured maximum of {} ms.",
                    c.requestedMilliseconds, c.maximumMilliseconds);
              },
              [](const SourceMismatch& c) {
                return fmt::format(
                    "Source-delay configuration for {} cannot process a sample from {}.",
                    c.expected.string(), c.received.string());
              },
          },
          value)),
      value_(value) {}

SourceDelayProofConfigurationError::SourceDelayProofConfigurationError(Case value)
    : Error(std::visit(
          Overloaded{
              [](const InvalidPollInterval& c) {
                return fmt::format(
                    "The source-delay proof poll interval must be positive; received {} ms.",
                    c.milliseconds);
              },
              [](const InvalidStatisticsInterval& c) {
                return fmt::format(
                    "The source-delay proof statistics interval must be positive; received {} ms.",
                    c.milliseconds);
              },
          },
          value)),
      value_(value) {}

TimestampedMediaSampleDescriptor SourceDelayConfiguration::apply(
    const TimestampedMediaSampleDescriptor& to) const {
  if (to.sourceID != inputID)
    throw SourceDelayConfigurationError(
        SourceDelayConfigurationError::SourceMismatch{inputID, to.sourceID});
  TimestampedMediaSampleDescriptor delayed = to;
  delayed.timing.presentationTime = to.timing.presentationTime.adding(delay);
  return delayed;
}

SourceDelayConfiguration SourceDelayConfiguration::make(const Uuid& inputID,
                                                        std::int64_t requestedMilliseconds,
                                                        const SourceDelayLimits& limits) {
  if (requestedMilliseconds < 0)
    throw SourceDelayConfigurationError(
        SourceDelayConfigurationError::NegativeRequestedDelay{requestedMilliseconds});
  const MediaDuration delay = MediaDuration::milliseconds(requestedMilliseconds);
  if (delay > limits.maximumDelay)
    throw SourceDelayConfigurationError(SourceDelayConfigurationError::RequestedDelayExceedsMaximum{
        requestedMilliseconds, limits.maximumDelay.nanoseconds() / kNanosecondsPerMillisecond});
  return SourceDelayConfiguration{inputID, delay, limits};
}

const SourceDelayProofConfiguration& SourceDelayProofConfiguration::default_() {
  static const SourceDelayProofConfiguration value;
  return value;
}

SourceDelayLimits SourceDelayProofConfiguration::makeLimits() const {
  using P = SourceDelayProofConfigurationError;
  using C = SourceDelayConfigurationError;
  if (pollIntervalMilliseconds < 1) throw P(P::InvalidPollInterval{pollIntervalMilliseconds});
  if (statisticsIntervalMilliseconds == 0) throw P(P::InvalidStatisticsInterval{0});
  if (maximumDelayMilliseconds < 0) throw C(C::NegativeMaximumDelay{maximumDelayMilliseconds});
  if (maximumBufferedBytes <= 0) throw C(C::InvalidMaximumBufferedBytes{maximumBufferedBytes});
  return SourceDelayLimits{MediaDuration::milliseconds(maximumDelayMilliseconds),
                           maximumBufferedBytes};
}

}  // namespace vorlantic

#pragma once

// What a delay line refuses: a sample it cannot hold, a configuration it cannot take.

#include <cstdint>
#include <variant>

#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

class SourceDelayBufferError : public Error {
 public:
  struct NegativeRetainedByteCount {
    std::int64_t count;
    bool operator==(const NegativeRetainedByteCount&) const = default;
  };
  struct BufferByteLimitExceeded {
    std::int64_t attemptedBytes;
    std::int64_t maximumBytes;
    bool operator==(const BufferByteLimitExceeded&) const = default;
  };
  struct ConfigurationByteLimitBelowRetainedBytes {
    std::int64_t retainedBytes;
    std::int64_t maximumBytes;
    bool operator==(const ConfigurationByteLimitBelowRetainedBytes&) const = default;
  };
  struct ConfigurationSourceMismatch {
    Uuid expected;
    Uuid received;
    bool operator==(const ConfigurationSourceMismatch&) const = default;
  };
  using Case = std::variant<NegativeRetainedByteCount, BufferByteLimitExceeded,
                            ConfigurationByteLimitBelowRetainedBytes, ConfigurationSourceMismatch>;

  explicit SourceDelayBufferError(Case value);
  const Case& value() const noexcept { return value_; }
  bool operator==(const SourceDelayBufferError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

class SourceDelayConfigurationError : public Error {
 public:
  struct NegativeMaximumDelay {
    std::int64_t milliseconds;
    bool operator==(const NegativeMaximumDelay&) const = default;
  };
  struct InvalidMaximumBufferedBytes {
    std::int64_t bytes;
    bool operator==(const InvalidMaximumBufferedBytes&) const = default;
  };
  struct NegativeRequestedDelay {
    std::int64_t milliseconds;
    bool operator==(const NegativeRequestedDelay&) const = default;
  };
  struct RequestedDelayExceedsMaximum {
    std::int64_t requestedMilliseconds;
    std::int64_t maximumMilliseconds;
    bool operator==(const RequestedDelayExceedsMaximum&) const = default;
  };
  struct SourceMismatch {
    Uuid expected;
    Uuid received;
    bool operator==(const SourceMismatch&) const = default;
  };
  using Case = std::variant<NegativeMaximumDelay, InvalidMaximumBufferedBytes,
                            NegativeRequestedDelay, RequestedDelayExceedsMaximum, SourceMismatch>;

  explicit SourceDelayConfigurationError(Case value);
  const Case& value() const noexcept { return value_; }
  bool operator==(const SourceDelayConfigurationError& other) const {
    return value_ == other.value_;
  }

 private:
  Case value_;
};

class SourceDelayProofConfigurationError : public Error {
 public:
  struct InvalidPollInterval {
    std::int64_t milliseconds;
    bool operator==(const InvalidPollInterval&) const = default;
  };
  struct InvalidStatisticsInterval {
    std::uint64_t milliseconds;
    bool operator==(const InvalidStatisticsInterval&) const = default;
  };
  using Case = std::variant<InvalidPollInterval, InvalidStatisticsInterval>;

  explicit SourceDelayProofConfigurationError(Case value);
  const Case& value() const noexcept { return value_; }
  bool operator==(const SourceDelayProofConfigurationError& other) const {
    return value_ == other.value_;
  }

 private:
  Case value_;
};

}  // namespace vorlantic

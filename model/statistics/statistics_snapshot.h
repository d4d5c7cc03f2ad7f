#pragma once

// The figures of the statistics card, sampled once a second from one open show.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlantic {

struct StatisticsSnapshot {
  struct Off {
    bool operator==(const Off&) const = default;
  };
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Live {
    bool operator==(const Live&) const = default;
  };
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  struct Retrying {
    std::int64_t attempt = 0;
    bool operator==(const Retrying&) const = default;
  };
  using DestinationStatus = std::variant<Off, Connecting, Live, Failed, Retrying>;

  struct Destination {
    std::string name;
    DestinationStatus status;
    std::optional<std::int64_t> sentKilobits;
    std::optional<std::int64_t> liveSeconds;
    bool operator==(const Destination&) const = default;
  };

  struct Volume {
    std::string name;
    std::vector<std::string> uses;  // "Program recording", "Input recording", "Replay"
    std::optional<std::int64_t> availableBytes;
    std::optional<std::int64_t> totalBytes;
    bool operator==(const Volume&) const = default;
  };

  struct Recording {
    bool isRecording = false;
    double elapsed = 0;
    std::uint64_t lostFrames = 0;
    std::int64_t byteCount = 0;
    bool operator==(const Recording&) const = default;
  };

  struct InputRecording {
    bool isRecording = false;
    double elapsed = 0;
    std::int64_t inputCount = 0;
    std::int64_t troubledCount = 0;
    std::int64_t byteCount = 0;
    bool operator==(const InputRecording&) const = default;
  };

  bool isStreaming = false;
  std::vector<Destination> destinations;
  std::optional<std::int64_t> cpuPercent;
  std::optional<std::int64_t> gpuPercent;
  std::optional<std::uint64_t> memoryBytes;
  std::vector<Volume> volumes;
  Recording recording;
  InputRecording inputRecording;
  bool hasSoloOutput = false;

  // What a card shows before the first delivery: nothing on, nothing known.
  static const StatisticsSnapshot& empty() {
    static const StatisticsSnapshot snapshot;
    return snapshot;
  }

  bool operator==(const StatisticsSnapshot&) const = default;
};

}  // namespace vorlantic

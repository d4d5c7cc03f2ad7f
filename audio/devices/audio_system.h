#pragma once

// The audio hardware layer the device, input and output units run on: the device nodes
// of the audio graph, the default output, change notifications and streams whose
// process callback runs on the graph's real-time thread. PipeWire backs it on Linux; a
// deterministic fake backs the unit tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/observation.h"

namespace vorlantic::audio {

enum class AudioDirection { output, input };

// One device node as the system sees it now.
struct AudioNodeDescription {
  std::uint64_t serial = 0;              // never reused while the system runs
  std::string name;                      // persistent: what settings store
  std::string description;               // display name; may be empty
  std::uint32_t outputChannelCount = 0;  // channels the node plays (monitors not counted)
  std::uint32_t inputChannelCount = 0;   // channels the node captures
  double sampleRate = 0;                 // the node's format rate, else the graph's
  std::uint32_t quantum = 0;             // the graph's buffer in frames
  double minimumQuantum = 0;
  double maximumQuantum = 0;

  bool operator==(const AudioNodeDescription&) const = default;
};

// Why the system could not answer; status is the backend's result or errno.
class AudioSystemFailure : public Error {
 public:
  enum class Stage { unavailable, creation, configuration, start, query };
  AudioSystemFailure(Stage stage, int status, std::string description)
      : Error(std::move(description)), stage_(stage), status_(status) {}
  Stage stage() const noexcept { return stage_; }
  int status() const noexcept { return status_; }

 private:
  Stage stage_;
  int status_;
};

enum class AudioSystemEvent { deviceListChanged, defaultOutputChanged };

struct AudioStreamParameters {
  AudioDirection direction = AudioDirection::output;
  std::uint64_t targetSerial = 0;
  std::uint32_t channelCount = 0;
  std::uint32_t sampleRate = 0;
  // Asked of the graph as the stream's latency.
  std::optional<std::uint32_t> latencyFrames;
  std::uint32_t latencyRate = 0;  // the rate latencyFrames counts at; 0: sampleRate
  std::string name;
};

// The real-time side of a stream. Called once per graph cycle on the stream's real-time
// thread with one plane per stream channel: captured sound for input, to be filled for
// output. Must not allocate, lock or throw.
class AudioStreamCallback {
 public:
  virtual ~AudioStreamCallback() = default;
  virtual void process(float* const* planes, std::uint32_t planeCount, std::uint32_t frameCount,
                       std::uint64_t hostTimeNanoseconds) noexcept = 0;
};

// A stream bound to one node, created inactive. Destroying it disconnects it; once the
// destructor returns its callback never runs again.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Throws AudioSystemFailure.
  virtual void start() = 0;
  virtual void stop() noexcept = 0;
  // The node the stream is attached to now, 0 when none.
  virtual std::uint64_t boundSerial() const = 0;
  // How long a frame queued now takes to reach the device (output) or took from it.
  virtual double delaySeconds() const = 0;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;

  // The process's PipeWire system, connected on first use.
  static AudioSystem& standard();

  // Device nodes in ascending serial order. Throws AudioSystemFailure.
  virtual std::vector<AudioNodeDescription> nodes() = 0;
  // The serial of the default output node, none when the system names none. Throws
  // AudioSystemFailure.
  virtual std::optional<std::uint64_t> defaultOutputSerial() = 0;
  // The same for the default input node.
  virtual std::optional<std::uint64_t> defaultInputSerial() = 0;
  // Throws AudioSystemFailure.
  virtual std::unique_ptr<AudioStream> openStream(
      const AudioStreamParameters& parameters, std::shared_ptr<AudioStreamCallback> callback) = 0;

  // Changes of the device list and of the default output, delivered on `queue`.
  Subscription subscribe(TaskQueue& queue, std::function<void(const AudioSystemEvent&)> observer) {
    return events_.subscribe(queue, std::move(observer));
  }

 protected:
  void announce(AudioSystemEvent event) const { events_.send(event); }

 private:
  Subject<AudioSystemEvent> events_;
};

}  // namespace vorlantic::audio

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/devices/audio_system.h"

namespace vorlantic::audio {

// A deterministic audio system for tests: devices with chosen channels, rates, quanta
// and clock drift; graph cycles run only when the test asks (runCycles, advance), on the
// test's thread; hot-plug and default changes on demand.
class FakeAudioSystem final : public AudioSystem {
 public:
  struct Device {
    std::string uid{};
    std::string name{};
    std::uint32_t outputChannelCount = 2;
    std::uint32_t inputChannelCount = 0;
    double sampleRate = 48000;
    std::uint32_t quantum = 512;
    double minimumQuantum = 32;
    double maximumQuantum = 4096;
    // How much faster than the host clock the device's clock runs.
    double driftPartsPerMillion = 0;
    // The output delay of streams on this device, in place of the system-wide one.
    std::optional<double> delaySeconds{};
  };
  // The sample of a capture channel at a frame of the device's timeline.
  using CaptureSignal = std::function<float(std::uint32_t channel, std::uint64_t frame)>;

  FakeAudioSystem();
  ~FakeAudioSystem() override;

  // Returns the new device's serial; serials only grow.
  std::uint64_t addDevice(const Device& device);
  void removeDevice(std::uint64_t serial);
  void setDefaultOutput(std::optional<std::uint64_t> serial);
  void setDefaultInput(std::optional<std::uint64_t> serial);
  // Queries fail with this status while set.
  void setQueryFailure(std::optional<int> status);
  // The next openStream fails at this stage.
  void failNextStream(AudioSystemFailure::Stage stage, int status);
  void setCaptureSignal(std::uint64_t serial, CaptureSignal signal);
  void setStreamDelayFrames(std::uint32_t frames);

  // Runs graph cycles of one device: every running stream on it gets one callback of the
  // cycle's frames (the quantum, or the smallest latency its running streams ask for,
  // converted to the stream's rate; or `frames` when given). The host clock advances by
  // one cycle each time.
  void runCycles(std::uint64_t serial, std::size_t cycles = 1,
                 std::optional<std::uint32_t> frames = std::nullopt);
  // Moves the host clock on and runs, per device, the cycles its own clock has completed.
  void advance(std::chrono::nanoseconds duration);
  std::uint64_t hostTime() const;
  // The quantum the device's graph runs now.
  std::uint32_t runningQuantum(std::uint64_t serial) const;

  // What the output streams on a device played, per device channel, summed over streams.
  std::vector<std::vector<float>> played(std::uint64_t serial) const;
  void clearPlayed(std::uint64_t serial);
  std::size_t streamCount() const;
  std::size_t runningStreamCount(std::uint64_t serial) const;

  std::vector<AudioNodeDescription> nodes() override;
  std::optional<std::uint64_t> defaultOutputSerial() override;
  std::optional<std::uint64_t> defaultInputSerial() override;
  std::unique_ptr<AudioStream> openStream(const AudioStreamParameters& parameters,
                                          std::shared_ptr<AudioStreamCallback> callback) override;

 private:
  class Stream;
  struct DeviceState {
    Device device;
    CaptureSignal signal;
    std::uint64_t frame = 0;  // the device's timeline
    double owedFrames = 0;    // of its clock, not yet run as cycles
    std::vector<std::vector<float>> played;
  };
  void runCycleLocked(DeviceState& device, std::optional<std::uint32_t> frames);
  std::uint32_t runningQuantumLocked(const DeviceState& device) const;

  mutable std::recursive_mutex mutex_;
  std::map<std::uint64_t, DeviceState> devices_;
  std::vector<Stream*> streams_;
  std::uint64_t nextSerial_ = 100;
  std::optional<std::uint64_t> defaultOutput_;
  std::optional<std::uint64_t> defaultInput_;
  std::optional<int> queryFailure_;
  std::optional<std::pair<AudioSystemFailure::Stage, int>> streamFailure_;
  std::uint32_t streamDelayFrames_ = 0;
  std::uint64_t hostTime_ = 1'000'000'000;
};

}  // namespace vorlantic::audio

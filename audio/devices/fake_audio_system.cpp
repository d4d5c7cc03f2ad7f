#include "audio/devices/fake_audio_system.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace vorlantic::audio {

class FakeAudioSystem::Stream final : public AudioStream {
 public:
  Stream(FakeAudioSystem& system, const AudioStreamParameters& parameters,
         std::shared_ptr<AudioStreamCallback> callback, std::uint64_t bound)
      : system(system), parameters(parameters), callback(std::move(callback)), bound(bound) {}

  ~Stream() override {
    std::lock_guard lock(system.mutex_);
    std::erase(system.streams_, this);
  }

  void start() override {
    std::lock_guard lock(system.mutex_);
    if (startFailure)
      throw AudioSystemFailure(AudioSystemFailure::Stage::start, *startFailure, "start failed");
    running = true;
  }
  void stop() noexcept override {
    std::lock_guard lock(system.mutex_);
    running = false;
  }
  std::uint64_t boundSerial() const override {
    std::lock_guard lock(system.mutex_);
    return bound;
  }
  double delaySeconds() const override {
    std::lock_guard lock(system.mutex_);
    if (!running || bound == 0 || parameters.sampleRate == 0) return 0;
    const auto device = system.devices_.find(bound);
    if (device != system.devices_.end() && device->second.device.delaySeconds)
      return *device->second.device.delaySeconds;
    return static_cast<double>(system.streamDelayFrames_) / parameters.sampleRate;
  }

  // Runs one cycle of `frames` frames; with the system's lock held.
  void process(std::uint32_t frames, DeviceState& device, std::uint64_t hostTime) {
    const std::uint32_t channels = parameters.channelCount;
    if (planes.size() < channels) planes.resize(channels);
    pointers.resize(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
      planes[c].assign(frames, parameters.direction == AudioDirection::output ? 12345.0f : 0.0f);
      if (parameters.direction == AudioDirection::input) {
        for (std::uint32_t i = 0; i < frames; ++i)
          planes[c][i] = device.signal ? device.signal(c, device.frame + i) : float(c + 1);
      }
      pointers[c] = planes[c].data();
    }
    callback->process(pointers.data(), channels, frames, hostTime);
    if (parameters.direction == AudioDirection::output) {
      auto& played = device.played;
      if (played.size() < channels) played.resize(channels);
      const std::size_t start = device.frame;
      for (auto& channel : played) channel.resize(std::max(channel.size(), start + frames), 0.0f);
      for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i) played[c][start + i] += planes[c][i];
    }
  }

  FakeAudioSystem& system;
  AudioStreamParameters parameters;
  std::shared_ptr<AudioStreamCallback> callback;
  std::uint64_t bound;
  bool running = false;
  std::optional<int> startFailure;
  std::vector<std::vector<float>> planes;
  std::vector<float*> pointers;
};

FakeAudioSystem::FakeAudioSystem() = default;
FakeAudioSystem::~FakeAudioSystem() = default;

std::uint64_t FakeAudioSystem::addDevice(const Device& device) {
  std::uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    serial = nextSerial_++;
    devices_[serial].device = device;
  }
  announce(AudioSystemEvent::deviceListChanged);
  return serial;
}

void FakeAudioSystem::removeDevice(std::uint64_t serial) {
  {
    std::lock_guard lock(mutex_);
    devices_.erase(serial);
    for (Stream* stream : streams_) {
      if (stream->bound == serial) stream->bound = 0;
    }
  }
  announce(AudioSystemEvent::deviceListChanged);
}

void FakeAudioSystem::setDefaultOutput(std::optional<std::uint64_t> serial) {
  {
    std::lock_guard lock(mutex_);
    defaultOutput_ = serial;
  }
  announce(AudioSystemEvent::defaultOutputChanged);
}

void FakeAudioSystem::setDefaultInput(std::optional<std::uint64_t> serial) {
  std::lock_guard lock(mutex_);
  defaultInput_ = serial;
}

void FakeAudioSystem::setQueryFailure(std::optional<int> status) {
  std::lock_guard lock(mutex_);
  queryFailure_ = status;
}

void FakeAudioSystem::failNextStream(AudioSystemFailure::Stage stage, int status) {
  std::lock_guard lock(mutex_);
  streamFailure_ = {stage, status};
}

void FakeAudioSystem::setCaptureSignal(std::uint64_t serial, CaptureSignal signal) {
  std::lock_guard lock(mutex_);
  devices_.at(serial).signal = std::move(signal);
}

void FakeAudioSystem::setStreamDelayFrames(std::uint32_t frames) {
  std::lock_guard lock(mutex_);
  streamDelayFrames_ = frames;
}

std::uint32_t FakeAudioSystem::runningQuantumLocked(const DeviceState& state) const {
  std::optional<std::uint32_t> smallest;
  for (const Stream* stream : streams_) {
    const auto& p = stream->parameters;
    if (!stream->running || stream->bound == 0 || !p.latencyFrames || p.sampleRate == 0) continue;
    if (devices_.count(stream->bound) == 0 || &devices_.at(stream->bound) != &state) continue;
    const double rate = p.latencyRate != 0 ? p.latencyRate : p.sampleRate;
    const double atDeviceRate = *p.latencyFrames * state.device.sampleRate / rate;
    const auto frames = static_cast<std::uint32_t>(std::lround(atDeviceRate));
    smallest = smallest ? std::min(*smallest, frames) : frames;
  }
  if (!smallest) return state.device.quantum;
  const double clamped =
      std::clamp(static_cast<double>(*smallest), state.device.minimumQuantum,
                 std::max(state.device.minimumQuantum, state.device.maximumQuantum));
  return static_cast<std::uint32_t>(clamped);
}

std::uint32_t FakeAudioSystem::runningQuantum(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  return runningQuantumLocked(devices_.at(serial));
}

void FakeAudioSystem::runCycleLocked(DeviceState& state, std::optional<std::uint32_t> frames) {
  const std::uint32_t quantum = runningQuantumLocked(state);
  const std::uint64_t cycleHostTime = hostTime_;
  // A copy: a callback never changes the stream list, but the list may grow in a test.
  const std::vector<Stream*> streams = streams_;
  for (Stream* stream : streams) {
    if (!stream->running || stream->bound == 0 || &devices_.at(stream->bound) != &state) continue;
    std::uint32_t n = frames.value_or(0);
    if (!frames) {
      n = static_cast<std::uint32_t>(std::lround(
          static_cast<double>(quantum) * stream->parameters.sampleRate / state.device.sampleRate));
    }
    stream->process(n, state, cycleHostTime);
  }
  state.frame += frames.value_or(quantum);
}

void FakeAudioSystem::runCycles(std::uint64_t serial, std::size_t cycles,
                                std::optional<std::uint32_t> frames) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < cycles; ++i) {
    auto it = devices_.find(serial);
    if (it == devices_.end()) return;
    const std::uint32_t quantum = frames.value_or(runningQuantumLocked(it->second));
    runCycleLocked(it->second, frames);
    hostTime_ +=
        static_cast<std::uint64_t>(std::llround(quantum * 1e9 / it->second.device.sampleRate));
  }
}

void FakeAudioSystem::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  const std::uint64_t start = hostTime_;
  const double seconds = std::chrono::duration<double>(duration).count();
  for (auto& [serial, state] : devices_) {
    const double rate = state.device.sampleRate * (1 + state.device.driftPartsPerMillion * 1e-6);
    const double before = state.owedFrames;
    state.owedFrames += seconds * rate;
    double done = 0;
    for (;;) {
      const double quantum = runningQuantumLocked(state);
      if (quantum <= 0 || state.owedFrames < quantum) break;
      state.owedFrames -= quantum;
      done += quantum;
      // The cycle's host time: when the device's clock completed it within the step.
      const double at = std::max(0.0, (done - before) / rate);
      hostTime_ = start + static_cast<std::uint64_t>(std::llround(at * 1e9));
      runCycleLocked(state, std::nullopt);
    }
  }
  hostTime_ = start + static_cast<std::uint64_t>(duration.count());
}

std::uint64_t FakeAudioSystem::hostTime() const {
  std::lock_guard lock(mutex_);
  return hostTime_;
}

std::vector<std::vector<float>> FakeAudioSystem::played(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(serial);
  return it == devices_.end() ? std::vector<std::vector<float>>{} : it->second.played;
}

void FakeAudioSystem::clearPlayed(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(serial);
  if (it == devices_.end()) return;
  it->second.played.clear();
  it->second.frame = 0;
}

std::size_t FakeAudioSystem::streamCount() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::size_t FakeAudioSystem::runningStreamCount(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [&](Stream* s) {
    return s->running && s->bound == serial;
  }));
}

std::vector<AudioNodeDescription> FakeAudioSystem::nodes() {
  std::lock_guard lock(mutex_);
  if (queryFailure_)
    throw AudioSystemFailure(AudioSystemFailure::Stage::query, *queryFailure_, "query failed");
  std::vector<AudioNodeDescription> result;
  for (const auto& [serial, state] : devices_) {
    const Device& d = state.device;
    AudioNodeDescription node;
    node.serial = serial;
    node.name = d.uid;
    node.description = d.name;
    node.outputChannelCount = d.outputChannelCount;
    node.inputChannelCount = d.inputChannelCount;
    node.sampleRate = d.sampleRate;
    node.quantum = runningQuantumLocked(state);
    node.minimumQuantum = d.minimumQuantum;
    node.maximumQuantum = d.maximumQuantum;
    result.push_back(std::move(node));
  }
  return result;
}

std::optional<std::uint64_t> FakeAudioSystem::defaultOutputSerial() {
  std::lock_guard lock(mutex_);
  if (queryFailure_)
    throw AudioSystemFailure(AudioSystemFailure::Stage::query, *queryFailure_, "query failed");
  return defaultOutput_;
}

std::optional<std::uint64_t> FakeAudioSystem::defaultInputSerial() {
  std::lock_guard lock(mutex_);
  if (queryFailure_)
    throw AudioSystemFailure(AudioSystemFailure::Stage::query, *queryFailure_, "query failed");
  return defaultInput_;
}

std::unique_ptr<AudioStream> FakeAudioSystem::openStream(
    const AudioStreamParameters& parameters, std::shared_ptr<AudioStreamCallback> callback) {
  std::lock_guard lock(mutex_);
  std::optional<int> startFailure;
  if (streamFailure_) {
    const auto [stage, status] = *streamFailure_;
    streamFailure_.reset();
    if (stage != AudioSystemFailure::Stage::start)
      throw AudioSystemFailure(stage, status, "stream failed");
    startFailure = status;
  }
  const std::uint64_t bound = devices_.count(parameters.targetSerial) ? parameters.targetSerial : 0;
  auto stream = std::make_unique<Stream>(*this, parameters, std::move(callback), bound);
  stream->startFailure = startFailure;
  streams_.push_back(stream.get());
  return stream;
}

}  // namespace vorlantic::audio

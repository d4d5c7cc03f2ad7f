#pragma once

#include <memory>

#include "audio/devices/audio_system.h"

namespace vorlantic::audio {

// The audio system over a PipeWire daemon: one thread loop serves the registry (device
// nodes and their ports, hot-plug) and the "default" and "settings" metadata; every
// stream is a pw_stream of planar float whose process callback runs on PipeWire's
// real-time data thread. Connects on construction and again on the next query after the
// daemon went away.
class PipeWireAudioSystem final : public AudioSystem {
 public:
  PipeWireAudioSystem();
  ~PipeWireAudioSystem() override;
  PipeWireAudioSystem(const PipeWireAudioSystem&) = delete;
  PipeWireAudioSystem& operator=(const PipeWireAudioSystem&) = delete;

  std::vector<AudioNodeDescription> nodes() override;
  std::optional<std::uint64_t> defaultOutputSerial() override;
  std::optional<std::uint64_t> defaultInputSerial() override;
  std::unique_ptr<AudioStream> openStream(const AudioStreamParameters& parameters,
                                          std::shared_ptr<AudioStreamCallback> callback) override;
  // Whether the context loaded PipeWire's real-time module, which raises the streams'
  // data threads to real-time priority where the system grants it.
  bool hasRealTimeModule() const noexcept;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlantic::audio

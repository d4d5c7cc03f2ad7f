// Test Latency: an exact N-frame delay that reports N; Test Hidden Delay: the same delay
// reporting 0. N is the component state, 4 bytes little-endian, 4800 by default.

#include <algorithm>

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

using namespace vorlantic::vst3;
using namespace vorlantic::vst3::testkit;

namespace {

class Delay final : public Effect {
 public:
  explicit Delay(bool reports) : reports_(reports) {}
  uint32 getLatencySamples() override { return reports_ ? frames_ : 0; }

 protected:
  void activated(bool on) override {
    if (!on) return;
    for (auto& line : lines_) line.assign(frames_ + 1, 0.0f);
    position_ = 0;
  }
  void processAudio(float** in, float** out, int channels, int frames) override {
    if (frames_ == 0) return Effect::processAudio(in, out, channels, frames);
    std::size_t position = position_;
    const std::size_t size = frames_ + 1;
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        std::vector<float>& line = lines_[static_cast<std::size_t>(c)];
        line[position] = in[c][i];
        out[c][i] = line[(position + 1) % size];
      }
      position = (position + 1) % size;
    }
    position_ = position;
  }
  bool takeState(const std::string& bytes) override {
    if (bytes.size() != 4) return false;
    std::memcpy(&frames_, bytes.data(), 4);
    return frames_ <= 10'000'000;
  }
  bool giveState(std::string& bytes) override {
    bytes.assign(reinterpret_cast<const char*>(&frames_), 4);
    return true;
  }

 private:
  bool reports_;
  uint32 frames_ = 4800;
  std::vector<float> lines_[2];
  std::size_t position_ = 0;
};

}  // namespace

VORLANTIC_TEST_MODULE("VorlanticTestLatency.vst3",
                      ClassEntry{classID(4), kVstAudioEffectClass, "Test Latency",
                                 [] { return static_cast<IComponent*>(new Delay(true)); }},
                      ClassEntry{classID(5), kVstAudioEffectClass, "Test Hidden Delay",
                                 [] { return static_cast<IComponent*>(new Delay(false)); }})

#pragma once

// A Program picture and sound fed through the real taps at the show's frame rate, and
// the probes the live streaming tests read received files with.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "model/show/video_settings.h"
#include "outputs/tests/peers.h"
#include "platform/host_clock.h"
#include "platform/serial_queue.h"
#include "video/program/program_output_tap.h"

namespace vorlantic::testsupport {

// Publishes a picture and a 440 Hz tone on the taps from a queue timer, as the cadence
// and the audio worker would.
class ProgramFeed {
 public:
  ProgramFeed(std::shared_ptr<ProgramOutputTap> videoTap, std::shared_ptr<ProgramAudioTap> audioTap,
              const VideoSettings& video)
      : videoTap_(std::move(videoTap)),
        audioTap_(std::move(audioTap)),
        frameNanoseconds_(1'000'000'000LL * video.frameRate.denominator /
                          video.frameRate.numerator),
        texture_(*PixelBuffer::make(video.width, video.height)),
        left_(480),
        right_(480) {
    std::uint8_t* pixels = texture_.mutableData();
    for (int y = 0; y < texture_.height(); ++y)
      for (int x = 0; x < texture_.width(); ++x) {
        std::uint8_t* p = pixels + static_cast<std::size_t>(y) * texture_.bytesPerRow() + x * 4;
        p[0] = static_cast<std::uint8_t>(x * 255 / texture_.width());
        p[1] = static_cast<std::uint8_t>(y * 255 / texture_.height());
        p[2] = 128;
        p[3] = 255;
      }
    // Noise that no encoder can squeeze below its bitrate: a cycle longer than its
    // reference frames reach.
    {
      std::minstd_rand random(7);
      for (int n = 0; n < 8; ++n) {
        PixelBuffer made = *PixelBuffer::make(video.width, video.height);
        std::uint8_t* data = made.mutableData();
        for (int y = 0; y < made.height(); ++y)
          for (int x = 0; x < made.width(); ++x) {
            std::uint8_t* p = data + static_cast<std::size_t>(y) * made.bytesPerRow() + x * 4;
            const auto value = static_cast<std::uint32_t>(random());
            p[0] = static_cast<std::uint8_t>(value);
            p[1] = static_cast<std::uint8_t>(value >> 8);
            p[2] = static_cast<std::uint8_t>(value >> 16);
            p[3] = 255;
          }
        noise_.push_back(std::move(made));
      }
    }
  }
  ~ProgramFeed() { stop(); }

  // Noise in place of the gradient (before start): every frame costs the whole bitrate.
  void setNoisy(bool noisy) { noisy_ = noisy; }

  // Once more after stop(): the pictures and the sound start again together.
  void start() {
    start_ = static_cast<std::int64_t>(hostClockNanoseconds());
    frame_ = 0;
    audioFrame_ = 0;
    timer_ = queue_.every(std::chrono::nanoseconds(frameNanoseconds_), std::chrono::milliseconds(1),
                          [this] { tick(); });
  }
  void stop() {
    timer_.cancel();
    queue_.sync([] {});
  }

 private:
  void tick() {
    const std::int64_t presentation = start_ + frame_ * frameNanoseconds_;
    const PixelBuffer& picture =
        !noisy_ ? texture_ : noise_[static_cast<std::size_t>(frame_) % noise_.size()];
    videoTap_->publish(
        picture, MediaSampleTiming{MediaTimestamp(presentation), MediaDuration(frameNanoseconds_),
                                   static_cast<std::uint64_t>(frame_)});
    ++frame_;
    // The sound up to the end of this frame, in 10 ms blocks on the same clock.
    const std::int64_t until =
        (start_ + frame_ * frameNanoseconds_) / 1'000'000'000LL * 48000 +
        (start_ + frame_ * frameNanoseconds_) % 1'000'000'000LL * 48 / 1'000'000;
    if (audioFrame_ == 0)
      audioFrame_ = start_ / 1'000'000'000LL * 48000 + start_ % 1'000'000'000LL * 48 / 1'000'000;
    while (audioFrame_ + 480 <= until) {
      for (std::size_t i = 0; i < 480; ++i) {
        const double t = static_cast<double>(audioFrame_ + static_cast<std::int64_t>(i)) / 48000.0;
        left_[i] = right_[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 440 * t));
      }
      audioTap_->queues(AudioMix::master, list_);
      ProgramAudioTap::write(list_, left_, right_, audioFrame_, false);
      list_.clear();
      audioFrame_ += 480;
    }
  }

  std::shared_ptr<ProgramOutputTap> videoTap_;
  std::shared_ptr<ProgramAudioTap> audioTap_;
  const std::int64_t frameNanoseconds_;
  PixelBuffer texture_;
  std::vector<PixelBuffer> noise_;
  bool noisy_ = false;
  std::vector<float> left_;
  std::vector<float> right_;
  ProgramAudioQueueList list_;
  std::int64_t start_ = 0;
  std::int64_t frame_ = 0;
  std::int64_t audioFrame_ = 0;
  SerialQueue queue_{"fi.quolbaxen.Vorlantic.test-program-feed"};
  RepeatingTimer timer_;
};

inline std::string probe(const std::filesystem::path& file, const std::string& what) {
  return commandOutput("ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" +
                       file.string() + "'");
}

// The video packets' times, sizes and keyframe flags.
struct ProbedPacket {
  double time = 0;
  bool isKeyframe = false;
  std::int64_t size = 0;
};
inline std::vector<ProbedPacket> videoPackets(const std::filesystem::path& file) {
  const std::string text = commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries "
      "packet=pts_time,size,flags -of csv=p=0 '" +
      file.string() + "'");
  std::vector<ProbedPacket> packets;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    const auto second = line.find(',', comma + 1);
    if (second == std::string::npos) continue;
    ProbedPacket packet;
    packet.time = std::atof(line.substr(0, comma).c_str());
    packet.size = std::atoll(line.substr(comma + 1, second - comma - 1).c_str());
    packet.isKeyframe = line.find('K', second) != std::string::npos;
    packets.push_back(packet);
  }
  return packets;
}

inline std::string decodeErrors(const std::filesystem::path& file) {
  return commandOutput("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1");
}

// One-shot FFmpeg receivers that copy what arrives into a file.
inline std::vector<std::string> rtmpReceiver(int port, const std::filesystem::path& file) {
  return {"timeout",    "90",    "ffmpeg",
          "-v",         "error", "-listen",
          "1",          "-i",    "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key",
          "-c",         "copy",  "-y",
          file.string()};
}
inline std::vector<std::string> srtReceiver(int port, const std::filesystem::path& file) {
  return {"timeout",
          "90",
          "ffmpeg",
          "-v",
          "error",
          "-i",
          "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener",
          "-c",
          "copy",
          "-f",
          "mpegts",
          "-y",
          file.string()};
}

}  // namespace vorlantic::testsupport

namespace vorlantic::testsupport {

// A receiver that takes one stream after another on the same port: file 0, 1, 2, …
inline std::vector<std::string> loopingReceiver(const std::string& input,
                                                const std::filesystem::path& folder,
                                                const std::string& name,
                                                const std::string& format) {
  const std::string loop = "n=0; while true; do ffmpeg -v error -y " + input + " -c copy -f " +
                           format + " '" + (folder / name).string() + "'$n; n=$((n+1)); done";
  return {"timeout", "120", "sh", "-c", loop};
}

inline std::vector<std::filesystem::path> receivedFiles(const std::filesystem::path& folder,
                                                        const std::string& name) {
  std::vector<std::filesystem::path> files;
  for (int n = 0;; ++n) {
    const auto file = folder / (name + std::to_string(n));
    if (!std::filesystem::exists(file)) break;
    files.push_back(file);
  }
  return files;
}

}  // namespace vorlantic::testsupport

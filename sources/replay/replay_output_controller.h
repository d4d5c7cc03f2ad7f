#pragma once

// The replay ring of recent Program. Not in this build: nothing is kept.

#include <cstdint>
#include <memory>
#include <utility>

namespace vorlantic {

class ProgramAudioTap;
class ProgramOutputTap;
struct Show;

struct ReplayOutputStatistics {
  std::uint64_t evictedFrameCount = 0;
  std::uint64_t refusedAudioBlockCount = 0;
  bool operator==(const ReplayOutputStatistics&) const = default;
};

class ReplayOutputController {
 public:
  ReplayOutputController(std::shared_ptr<ProgramOutputTap> videoTap,
                         std::shared_ptr<ProgramAudioTap> audioTap)
      : videoTap_(std::move(videoTap)), audioTap_(std::move(audioTap)) {}

  bool isRunning() const { return false; }
  ReplayOutputStatistics statistics() const { return {}; }
  void synchronize(const Show&, std::int64_t /*sampleRate*/) {}
  void stop() {}

 private:
  std::shared_ptr<ProgramOutputTap> videoTap_;
  std::shared_ptr<ProgramAudioTap> audioTap_;
};

}  // namespace vorlantic

#pragma once

// The newest Program frame for the monitors, from a queue of its own on the Program tap:
// draining keeps only the newest, so a slow monitor never holds the outputs back.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "video/monitor/monitor_render_frame.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

class ProgramTapMonitorFrameProvider {
 public:
  static constexpr std::int64_t queueDepth = 3;

  explicit ProgramTapMonitorFrameProvider(std::shared_ptr<ProgramOutputTap> tap)
      : tap_(std::move(tap)), attachment_(tap_->attach(queueDepth)) {}
  ~ProgramTapMonitorFrameProvider() { tap_->detach(attachment_.id); }
  ProgramTapMonitorFrameProvider(const ProgramTapMonitorFrameProvider&) = delete;
  ProgramTapMonitorFrameProvider& operator=(const ProgramTapMonitorFrameProvider&) = delete;

  const ProgramOutputTap::Attachment& attachment() const { return attachment_; }

  // Any thread. The newest Program frame taken so far (the same one again until a newer
  // one arrives), none before the first. The input id is ignored.
  std::optional<MonitorRenderFrame> frame(const std::optional<Uuid>& = std::nullopt) {
    std::lock_guard guard(lock_);
    std::optional<ProgramVideoFrame> newest;
    while (std::optional<ProgramVideoFrame> taken = attachment_.queue->dequeue())
      newest = std::move(taken);
    if (newest)
      latest_ =
          MonitorRenderFrame{LiveVideoFrameSurface::pixelBuffer(std::move(newest->pixelBuffer)),
                             newest->timing.sequenceNumber,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             false};
    return latest_;
  }

 private:
  std::shared_ptr<ProgramOutputTap> tap_;
  ProgramOutputTap::Attachment attachment_;
  std::mutex lock_;
  std::optional<MonitorRenderFrame> latest_;
};

}  // namespace vorlantic

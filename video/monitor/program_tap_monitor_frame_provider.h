#pragma once

// The newest Program frame for the monitors, from a queue of its own on the Program tap.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

 private:
  std::shared_ptr<ProgramOutputTap> tap_;
  ProgramOutputTap::Attachment attachment_;
  std::mutex lock_;
};

}  // namespace vorlantic

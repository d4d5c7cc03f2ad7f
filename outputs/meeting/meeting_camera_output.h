#pragma once

// Program fed to the virtual meeting camera. Not in this build: the camera is never fed.

#include <memory>
#include <utility>

namespace vorlantic {

class LiveVideoFrameStore;
class ProgramOutputTap;

class MeetingCameraOutput {
 public:
  MeetingCameraOutput(std::shared_ptr<ProgramOutputTap> programTap,
                      std::weak_ptr<LiveVideoFrameStore> frames)
      : programTap_(std::move(programTap)), frames_(std::move(frames)) {}

  bool isRunning() const { return false; }
  void stop() {}

 private:
  std::shared_ptr<ProgramOutputTap> programTap_;
  std::weak_ptr<LiveVideoFrameStore> frames_;
};

}  // namespace vorlantic

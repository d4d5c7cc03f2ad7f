#pragma once

// Program, buses and the multiview sent over NDI. Not in this build: nothing is sent, so
// it stays idle whatever it is asked.

#include <memory>
#include <utility>

#include "outputs/program/show_output_protocols.h"
#include "platform/observation.h"

namespace vorlantic {

class LiveOutputRegistry;

class NDIOutputController final : public ShowNDIOutput {
 public:
  explicit NDIOutputController(std::shared_ptr<LiveOutputRegistry> liveOutputs)
      : liveOutputs_(std::move(liveOutputs)) {}

  bool isRunning() const override { return isRunning_.get(); }
  bool isStarting() const override { return false; }
  bool isSendingMultiview() const override { return false; }
  NDIOutputStatistics statistics() const override { return {}; }
  void toggle(const NDIOutputSettings&, const std::string&, const std::map<AudioMix, std::string>&,
              const VideoSettings&, std::int64_t, const std::shared_ptr<ProgramOutputTap>&,
              const std::shared_ptr<ProgramAudioTap>&, MultiviewPictureMaker) override {}
  void stop() override {}

  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }
  const Observable<bool>& isRunningValue() const { return isRunning_; }

 private:
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic

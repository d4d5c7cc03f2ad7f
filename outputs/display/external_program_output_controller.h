#pragma once

// Program, Preview or the multiview full screen on other displays. Not in this build:
// no display is ever driven. With no display settings set up it counts as using every
// display, as a machine that was never set up does.

#include "outputs/program/show_output_protocols.h"
#include "platform/observation.h"

namespace vorlantic {

class ExternalProgramOutputController final : public ShowExternalProgramOutput {
 public:
  bool isRunning() const override { return isRunning_.get(); }
  bool usesAnyDisplay() const override { return true; }
  void start(const std::shared_ptr<ProgramOutputTap>&, double) override {}
  void stop() override {}

  const Observable<bool>& isRunningValue() const { return isRunning_; }

 private:
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic

#pragma once

// Program played out of DeckLink connectors. Not in this build: no connector runs, so it
// stays idle whatever it is asked.

#include <vector>

#include "model/journal/show_heartbeat.h"
#include "outputs/program/show_output_protocols.h"
#include "platform/observation.h"

namespace vorlantic {

class SDIOutputController final : public ShowSDIOutput {
 public:
  bool isRunning() const override { return isRunning_.get(); }
  void start(const SDIOutputSettings&, const VideoSettings&, std::int64_t,
             const std::shared_ptr<ProgramOutputTap>&,
             const std::shared_ptr<ProgramAudioTap>&) override {}
  void stop() override {}

  const Observable<bool>& isRunningValue() const { return isRunning_; }
  // One per running connector, each since the previous take.
  std::vector<SDIOutputMinuteReading> takeMinuteReadings() { return {}; }

 private:
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic

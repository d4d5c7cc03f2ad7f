#pragma once

// The cloud switcher model. Not in this build: no session is ever watched, so none runs
// and ending one answers at once.

#include <functional>
#include <utility>

#include "outputs/program/show_output_protocols.h"
#include "platform/main_queue.h"

namespace vorlantic {

class TessarineModel final : public ShowPlenavo {
 public:
  bool isRunning() const override { return false; }
  void endOnceFree(std::function<void()> done) override {
    if (done) MainQueue::shared().async(std::move(done));
  }
};

}  // namespace vorlantic

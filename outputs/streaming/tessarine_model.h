#pragma once

// The cloud switcher model. Not in this build: no session is ever watched, so none runs
// and ending one answers at once.

#include <functional>

#include "outputs/program/show_output_protocols.h"

namespace vorlantic {

class TessarineModel final : public ShowPlenavo {
 public:
  bool isRunning() const override { return false; }
  void endOnceFree(std::function<void()> done) override {
    if (done) done();
  }
};

}  // namespace vorlantic

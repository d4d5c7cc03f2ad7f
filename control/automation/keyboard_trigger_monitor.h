#pragma once

// Keyboard triggers of control mappings. Not in this build: no monitor is installed.

namespace vorlantic {

class KeyboardTriggerMonitor {
 public:
  bool isInstalled() const { return false; }
  void stop() {}
};

}  // namespace vorlantic

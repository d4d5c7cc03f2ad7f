#pragma once

// The loopback control socket of control surfaces and scripts. Not in this build: it
// never opens.

namespace vorlantic {

class LocalControlServer {
 public:
  bool isListening() const { return false; }
  void stop() {}
};

}  // namespace vorlantic

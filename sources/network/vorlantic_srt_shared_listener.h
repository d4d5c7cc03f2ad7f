#pragma once

// Several listening SRT inputs on one UDP port, told apart by the stream ID each caller
// sends. One object per input registers its stream ID, passphrase and latency on the
// port; the first registration opens the port's one listening socket, whose accept hook
// admits only callers with a registered stream ID (or, failing that, the input without
// one) and gives each the input's passphrase and latency. A listening thread per port
// drops every accepted caller into its input's mailbox, where the input's receiver takes
// it. The port closes with its last input, and for good at exit.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace vorlantic {

class VorlanticSRTSharedListener {
 public:
  struct Inbox;

  // Absent texts count as empty; nothing is registered or opened yet.
  VorlanticSRTSharedListener(std::int32_t port, std::optional<std::string> streamID,
                             std::optional<std::string> passphrase,
                             std::int32_t latencyMilliseconds);
  ~VorlanticSRTSharedListener();
  VorlanticSRTSharedListener(const VorlanticSRTSharedListener&) = delete;
  VorlanticSRTSharedListener& operator=(const VorlanticSRTSharedListener&) = delete;

  std::int32_t port() const { return port_; }

  // Registers the route, makes sure the port listens and waits for a caller, consulting
  // `condition` at least every 100 ms. The caller owns the socket it gets and hands it
  // back with finishWithCaller. -1: closed or the condition came true (no error), or
  // failed (the error is set).
  int takeCallerUntil(const std::function<bool()>& condition, std::optional<SystemError>* error);
  // Closes the socket unless it is -1.
  void finishWithCaller(int socket);
  // A caller that arrived after the last take waits in the mailbox. Any thread.
  bool hasNewerCaller() const;
  // Registers this input under its stream ID; false when another input holds it.
  bool claimRoute();
  // Unregisters, closes the mailbox and, with the port's last input, the port.
  void close();

  // Told, on a queue of its own, about a refused caller at most once a minute per port.
  static void setRefusalHandler(std::function<void(std::int32_t port)> handler);
  static std::function<void(std::int32_t port)> refusalHandler();
  // Closes every listening socket; no socket opens afterwards.
  static void closeAllForExit();
  // Testing only: sockets may open again after closeAllForExit.
  static void reopenAfterExitForTesting();
  // Measurement: the accept hook's lookup of a caller's input (under the routes' lock);
  // whether one was found.
  static bool routeLookupForMeasurement(std::int32_t port, const std::string& streamID);
  // Testing only: the port has its listening socket.
  static bool isListeningForTesting(std::int32_t port);

 private:
  std::int32_t port_;
  std::shared_ptr<Inbox> inbox_;
};

// Starts libsrt once and sends its log lines (warnings and worse) to the video category
// instead of standard error.
void startSRTLibrary();

}  // namespace vorlantic

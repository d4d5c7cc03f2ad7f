#pragma once

// Before an operator start of a Blackmagic input: is its saved connector missing from the
// device list, and reading the devices again when it is.

#include <functional>
#include <memory>

#include "sources/decklink/decklink_topology.h"

namespace vorlantic {

struct ShowInput;
class SerialQueue;

struct BlackmagicConnectorRefresh {
  std::shared_ptr<const DeckLinkTopologyEnumerating> enumerator;
  std::shared_ptr<VorlanticDeckLinkRuntime> runtime = VorlanticDeckLinkRuntime::shared();

  // The standard refresh: the shared runtime, which lists nothing while no driver is found.
  static BlackmagicConnectorRefresh standard();

  // True only for a Blackmagic input whose identifier no listed channel carries, while
  // the DeckLink layer is available.
  bool isMissingConnector(const ShowInput& for_) const;

  // Reads the devices again on a shared background queue; `completion` then runs on the
  // main queue.
  void refresh(std::function<void()> completion) const;
};

}  // namespace vorlantic

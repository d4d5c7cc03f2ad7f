#pragma once

// The DeckLink device list as the source framework reads it, and the runtime layer that
// loads the driver. Until the DeckLink sources land, the shared runtime reports the
// driver as absent, so that no connector is ever missing.

#include <memory>
#include <string>
#include <vector>

namespace vorlantic {

struct DeckLinkChannel {
  std::string persistentIdentifier;  // lowercase hexadecimal
  std::string name;

  bool operator==(const DeckLinkChannel&) const = default;
};

struct DeckLinkCard {
  std::string name;
  std::vector<DeckLinkChannel> channels;

  bool operator==(const DeckLinkCard&) const = default;
};

// Lists the DeckLink cards of the last device walk.
class DeckLinkTopologyEnumerating {
 public:
  virtual ~DeckLinkTopologyEnumerating() = default;
  virtual std::vector<DeckLinkCard> enumerateCards() const = 0;
};

// The layer over libDeckLinkAPI.so.
class VorlanticDeckLinkRuntime {
 public:
  virtual ~VorlanticDeckLinkRuntime() = default;
  virtual bool sdkHeadersAvailable() const = 0;
  virtual bool driverAvailable() const = 0;
  // Walks the devices again and installs the new snapshot; blocks while it walks.
  virtual void refreshDevices() = 0;

  // The process's runtime: for now one that finds no driver.
  static std::shared_ptr<VorlanticDeckLinkRuntime> shared();
};

// The cards with their channels, empty without the SDK or the driver.
class DeckLinkDeviceCatalog {
 public:
  DeckLinkDeviceCatalog(std::shared_ptr<const DeckLinkTopologyEnumerating> enumerator,
                        std::shared_ptr<const VorlanticDeckLinkRuntime> runtime);
  std::vector<DeckLinkCard> cards() const;

 private:
  std::shared_ptr<const DeckLinkTopologyEnumerating> enumerator_;
  std::shared_ptr<const VorlanticDeckLinkRuntime> runtime_;
};

}  // namespace vorlantic

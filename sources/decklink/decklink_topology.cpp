#include "sources/decklink/decklink_topology.h"

namespace vorlantic {

namespace {

class AbsentDeckLinkRuntime final : public VorlanticDeckLinkRuntime {
 public:
  bool sdkHeadersAvailable() const override { return true; }
  bool driverAvailable() const override { return false; }
  void refreshDevices() override {}
};

}  // namespace

std::shared_ptr<VorlanticDeckLinkRuntime> VorlanticDeckLinkRuntime::shared() {
  static const std::shared_ptr<VorlanticDeckLinkRuntime> runtime =
      std::make_shared<AbsentDeckLinkRuntime>();
  return runtime;
}

DeckLinkDeviceCatalog::DeckLinkDeviceCatalog(
    std::shared_ptr<const DeckLinkTopologyEnumerating> enumerator,
    std::shared_ptr<const VorlanticDeckLinkRuntime> runtime)
    : enumerator_(std::move(enumerator)), runtime_(std::move(runtime)) {}

std::vector<DeckLinkCard> DeckLinkDeviceCatalog::cards() const {
  if (!runtime_ || !runtime_->sdkHeadersAvailable() || !runtime_->driverAvailable() || !enumerator_)
    return {};
  return enumerator_->enumerateCards();
}

}  // namespace vorlantic

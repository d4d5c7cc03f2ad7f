#include "sources/decklink/blackmagic_connector_refresh.h"

#include "model/input/show_input.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"

namespace vorlantic {

namespace {

class NoCards final : public DeckLinkTopologyEnumerating {
 public:
  std::vector<DeckLinkCard> enumerateCards() const override { return {}; }
};

SerialQueue& refreshQueue() {
  // Never destroyed: a refresh may still be running when the process exits.
  static SerialQueue* const queue = new SerialQueue("fi.quolbaxen.Vorlantic.decklink.refresh");
  return *queue;
}

}  // namespace

BlackmagicConnectorRefresh BlackmagicConnectorRefresh::standard() {
  return BlackmagicConnectorRefresh{std::make_shared<NoCards>(),
                                    VorlanticDeckLinkRuntime::shared()};
}

bool BlackmagicConnectorRefresh::isMissingConnector(const ShowInput& input) const {
  const auto* settings = input.source.as<BlackmagicInputSettings>();
  if (!settings) return false;
  if (!runtime || !runtime->sdkHeadersAvailable() || !runtime->driverAvailable()) return false;
  for (const DeckLinkCard& card : DeckLinkDeviceCatalog(enumerator, runtime).cards())
    for (const DeckLinkChannel& channel : card.channels)
      if (channel.persistentIdentifier == settings->persistentIdentifier) return false;
  return true;
}

void BlackmagicConnectorRefresh::refresh(std::function<void()> completion) const {
  refreshQueue().async([runtime = runtime, completion = std::move(completion)]() mutable {
    if (runtime) runtime->refreshDevices();
    MainQueue::shared().async(std::move(completion));
  });
}

}  // namespace vorlantic

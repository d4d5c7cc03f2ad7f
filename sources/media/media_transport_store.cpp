#include "sources/media/media_transport_store.h"

#include "platform/host_clock.h"

namespace vorlantic {

void MediaTransportInput::publish(const MediaTransportSnapshot& snapshot) {
  const std::optional<MediaTransportSnapshot> current = snapshot_.get();
  if (current && *current == snapshot) return;
  ++publicationCount_;
  snapshot_.set(snapshot);
}

void MediaTransportInput::clear() {
  if (snapshot_.get()) snapshot_.set(std::nullopt);
}

std::shared_ptr<MediaTransportInput> MediaTransportStore::input(const Uuid& inputID) {
  auto& entry = inputs_[inputID];
  if (!entry) entry = std::make_shared<MediaTransportInput>();
  return entry;
}

void MediaTransportStore::publish(const MediaTransportSnapshot& snapshot, bool force) {
  const std::uint64_t now = hostClockNanoseconds();
  if (!force) {
    const auto last = lastPublicationUptime_.find(snapshot.inputID);
    if (last != lastPublicationUptime_.end() &&
        now - last->second < minimumPublicationIntervalNanoseconds)
      return;
  }
  lastPublicationUptime_[snapshot.inputID] = now;
  input(snapshot.inputID)->publish(snapshot);
}

void MediaTransportStore::remove(const Uuid& inputID) {
  if (const auto found = inputs_.find(inputID); found != inputs_.end()) found->second->clear();
  lastPublicationUptime_.erase(inputID);
}

}  // namespace vorlantic

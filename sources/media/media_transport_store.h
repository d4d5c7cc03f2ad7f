#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/observation.h"
#include "platform/uuid.h"
#include "sources/media/media_playlist_transport.h"

namespace vorlantic {

// The latest transport of one input, observed by its panels. Main queue only.
class MediaTransportInput {
 public:
  // Absent: nothing is published for the input.
  std::optional<MediaTransportSnapshot> snapshot() const { return snapshot_.get(); }
  const Observable<std::optional<MediaTransportSnapshot>>& observableSnapshot() const {
    return snapshot_;
  }
  // Publications that changed the snapshot; for measurement only.
  int publicationCountForMeasurement() const { return publicationCount_; }

  // An equal snapshot is not republished.
  void publish(const MediaTransportSnapshot& snapshot);
  void clear();

 private:
  Observable<std::optional<MediaTransportSnapshot>> snapshot_{std::nullopt};
  int publicationCount_ = 0;
};

// The show's latest transport snapshot per input. Main queue only; sessions reach it
// through tasks on the main queue.
class MediaTransportStore {
 public:
  static constexpr std::uint64_t minimumPublicationIntervalNanoseconds = 250'000'000;

  // Made (with no snapshot) on first ask and kept for the store's life.
  std::shared_ptr<MediaTransportInput> input(const Uuid& inputID);
  // Unforced publications of one input come at most once per 250 ms.
  void publish(const MediaTransportSnapshot& snapshot, bool force);
  // Records the publication time and publishes as a forced publish does.
  void recordPublication(const MediaTransportSnapshot& snapshot) { publish(snapshot, true); }
  void remove(const Uuid& inputID);

 private:
  std::map<Uuid, std::shared_ptr<MediaTransportInput>> inputs_;
  std::map<Uuid, std::uint64_t> lastPublicationUptime_;
};

}  // namespace vorlantic

#pragma once

// RTMP stream keys kept outside the show: one keyring item per destination, read only
// for a destination whose key in the show is empty, and removed with the destination.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/secret_store_item.h"
#include "platform/uuid.h"

namespace vorlantic {

class StreamKeyStoreError : public Error {
 public:
  explicit StreamKeyStoreError(std::int32_t status);
  std::int32_t status() const noexcept { return status_; }
  bool operator==(const StreamKeyStoreError& other) const { return status_ == other.status_; }

 private:
  std::int32_t status_;
};

struct StreamKeyStore {
  std::string service = "fi.quolbaxen.Vorlantic.streamKey";

  // The key of the destination (its id as upper-case text is the account), as stored;
  // none when there is no item or its data is not UTF-8 text. Without a Secret Service
  // none as well, and the journal says once why. Throws StreamKeyStoreError.
  std::optional<std::string> key(const Uuid& destinationID,
                                 SecretStore& store = SecretStore::system()) const;
  // Deletes the destination's item; a missing item and every failure are ignored.
  void removeKey(const Uuid& destinationID, SecretStore& store = SecretStore::system()) const;

  bool operator==(const StreamKeyStore&) const = default;
};

}  // namespace vorlantic

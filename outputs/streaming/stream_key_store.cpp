#include "outputs/streaming/stream_key_store.h"

#include <fmt/core.h>

#include <atomic>
#include <span>

#include "model/journal/show_journal.h"

namespace vorlantic {
namespace {

bool isUTF8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::atomic<bool> unavailableNoted{false};

}  // namespace

StreamKeyStoreError::StreamKeyStoreError(std::int32_t status)
    : Error(fmt::format(
          "The stream key could not be read from or written to the keyring (status {}).", status)),
      status_(status) {}

std::optional<std::string> StreamKeyStore::key(const Uuid& destinationID,
                                               SecretStore& store) const {
  std::optional<std::vector<std::uint8_t>> data;
  try {
    data = store.read(service, destinationID.string());
  } catch (const SecretStoreItemError& error) {
    if (!error.serviceUnavailable()) throw StreamKeyStoreError(error.status());
    if (!unavailableNoted.exchange(true))
      ShowJournal::record(JournalLevel::notice,
                          "The keyring is not available; stream keys that are not saved in the "
                          "Show cannot be read");
    return std::nullopt;
  }
  if (!data || !isUTF8(*data)) return std::nullopt;
  return std::string(data->begin(), data->end());
}

void StreamKeyStore::removeKey(const Uuid& destinationID, SecretStore& store) const {
  try {
    store.remove(service, destinationID.string());
  } catch (const SecretStoreItemError&) {
    // Nothing to tell: the item may linger in a keyring that is locked or gone.
  }
}

}  // namespace vorlantic

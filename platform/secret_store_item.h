#pragma once

// Secrets kept for the user: generic items named by service and account, in the
// desktop's Secret Service (libsecret: GNOME Keyring, KWallet) or, in tests, in memory.
// Never written anywhere in the clear.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

// A failed read, write or delete; the status is the secret store's own code (libsecret's
// GError code).
class SecretStoreItemError : public Error {
 public:
  explicit SecretStoreItemError(std::int32_t status, bool serviceUnavailable = false);
  std::int32_t status() const noexcept { return status_; }
  // No Secret Service could be reached (no session bus, no keyring daemon).
  bool serviceUnavailable() const noexcept { return serviceUnavailable_; }

 private:
  std::int32_t status_;
  bool serviceUnavailable_;
};

// Where items live. Every call is synchronous; failures throw SecretStoreItemError.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // None when no item exists.
  virtual std::optional<std::vector<std::uint8_t>> read(const std::string& service,
                                                        const std::string& account) = 0;
  // Adds the item or replaces its data.
  virtual void write(const std::string& service, const std::string& account,
                     std::span<const std::uint8_t> data) = 0;
  // A missing item is no failure.
  virtual void remove(const std::string& service, const std::string& account) = 0;

  // The Secret Service over libsecret: schema "fi.quolbaxen.Vorlantic", string
  // attributes "service" and "account", the service as the item's label.
  static SecretStore& system();
};

// Items in memory, for tests; it can be made to fail or to act as if no service ran.
class InMemorySecretStore final : public SecretStore {
 public:
  std::optional<std::vector<std::uint8_t>> read(const std::string& service,
                                                const std::string& account) override;
  void write(const std::string& service, const std::string& account,
             std::span<const std::uint8_t> data) override;
  void remove(const std::string& service, const std::string& account) override;

  // Every later call throws this status (unavailable: as a store without a service).
  void failWith(std::optional<std::int32_t> status, bool unavailable = false);
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
  std::optional<std::int32_t> failure_;
  bool unavailable_ = false;
};

// One item, by service and account; two equal values address the same item.
struct SecretStoreItem {
  std::string service;
  std::string account;

  // None when the item does not exist. Throws SecretStoreItemError.
  std::optional<std::vector<std::uint8_t>> read(SecretStore& store = SecretStore::system()) const;
  // Data stores it (replacing what was there); none deletes it, and deleting a missing
  // item succeeds. Throws SecretStoreItemError.
  void write(const std::optional<std::vector<std::uint8_t>>& data,
             SecretStore& store = SecretStore::system()) const;

  bool operator==(const SecretStoreItem&) const = default;
};

}  // namespace vorlantic

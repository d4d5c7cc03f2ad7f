#include "platform/secret_store_item.h"

#include <libsecret/secret.h>

#include <fmt/core.h>

namespace vorlantic {
namespace {

const SecretSchema* schema() {
  static const SecretSchema made = [] {
    SecretSchema value{};
    value.name = "fi.quolbaxen.Vorlantic";
    value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    value.attributes[0].name = "service";
    value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    value.attributes[1].name = "account";
    value.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return value;
  }();
  return &made;
}

// The two attributes of an item; the texts stay the caller's.
class Attributes {
 public:
  Attributes(const std::string& service, const std::string& account)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

[[noreturn]] void fail(GError* error) {
  const std::int32_t status = error->code;
  // A store that cannot be reached at all (no session bus, no Secret Service on it)
  // answers with a D-Bus or I/O error rather than one of libsecret's own.
  const bool unavailable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
  g_error_free(error);
  throw SecretStoreItemError(status, unavailable);
}

class LibsecretStore final : public SecretStore {
 public:
  std::optional<std::vector<std::uint8_t>> read(const std::string& service,
                                                const std::string& account) override {
    Attributes attributes(service, account);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) fail(error);
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::vector<std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes),
                                   reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return data;
  }

  void write(const std::string& service, const std::string& account,
             std::span<const std::uint8_t> data) override {
    Attributes attributes(service, account);
    SecretValue* value =
        secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                         static_cast<gssize>(data.size()), "application/octet-stream");
    GError* error = nullptr;
    secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                       service.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (error != nullptr) fail(error);
  }

  void remove(const std::string& service, const std::string& account) override {
    Attributes attributes(service, account);
    GError* error = nullptr;
    secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) fail(error);
  }
};

}  // namespace

SecretStoreItemError::SecretStoreItemError(std::int32_t status, bool serviceUnavailable)
    : Error(fmt::format("The keyring item could not be read or written (status {}).", status)),
      status_(status),
      serviceUnavailable_(serviceUnavailable) {}

SecretStore& SecretStore::system() {
  static LibsecretStore* store = new LibsecretStore;
  return *store;
}

std::optional<std::vector<std::uint8_t>> InMemorySecretStore::read(const std::string& service,
                                                                   const std::string& account) {
  std::lock_guard guard(mutex_);
  if (failure_) throw SecretStoreItemError(*failure_, unavailable_);
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void InMemorySecretStore::write(const std::string& service, const std::string& account,
                                std::span<const std::uint8_t> data) {
  std::lock_guard guard(mutex_);
  if (failure_) throw SecretStoreItemError(*failure_, unavailable_);
  items_[{service, account}] = std::vector<std::uint8_t>(data.begin(), data.end());
}

void InMemorySecretStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard guard(mutex_);
  if (failure_) throw SecretStoreItemError(*failure_, unavailable_);
  items_.erase({service, account});
}

void InMemorySecretStore::failWith(std::optional<std::int32_t> status, bool unavailable) {
  std::lock_guard guard(mutex_);
  failure_ = status;
  unavailable_ = unavailable;
}

std::size_t InMemorySecretStore::count() const {
  std::lock_guard guard(mutex_);
  return items_.size();
}

std::optional<std::vector<std::uint8_t>> SecretStoreItem::read(SecretStore& store) const {
  return store.read(service, account);
}

void SecretStoreItem::write(const std::optional<std::vector<std::uint8_t>>& data,
                            SecretStore& store) const {
  if (data)
    store.write(service, account, *data);
  else
    store.remove(service, account);
}

}  // namespace vorlantic

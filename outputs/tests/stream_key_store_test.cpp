#include <gtest/gtest.h>

#include <cstdlib>

#include "model/journal/show_journal.h"
#include "outputs/streaming/stream_key_store.h"
#include "outputs/tests/peers.h"
#include "platform/secret_store_item.h"

namespace vorlantic {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The same behaviour in memory and, in a child under its own session bus, against
// GNOME Keyring.
void checkSecretStoreItems(SecretStore& store) {
  const SecretStoreItem item{"fi.quolbaxen.Vorlantic.test", "account-1"};
  EXPECT_EQ(item.read(store), std::nullopt);
  item.write(bytes("first"), store);  // adds
  EXPECT_EQ(item.read(store), bytes("first"));
  item.write(Bytes{0x00, 0xFF, 0x80}, store);  // replaces, binary as it is
  EXPECT_EQ(SecretStoreItem({"fi.quolbaxen.Vorlantic.test", "account-1"}).read(store),
            (Bytes{0x00, 0xFF, 0x80}));
  EXPECT_EQ((SecretStoreItem{"fi.quolbaxen.Vorlantic.other", "account-1"}).read(store),
            std::nullopt);
  item.write(std::nullopt, store);  // removes
  EXPECT_EQ(item.read(store), std::nullopt);
  item.write(std::nullopt, store);  // removing what is not there succeeds
}

void checkStreamKeys(SecretStore& store) {
  const StreamKeyStore keys;
  const StreamKeyStore others{"fi.quolbaxen.Vorlantic.otherKeys"};
  const Uuid destination = Uuid::random();
  EXPECT_EQ(keys.key(destination, store), std::nullopt);
  SecretStoreItem{keys.service, destination.string()}.write(bytes("  live_key  "), store);
  EXPECT_EQ(keys.key(destination, store), "  live_key  ");  // untrimmed
  EXPECT_EQ(others.key(destination, store), std::nullopt);
  SecretStoreItem{keys.service, destination.string()}.write(Bytes{0xC3, 0x28}, store);
  EXPECT_EQ(keys.key(destination, store), std::nullopt);  // not UTF-8
  keys.removeKey(destination, store);
  EXPECT_EQ(keys.key(destination, store), std::nullopt);
  keys.removeKey(destination, store);
}

TEST(SecretStoreItem, ReadsWritesAndDeletesInMemory) {
  InMemorySecretStore store;
  checkSecretStoreItems(store);
  EXPECT_EQ(store.count(), 0u);
}

TEST(StreamKeyStore, ReadsKeysByDestinationInMemory) {
  InMemorySecretStore store;
  checkStreamKeys(store);
}

TEST(StreamKeyStore, AFailingKeyringIsAnErrorWithItsStatus) {
  InMemorySecretStore store;
  store.failWith(7);
  try {
    (void)StreamKeyStore().key(Uuid::random(), store);
    ADD_FAILURE() << "no error";
  } catch (const StreamKeyStoreError& error) {
    EXPECT_EQ(error.description(),
              "The stream key could not be read from or written to the keyring (status 7).");
  }
  EXPECT_NO_THROW(StreamKeyStore().removeKey(Uuid::random(), store));
  EXPECT_EQ(SecretStoreItemError(3).description(),
            "The keyring item could not be read or written (status 3).");
}

// ---- Against a real Secret Service, in a child process ----

bool isChild() { return std::getenv("VORLANTIC_KEYRING_CHILD") != nullptr; }

TEST(KeyringChild, ItemsAndKeysInGNOMEKeyring) {
  if (!isChild()) GTEST_SKIP() << "runs inside KeyringPeer";
  checkSecretStoreItems(SecretStore::system());
  checkStreamKeys(SecretStore::system());
}

TEST(KeyringChild, WithoutASecretServiceKeysAreAbsentAndTheJournalSaysSoOnce) {
  if (!isChild()) GTEST_SKIP() << "runs inside KeyringPeer";
  const StreamKeyStore keys;
  EXPECT_EQ(keys.key(Uuid::random()), std::nullopt);
  EXPECT_EQ(keys.key(Uuid::random()), std::nullopt);
  const auto drained = ShowJournal::shared().buffer().drain();
  int notes = 0;
  for (const auto& line : drained.lines)
    if (line.text ==
        "The keyring is not available; stream keys that are not saved in the Show cannot be read") {
      ++notes;
      EXPECT_EQ(line.level, JournalLevel::notice);
    }
  EXPECT_EQ(notes, 1);
  EXPECT_THROW(SecretStoreItem({"fi.quolbaxen.Vorlantic.test", "a"}).read(), SecretStoreItemError);
}

int runChild(const std::string& filter, const std::string& shell,
             std::vector<std::string> environment) {
  testsupport::TemporaryFolder folder;
  environment.push_back("VORLANTIC_KEYRING_CHILD=1");
  environment.push_back("HOME=" + folder.path().string());
  environment.push_back("XDG_DATA_HOME=" + (folder.path() / "data").string());
  environment.push_back("XDG_RUNTIME_DIR=" + folder.path().string());
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");  // GLib keeps its types for good
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  testsupport::PeerProcess child(
      {"timeout", "60", "sh", "-c", shell + " '" + self + "' --gtest_filter=" + filter},
      folder.path() / "child.log", environment);
  const auto status = child.waitFor(std::chrono::seconds(70));
  EXPECT_EQ(status, 0) << testsupport::readText(folder.path() / "child.log");
  return status.value_or(-1);
}

TEST(KeyringPeer, GNOMEKeyringUnderItsOwnSessionBus) {
  if (isChild()) GTEST_SKIP() << "the parent's test";
  if (!testsupport::programExists("dbus-run-session") ||
      !testsupport::programExists("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed for the keyring";
  runChild("KeyringChild.ItemsAndKeysInGNOMEKeyring",
           "dbus-run-session -- sh -c 'printf vorlantic | gnome-keyring-daemon --unlock "
           "--components=secrets "
           ">/dev/null && exec \"$0\" \"$@\"'",
           {});
}

TEST(KeyringPeer, NoSecretService) {
  if (isChild()) GTEST_SKIP() << "the parent's test";
  runChild("KeyringChild.WithoutASecretServiceKeysAreAbsentAndTheJournalSaysSoOnce", "exec",
           {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "DISPLAY="});
}

}  // namespace
}  // namespace vorlantic

#include "sources/ndi/ndi_extra_addresses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic {
namespace ndi_extra_addresses_test {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

TEST(NDIExtraAddresses, OnlyPlainDottedAddressesAreAddresses) {
  for (const char* rejected : {"1.2.3", "1.2.3.4.5", "01.2.3.4", "1..3.4", "1.2.3.4 ", "1.2.3.256",
                               "host.local", "::1", "1.2.3.4:80", "1.2.3.+4", "", "1234.1.1.1"})
    EXPECT_FALSE(NDIExtraAddresses::isIPv4Address(rejected)) << rejected;
  for (const char* accepted : {"0.0.0.0", "255.255.255.255", "10.0.0.5", "192.168.1.30"})
    EXPECT_TRUE(NDIExtraAddresses::isIPv4Address(accepted)) << accepted;
}

TEST(NDIExtraAddresses, ParsingSplitsAtCommasAndWhiteSpaceKeepingEachOnce) {
  const auto parsed =
      NDIExtraAddresses::parse("10.0.0.5, 10.0.0.5\nfoo 192.168.1.300 10.0.0.6\tfoo,,");
  EXPECT_THAT(parsed.addresses, ElementsAre("10.0.0.5", "10.0.0.6"));
  EXPECT_THAT(parsed.rejected, ElementsAre("foo", "192.168.1.300"));
}

TEST(NDIExtraAddresses, LoadingKeepsOnlyValidStoredAddresses) {
  const testsupport::TemporaryFolder folder;
  UserDefaults defaults(folder.path() / "defaults.json");
  EXPECT_TRUE(NDIExtraAddresses::load(defaults).empty());
  defaults.setStringList("ndiExtraAddresses", {"10.0.0.5", "nonsense", "10.0.0.7 10.0.0.5"});
  EXPECT_THAT(NDIExtraAddresses::load(defaults), ElementsAre("10.0.0.5", "10.0.0.7"));
  defaults.setString("ndiExtraAddresses", "10.0.0.5");
  EXPECT_TRUE(NDIExtraAddresses::load(defaults).empty());
}

class ConfigurationFile : public ::testing::Test {
 protected:
  const testsupport::TemporaryFolder folder;
  const fs::path home = folder.path() / "home";
  const fs::path own = folder.path() / "own";

  void write(const fs::path& in, const std::string& text) {
    fs::create_directories(in);
    std::ofstream(in / "ndi-config.v1.json") << text;
  }
  std::optional<std::vector<std::string>> read(std::map<std::string, std::string> environment) {
    return NDIExtraAddresses::configurationFileAddresses(environment, home);
  }
};

TEST_F(ConfigurationFile, TheIPsTextIsSplitButNotChecked) {
  write(home / ".ndi", R"({"ndi": {"networks": {"ips": "10.0.0.1, bogus\n10.0.0.1"}}})");
  EXPECT_EQ(read({}), (std::vector<std::string>{"10.0.0.1", "bogus", "10.0.0.1"}));
}

TEST_F(ConfigurationFile, AnythingButATextOfAddressesGivesNothing) {
  for (const std::string& text :
       {std::string(R"({"ndi": {"networks": {"ips": ""}}})"),
        std::string(R"({"ndi": {"networks": {"ips": ",, ,"}}})"),
        std::string(R"({"ndi": {"networks": {"ips": ["10.0.0.1"]}}})"),
        std::string(R"({"ndi": {"networks": []}})"), std::string(R"({"ndi": 3})"),
        std::string("[]"), std::string("{ not json")}) {
    write(home / ".ndi", text);
    EXPECT_EQ(read({}), std::nullopt) << text;
  }
}

TEST_F(ConfigurationFile, NDIConfigDirWinsEvenWithoutAFile) {
  write(home / ".ndi", R"({"ndi": {"networks": {"ips": "10.0.0.1"}}})");
  EXPECT_EQ(read({{"NDI_CONFIG_DIR", own.string()}}), std::nullopt);
  write(own, R"({"ndi": {"networks": {"ips": "10.0.0.2"}}})");
  EXPECT_EQ(read({{"NDI_CONFIG_DIR", own.string()}}), (std::vector<std::string>{"10.0.0.2"}));
}

}  // namespace
}  // namespace ndi_extra_addresses_test
}  // namespace vorlantic

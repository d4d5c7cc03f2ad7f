#include "platform/service_network.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlantic {
namespace {

struct AddressCase {
  const char* path;
  const char* base;
  std::optional<std::string> expected;
};

TEST(ServiceNetwork, FormsAddressesOnlyOnTheBaseHostOverHTTPS) {
  const AddressCase cases[] = {
      {"/v1/reports", "https://support.example.com", "https://support.example.com/v1/reports"},
      // The base's own path is replaced, its port, user and query kept.
      {"/v1/reports", "https://support.example.com/old/path",
       "https://support.example.com/v1/reports"},
      {"/v1/reports", "https://me@support.example.com:8443/x?k=v",
       "https://me@support.example.com:8443/v1/reports?k=v"},
      {"/v1/reports/12/archive", "https://127.0.0.1:4443",
       "https://127.0.0.1:4443/v1/reports/12/archive"},
      // Characters a path may not hold are encoded, so they cannot start a query.
      {"/a b?c", "https://h.example", "https://h.example/a%20b%3Fc"},
      {"v1/reports", "https://support.example.com", std::nullopt},
      {"", "https://support.example.com", std::nullopt},
      {"//evil.example/v1", "https://support.example.com", std::nullopt},
      {"//", "https://support.example.com", std::nullopt},
      {"/v1/reports", "http://support.example.com", std::nullopt},
      {"/v1/reports", "HTTPS://support.example.com", std::nullopt},
      {"/v1/reports", "ftp://support.example.com", std::nullopt},
      {"/v1/reports", "support.example.com", std::nullopt},
      // Neither has a host: that counts as the same host (the transfer then finds none).
      {"/v1/reports", "https:/no-host", "https:/v1/reports"},
      {"/v1/reports", "https://bad host", std::nullopt},
      {"/v1/reports", "", std::nullopt},
  };
  for (const AddressCase& c : cases)
    EXPECT_EQ(ServiceNetwork::url(c.path, c.base), c.expected) << c.path << " on " << c.base;
}

TEST(ServiceNetwork, TheWholeTransferMayTakeHalfAsLongAgainAsTheRequestTimeOut) {
  const struct {
    double request;
    double resource;
  } cases[] = {{20, 30}, {60, 90}, {0.5, 0.75}};
  for (const auto& c : cases) {
    const ServiceNetworkConfiguration configuration = ServiceNetwork::configuration(c.request);
    EXPECT_DOUBLE_EQ(configuration.requestTimeout, c.request);
    EXPECT_DOUBLE_EQ(configuration.resourceTimeout, c.resource);
  }
}

TEST(ServiceNetwork, ErrorsCompareByKind) {
  EXPECT_EQ(ServiceNetworkError::badPath(), ServiceNetworkError::badPath());
  EXPECT_FALSE(ServiceNetworkError::notHTTP() == ServiceNetworkError::tooLarge());
  EXPECT_EQ(ServiceNetworkError::tooLarge().kind(), ServiceNetworkError::Kind::tooLarge);
}

}  // namespace
}  // namespace vorlantic

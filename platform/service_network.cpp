#include "platform/service_network.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <boost/url.hpp>
#include <cmath>
#include <cstdlib>

namespace vorlantic {

namespace {

const char* serviceNetworkErrorText(ServiceNetworkError::Kind kind) {
  switch (kind) {
    case ServiceNetworkError::Kind::badPath:
      return "The request's path gives no address on the service.";
    case ServiceNetworkError::Kind::notHTTP:
      return "The reply is not an HTTP response.";
    case ServiceNetworkError::Kind::tooLarge:
      return "The reply is larger than the service may send.";
  }
  return "";
}

// Adds the extra certificates to the store the system's were loaded into: setting
// CURLOPT_CAINFO instead would replace the system's bundle.
CURLcode addServiceCertificates(CURL*, void* context, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  if (X509_STORE_load_file(store, static_cast<const char*>(file)) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

long milliseconds(double seconds) {
  return static_cast<long>(std::llround(std::max(0.0, seconds) * 1000.0));
}

}  // namespace

ServiceNetworkError::ServiceNetworkError(Kind kind)
    : Error(serviceNetworkErrorText(kind)), kind_(kind) {}

void ServiceNetworkConfiguration::apply(void* curlHandle) const {
  CURL* curl = static_cast<CURL*>(curlHandle);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Each transport refuses redirects itself; the handle never follows one.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Nothing learnt is kept: the cookie engine stays off (no CURLOPT_COOKIEFILE), and no
  // HSTS or alt-svc cache, no .netrc credentials.
  curl_easy_setopt(curl, CURLOPT_HSTS_CTRL, 0L);
  curl_easy_setopt(curl, CURLOPT_ALTSVC_CTRL, 0L);
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(requestTimeout));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, static_cast<long>(std::ceil(requestTimeout))));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(resourceTimeout));
  // Verification is never turned off; the extra file only adds trust.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!extraCAFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &addServiceCertificates);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, extraCAFile.c_str());
  }
}

namespace ServiceNetwork {

std::optional<std::string> url(std::string_view path, std::string_view base) {
  if (path.empty() || path.front() != '/' || path.starts_with("//")) return std::nullopt;
  auto parsed =
      boost::urls::parse_uri_reference(boost::urls::string_view(base.data(), base.size()));
  if (!parsed) return std::nullopt;
  boost::urls::url built(*parsed);
  built.set_path(boost::urls::string_view(path.data(), path.size()));
  // The built address read back as the service will see it.
  auto reread = boost::urls::parse_uri_reference(built.buffer());
  if (!reread) return std::nullopt;
  const bool baseHasHost = parsed->has_authority();
  const bool builtHasHost = reread->has_authority();
  if (baseHasHost != builtHasHost) return std::nullopt;
  if (baseHasHost && reread->encoded_host() != parsed->encoded_host()) return std::nullopt;
  if (!reread->has_scheme() || reread->scheme() != "https") return std::nullopt;
  return std::string(reread->buffer());
}

ServiceNetworkConfiguration configuration(double requestTimeout) {
  ServiceNetworkConfiguration configuration;
  configuration.requestTimeout = requestTimeout;
  configuration.resourceTimeout = requestTimeout * 1.5;
  if (const char* file = std::getenv("VORLANTIC_EXTRA_CA_FILE"); file != nullptr && *file != '\0')
    configuration.extraCAFile = file;
  return configuration;
}

}  // namespace ServiceNetwork

}  // namespace vorlantic

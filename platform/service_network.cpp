#include "platform/service_network.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <boost/url.hpp>
#include <cmath>
#include <cstdlib>
#include <mutex>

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

namespace {

struct Answer {
  std::string body;
  bool tooLarge = false;
};

// Ends the transfer at the first byte past the limit, so a broken service cannot fill
// memory.
std::size_t onAnswerData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  const std::size_t length = size * count;
  if (answer.body.size() + length > ServiceNetwork::maximumAnswerBytes) {
    answer.tooLarge = true;
    return 0;
  }
  answer.body.append(data, length);
  return length;
}

struct ExchangeParts {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;
  ~ExchangeParts() {
    if (curl) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
  }
};

}  // namespace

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

ServiceNetworkAnswer exchange(const ServiceNetworkExchange& request,
                              const ServiceNetworkConfiguration& configuration) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  ExchangeParts parts;
  parts.curl = curl_easy_init();
  if (parts.curl == nullptr) throw Error("The transfer could not be set up.");
  CURL* curl = parts.curl;
  configuration.apply(curl);
  for (const auto& entry : configuration.connectTo)
    parts.connectTo = curl_slist_append(parts.connectTo, entry.c_str());
  if (parts.connectTo) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, parts.connectTo);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  for (const auto& header : request.headers)
    parts.headers = curl_slist_append(parts.headers, header.c_str());
  // An empty Expect stops the wait for 100-continue before a body.
  parts.headers = curl_slist_append(parts.headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, parts.headers);
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // An empty body, sent with its length and without the form type libcurl would add.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    parts.headers = curl_slist_append(parts.headers, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, parts.headers);
  }
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  Answer answer;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onAnswerData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const CURLcode result = curl_easy_perform(curl);
  if (answer.tooLarge) throw ServiceNetworkError::tooLarge();
  if (result != CURLE_OK) throw Error(curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 100 || status > 999) throw ServiceNetworkError::notHTTP();
  return ServiceNetworkAnswer{static_cast<int>(status), std::move(answer.body)};
}

}  // namespace ServiceNetwork

}  // namespace vorlantic

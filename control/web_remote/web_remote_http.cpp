#include "control/web_remote/web_remote_http.h"

namespace vorlantic::WebRemoteHTTP {

const std::map<std::string, std::string>& securityHeaders() {
  static const std::map<std::string, std::string> headers{
      {"Content-Security-Policy",
       "default-src 'self'; connect-src 'self' wss: ws:; img-src 'self' data:; style-src 'self' "
       "'unsafe-inline'; frame-ancestors 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
  };
  return headers;
}

WebRemoteWire::Bytes page(std::string_view /*path*/,
                          const std::optional<std::filesystem::path>& /*in*/) {
  // Serving files from a page folder belongs to the web remote, which is not built yet:
  // every page is missing.
  return WebRemoteWire::response("404 Not Found", std::nullopt, {}, securityHeaders());
}

}  // namespace vorlantic::WebRemoteHTTP

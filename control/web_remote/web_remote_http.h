#pragma once

// Page answers of the socket servers. Servers without a page folder (the local control
// socket, the phone tally server) answer every page request "404 Not Found".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "control/wire/web_remote_wire.h"

namespace vorlantic::WebRemoteHTTP {

// Sent with every page answer, found or not.
const std::map<std::string, std::string>& securityHeaders();

WebRemoteWire::Bytes page(std::string_view path, const std::optional<std::filesystem::path>& in);

}  // namespace vorlantic::WebRemoteHTTP

#pragma once

// The text of the QR code that sets Larix Broadcaster, a phone streaming app, up to send
// to a network input: a "larix://" link that adds (or overwrites) one connection.

#include <optional>
#include <string>
#include <string_view>

namespace vorlantic::LarixGroveLink {

// The input's name trimmed ("Vorlantic" when nothing is left), " · " and the distinction.
std::string connectionName(std::string_view inputName, std::string_view distinguishedBy);

// The link for one connection; an SRT address also gets the caller mode, a 500 ms latency
// and the stream ID and passphrase that are set.
std::string connection(std::string_view name, std::string_view url,
                       const std::optional<std::string>& srtStreamID,
                       const std::optional<std::string>& srtPassphrase);

}  // namespace vorlantic::LarixGroveLink

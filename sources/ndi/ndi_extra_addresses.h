#pragma once

// The extra NDI discovery addresses of this machine (kept in the user defaults), the
// parsing of what the operator types, and the addresses NDI's own configuration file
// lists, which are shown and journalled but never given to the finder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlantic {

class UserDefaults;

namespace NDIExtraAddresses {

inline constexpr std::string_view defaultsKey = "ndiExtraAddresses";
inline constexpr std::string_view configurationFileName = "ndi-config.v1.json";

struct Parsed {
  std::vector<std::string> addresses;  // valid IPv4 addresses, each once, as first typed
  std::vector<std::string> rejected;   // every other entry, each once, as first typed
  bool operator==(const Parsed&) const = default;
};

// Four dotted decimal parts, none empty, none longer than 3 digits, no leading zero
// unless the part is "0", and accepted by inet_pton.
bool isIPv4Address(std::string_view text);
// Split at commas and white space.
Parsed parse(std::string_view text);
// The valid addresses stored in the defaults; none stored gives an empty list.
std::vector<std::string> load(const UserDefaults& from);
// The addresses at ndi → networks → ips of NDI's configuration file, found in
// NDI_CONFIG_DIR or else ~/.ndi; none when unreadable, malformed or empty.
std::optional<std::vector<std::string>> configurationFileAddresses(
    const std::map<std::string, std::string>& environment, const std::filesystem::path& home);

}  // namespace NDIExtraAddresses

}  // namespace vorlantic

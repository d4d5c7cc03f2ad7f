#include "sources/ndi/ndi_extra_addresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/user_defaults.h"

namespace vorlantic {

namespace ndi_extra_addresses {

bool isSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && isSeparator(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end > start) found.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return found;
}

void appendOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace ndi_extra_addresses

bool NDIExtraAddresses::isIPv4Address(std::string_view text) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    ++parts;
    if (part.empty() || part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 4) return false;
  const std::string copy(text);
  in_addr address{};
  return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

NDIExtraAddresses::Parsed NDIExtraAddresses::parse(std::string_view text) {
  Parsed parsed;
  for (const auto& piece : ndi_extra_addresses::pieces(text))
    ndi_extra_addresses::appendOnce(isIPv4Address(piece) ? parsed.addresses : parsed.rejected,
                                    piece);
  return parsed;
}

std::vector<std::string> NDIExtraAddresses::load(const UserDefaults& from) {
  const auto stored = from.stringListValue(defaultsKey).value_or(std::vector<std::string>{});
  std::string joined;
  for (std::size_t index = 0; index < stored.size(); ++index) {
    if (index > 0) joined += ',';
    joined += stored[index];
  }
  return parse(joined).addresses;
}

std::optional<std::vector<std::string>> NDIExtraAddresses::configurationFileAddresses(
    const std::map<std::string, std::string>& environment, const std::filesystem::path& home) {
  const auto variable = environment.find("NDI_CONFIG_DIR");
  const std::filesystem::path folder =
      variable != environment.end() ? std::filesystem::path(variable->second) : home / ".ndi";
  std::ifstream file(folder / configurationFileName, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(contents.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto ndi = json.find("ndi");
  if (ndi == json.end() || !ndi->is_object()) return std::nullopt;
  const auto networks = ndi->find("networks");
  if (networks == ndi->end() || !networks->is_object()) return std::nullopt;
  const auto ips = networks->find("ips");
  if (ips == networks->end() || !ips->is_string()) return std::nullopt;
  auto addresses = ndi_extra_addresses::pieces(ips->get<std::string>());
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

}  // namespace vorlantic

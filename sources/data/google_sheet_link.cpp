#include "sources/data/google_sheet_link.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/url.hpp>
#include <cctype>
#include <vector>

#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

namespace urls = boost::urls;

std::optional<urls::url_view> parsed(std::string_view text) {
  auto result = urls::parse_uri_reference(urls::string_view(text.data(), text.size()));
  if (!result) return std::nullopt;
  return *result;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isTab(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value)
    if (c < '0' || c > '9') return false;
  return true;
}

// The first item named "gid" of a query text, decoded; none when there is none.
std::optional<std::string> firstGid(urls::params_view params) {
  for (const auto& param : params)
    if (param.key == "gid") return param.has_value ? param.value : std::string();
  return std::nullopt;
}

}  // namespace

bool GoogleSheetLink::isIdentifier(std::string_view text) {
  if (text.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '_') continue;
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
  }
  return true;
}

std::optional<std::string> GoogleSheetLink::tabID(std::string_view link) {
  const auto url = parsed(link);
  if (!url) return std::nullopt;
  if (url->has_fragment()) {
    urls::url fragmentAsQuery;
    fragmentAsQuery.set_encoded_query(url->encoded_fragment());
    if (const auto gid = firstGid(fragmentAsQuery.params()); gid && isTab(*gid)) return gid;
  }
  if (url->has_query())
    if (const auto gid = firstGid(url->params()); gid && isTab(*gid)) return gid;
  return std::nullopt;
}

std::optional<std::string> GoogleSheetLink::csvExportURL(std::string_view link) {
  const auto url = parsed(link);
  if (!url || !url->has_authority()) return std::nullopt;
  if (lowercased(url->encoded_host()) != host) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& segment : url->segments())
    if (!segment.empty()) parts.push_back(segment);
  if (parts.size() < 3 || parts[0] != "spreadsheets" || parts[1] != "d") return std::nullopt;

  urls::url exportURL;
  exportURL.set_scheme("https");
  exportURL.set_encoded_host(urls::string_view(host.data(), host.size()));
  const std::optional<std::string> tab = tabID(link);
  if (parts[2] == "e") {
    if (parts.size() < 4 || !isIdentifier(parts[3])) return std::nullopt;
    exportURL.set_path("/spreadsheets/d/e/" + parts[3] + "/pub");
    exportURL.params().append({"output", "csv"});
    if (tab) {
      exportURL.params().append({"gid", *tab});
      exportURL.params().append({"single", "true"});
    }
  } else {
    if (!isIdentifier(parts[2])) return std::nullopt;
    exportURL.set_path("/spreadsheets/d/" + parts[2] + "/export");
    exportURL.params().append({"format", "csv"});
    if (tab) exportURL.params().append({"gid", *tab});
  }
  return std::string(exportURL.buffer());
}

bool GoogleSheetLink::isGoogleSheet(std::string_view address) {
  return csvExportURL(trimmingWhitespaceAndNewlines(address)).has_value();
}

bool GoogleSheetLink::namesTab(std::string_view address) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(address);
  return csvExportURL(trimmed).has_value() && tabID(trimmed).has_value();
}

std::optional<DataSourceLoader::LoadError> GoogleSheetLink::failure(
    std::int64_t statusCode, std::optional<std::string> mimeType, bool asksForTab) {
  using LoadError = DataSourceLoader::LoadError;
  if (statusCode >= 200 && statusCode <= 299) {
    if (mimeType && lowercased(*mimeType) == "text/html") return LoadError::googleSheetNotShared();
    return std::nullopt;
  }
  switch (statusCode) {
    case 401:
    case 403:
      return LoadError::googleSheetNotShared();
    case 400:
      return asksForTab ? LoadError::googleSheetTabNotFound() : LoadError::httpStatus(400);
    case 404:
      return LoadError::googleSheetNotFound();
    case 429:
      return LoadError::googleSheetRateLimited();
    default:
      return LoadError::httpStatus(statusCode);
  }
}

}  // namespace vorlantic

#include "model/outputs/stream_destination_address.h"

#include <unicode/utf8.h>

#include <boost/url.hpp>
#include <cstdint>
#include <ostream>
#include <vector>

#include "model/outputs/secret_text.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

namespace urls = boost::urls;

// Query items as written, "+" not read as a space, as the platform's URL components
// read them.
const urls::encoding_opts queryOptions(false, false, false);

std::optional<urls::url> parsed(std::string_view text) {
  auto result = urls::parse_uri_reference(urls::string_view(text.data(), text.size()));
  if (!result) return std::nullopt;
  return urls::url(*result);
}

std::string lowercasedASCII(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool beginsSRT(std::string_view text) { return lowercasedASCII(text.substr(0, 6)) == "srt://"; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::optional<std::string> joinedWarning(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return std::nullopt;
  return joined(warnings, " ");
}

std::optional<std::string> pathWarning(const urls::url& url) {
  const std::string path = url.path();
  int pieces = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) ++pieces;
    start = end + 1;
  }
  if (pieces < 2) return std::nullopt;
  return "If the last part of this address is your stream key, move it to the Stream key "
         "field \u2014 anything in the address is saved with the Show.";
}

// The rebuilt address, or the fallback when rebuilding leaves nothing.
std::string rebuilt(const urls::url& url, std::string_view fallback) {
  if (url.buffer().empty()) return std::string(fallback);
  return std::string(url.buffer());
}

StreamAddressInspection inspectSRT(std::string_view address) {
  const std::size_t question = address.find('?');
  const std::string_view base = address.substr(0, question);
  std::vector<std::string> warnings;
  StreamAddressInspection result;

  if (question != std::string_view::npos) {
    std::vector<std::string> notTaken;
    std::string_view query = address.substr(question + 1);
    for (;;) {
      const std::size_t amp = query.find('&');
      const std::string_view item = query.substr(0, amp);
      if (!item.empty()) {
        const std::size_t equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        const std::string value =
            equals == std::string_view::npos
                ? std::string()
                : StreamAddressSanitizer::ffmpegDecoded(item.substr(equals + 1));
        if (name == "streamid" || name == "srt_streamid") {
          if (!value.empty()) result.extractedKey = value;
        } else if (name == "passphrase") {
          if (!value.empty()) result.extractedPassphrase = value;
        } else if (name == "mode") {
          if (lowercasedASCII(value) != "caller")
            warnings.push_back("Vorlantic connects to the server as the SRT caller; " + value +
                               " mode is not supported.");
        } else if (!name.empty()) {
          notTaken.emplace_back(name);
        }
      }
      if (amp == std::string_view::npos) break;
      query = query.substr(amp + 1);
    }
    if (!notTaken.empty())
      warnings.push_back("Not taken from the address: " + joined(notTaken, ", ") +
                         ". Set latency below; the rest Vorlantic chooses itself.");
  }

  auto url = parsed(base);
  if (!url || !url->has_authority() || url->encoded_host().empty()) {
    warnings.emplace_back("This is not an SRT address Vorlantic can use: srt://server:port.");
    result.address = std::string(base);
  } else {
    const bool hadUserInformation = url->has_userinfo();
    url->remove_userinfo();
    if (!url->has_port() || url->port().empty())
      warnings.emplace_back("An SRT address needs a port, such as srt://srt.example.com:9000.");
    const std::string path = url->path();
    if (!path.empty() && path != "/")
      warnings.emplace_back("An SRT address is only a server and a port; remove the path.");
    result.address = hadUserInformation ? rebuilt(*url, base) : std::string(base);
  }
  result.warning = joinedWarning(warnings);
  return result;
}

}  // namespace

const std::set<std::string, std::less<>>& StreamAddressSanitizer::credentialQueryNames() {
  static const std::set<std::string, std::less<>> names = {
      "key", "streamkey", "stream_key", "token", "auth", "password", "pass", "secret", "signature"};
  return names;
}

StreamAddressInspection StreamAddressSanitizer::inspect(std::string_view address) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(address);
  if (beginsSRT(trimmed)) return inspectSRT(trimmed);

  StreamAddressInspection result{std::string(trimmed), std::nullopt, std::nullopt, std::nullopt};
  auto url = parsed(trimmed);
  if (!url) return result;

  std::optional<std::string> key;
  if (url->has_password() && !url->password().empty()) {
    key = url->password();
    url->remove_userinfo();
  } else if (url->has_userinfo() && !url->user().empty()) {
    key = url->user();
    // A present but empty password stays.
    if (url->has_password())
      url->set_user("");
    else
      url->remove_userinfo();
  }

  if (url->has_query()) {
    auto params = url->params(queryOptions);
    bool removedAny = false;
    for (auto it = params.begin(); it != params.end();) {
      const urls::param item = *it;
      if (item.has_value && !item.value.empty() &&
          credentialQueryNames().contains(lowercasedASCII(item.key))) {
        if (!key) key = item.value;
        it = params.erase(it);
        removedAny = true;
      } else {
        ++it;
      }
    }
    if (removedAny && params.empty()) url->remove_query();
  }

  if (key) {
    result.address = rebuilt(*url, trimmed);
    result.extractedKey = std::move(key);
  }
  result.warning = pathWarning(*url);
  return result;
}

std::string StreamAddressSanitizer::redactedForStorage(std::string_view address) {
  auto url = parsed(address);
  if (!url || !url->has_userinfo()) return std::string(address);
  url->remove_userinfo();
  return rebuilt(*url, address);
}

std::string StreamAddressSanitizer::ffmpegDecoded(std::string_view value) {
  const auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
               hexValue(value[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }

  std::string text;
  text.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 scalar = 0;
    U8_NEXT(data, i, length, scalar);
    if (scalar < 0)
      text += "\xEF\xBF\xBD";
    else
      text.append(bytes, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const StreamAddressInspection& inspection) {
  return out << "{address " << addressForDiagnostics(inspection.address) << ", key "
             << (inspection.extractedKey ? "found" : "none") << ", passphrase "
             << (inspection.extractedPassphrase ? "found" : "none") << ", warning "
             << (inspection.warning ? "\"" + *inspection.warning + "\"" : std::string("none"))
             << "}";
}

}  // namespace vorlantic

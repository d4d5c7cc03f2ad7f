#include "model/outputs/secret_text.h"

namespace vorlantic {

std::string addressForDiagnostics(std::string_view address) {
  const std::size_t separator = address.find("://");
  const std::string_view scheme =
      separator == std::string_view::npos ? std::string_view() : address.substr(0, separator + 3);
  std::string_view rest =
      separator == std::string_view::npos ? address : address.substr(separator + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest = rest.substr(at + 1);
  std::string text(scheme);
  text += rest;
  if (text.size() < address.size()) text += "\u2026";
  return "\"" + text + "\"";
}

}  // namespace vorlantic

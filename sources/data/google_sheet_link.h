#pragma once

// Google Sheets links as a browser shows them: recognised, turned into the address of the
// sheet's CSV export, and the service's answers turned into operator-readable failures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sources/data/data_source_loader.h"

namespace vorlantic {

struct GoogleSheetLink {
  GoogleSheetLink() = delete;

  static constexpr std::string_view host = "docs.google.com";

  // None when the link (a URL's text) is not a usable sheet link.
  static std::optional<std::string> csvExportURL(std::string_view link);
  // The "gid" of the fragment, else of the query; only the first of each place counts.
  static std::optional<std::string> tabID(std::string_view link);
  // Non-empty, of letters, marks and digits of any script, "-" and "_".
  static bool isIdentifier(std::string_view text);
  // The address text, trimmed of white space and line breaks, names a sheet (a tab).
  static bool isGoogleSheet(std::string_view address);
  static bool namesTab(std::string_view address);
  static std::optional<DataSourceLoader::LoadError> failure(std::int64_t statusCode,
                                                            std::optional<std::string> mimeType,
                                                            bool asksForTab);
};

}  // namespace vorlantic

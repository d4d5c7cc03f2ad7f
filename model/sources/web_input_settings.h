#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// A web page input: the address as the operator typed it, and how the page is rendered.
struct WebInputSettings {
  // Ranges that validation enforces and repair brings values back into.
  static constexpr std::int64_t minimumViewportSize = 16;
  static constexpr std::int64_t maximumViewportSize = 7680;
  static constexpr std::int64_t minimumFrameRate = 1;
  static constexpr std::int64_t maximumFrameRate = 60;

  std::string urlString;
  std::int64_t viewportWidth = 1920;  // points
  std::int64_t viewportHeight = 1080;
  std::int64_t frameRate = 30;  // pictures per second
  bool hasTransparentBackground = false;

  bool operator==(const WebInputSettings&) const = default;

  // The address the page loads from: `urlString` trimmed of white space and line breaks,
  // when that is a URL (RFC 3986) with a scheme; web addresses and file URLs alike.
  std::optional<std::string> url() const;
};

VORLANTIC_CODABLE(WebInputSettings);

}  // namespace vorlantic

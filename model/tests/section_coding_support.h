#pragma once

// Codec helpers for the tests of the show's multiview, data-source and control-mapping
// sections. Values pass through JSON text, as they do in a show file.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::sections {

using Json = nlohmann::json;

template <class T>
T decoded(const Json& json) {
  const std::string text = json.dump();
  return decodeJson<T>(std::string_view(text));
}

template <class T>
Json encoded(const T& value) {
  return Json::parse(encodeJson(value));
}

template <class T>
T reread(const T& value) {
  return decoded<T>(encoded(value));
}

// The error decoding `json` as T fails with; absent when it decodes.
template <class T>
std::optional<DecodingError> decodingFailure(const Json& json) {
  try {
    decoded<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace vorlantic::sections

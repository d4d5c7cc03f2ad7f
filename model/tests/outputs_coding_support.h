#pragma once

// Helpers for the codec tests of the output records: values go through JSON text, as a
// show file does.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::outputs_testing {

using Json = nlohmann::json;

template <class T>
T decoded(const Json& json) {
  const std::string text = json.dump();
  return decodeJson<T>(std::string_view(text));
}

// The error decoding `json` fails with; absent when it decodes.
template <class T>
std::optional<DecodingError> decodingFailure(const Json& json) {
  try {
    decoded<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

template <class T>
Json encoded(const T& value) {
  return Json::parse(encodeJson(value));
}

template <class T>
T reread(const T& value) {
  const std::string text = encodeJson(value);
  return decodeJson<T>(std::string_view(text));
}

}  // namespace vorlantic::outputs_testing

#pragma once

// Helpers for the codec tests of the automation and switcher records.

#include <nlohmann/json.hpp>
#include <optional>

#include "model/coding/coding.h"

namespace vorlantic::automation_testing {

// The written form, parsed back so that it compares with an expected object.
template <class T>
nlohmann::json encoded(const T& value) {
  return nlohmann::json::parse(encodeJson(value));
}

// The error decoding `json` as T fails with; absent when it decodes.
template <class T>
std::optional<DecodingError> decodingFailure(const nlohmann::json& json) {
  try {
    decodeJsonValue<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace vorlantic::automation_testing

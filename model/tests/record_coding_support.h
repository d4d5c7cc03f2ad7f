#pragma once

// Helpers for the codec tests of the show model's records.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::records {

template <class T>
nlohmann::json encoded(const T& value) {
  return nlohmann::json::parse(encodeJson(value));
}

template <class T>
T reread(const T& value) {
  const std::string text = encodeJson(value);
  return decodeJson<T>(std::string_view(text));
}

// The error decoding `json` as T fails with; absent when it decodes.
template <class T>
std::optional<DecodingError> decodingFailure(const nlohmann::json& json) {
  try {
    decodeJson<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace vorlantic::records

#pragma once

// Small helpers for the codec tests of the source settings records.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::testing {

// The error that decoding `json` as T fails with; a test failure when it decodes.
// Decodes JSON text (with nlohmann/json.hpp included, a bare literal would also
// convert to a JSON value).
template <class T>
T decoded(std::string_view json) {
  return decodeJson<T>(json);
}

template <class T>
DecodingError decodingFailure(std::string_view json) {
  try {
    decodeJson<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded without an error: " << json;
  return DecodingError(DecodingError::Kind::dataCorrupted, {}, "");
}

// The encoded form of a value, parsed back for comparison with an expected object.
template <class T>
nlohmann::json encoded(const T& value) {
  return nlohmann::json::parse(encodeJson(value));
}

template <class T>
T roundTripped(const T& value) {
  const std::string text = encodeJson(value);
  return decodeJson<T>(std::string_view(text));
}

}  // namespace vorlantic::testing

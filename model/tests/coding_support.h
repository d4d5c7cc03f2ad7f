#pragma once

// What the codec tests of the show model's records share. JSON values are decoded through
// their text, as a show file is read.

#include <gtest/gtest.h>

#include <concepts>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::testsupport {

using Json = nlohmann::json;

// The written form, parsed back so that it compares with an expected object.
template <class T>
Json encoded(const T& value) {
  return Json::parse(encodeJson(value));
}

// Written and read back, as a saved show is.
template <class T>
T roundTripped(const T& value) {
  const std::string text = encodeJson(value);
  return decodeJson<T>(std::string_view(text));
}

// Decodes JSON text.
template <class T>
T decoded(std::string_view text) {
  return decodeJson<T>(text);
}

// Decodes a JSON value through its text. Only an exact JSON value picks this form, so
// that a bare literal is always text.
template <class T, class J>
requires std::same_as<J, Json> T decoded(const J& json) {
  const std::string text = json.dump();
  return decodeJson<T>(std::string_view(text));
}

// The error decoding a JSON value as T fails with; absent when it decodes.
template <class T, class J>
requires std::same_as<J, Json> std::optional<DecodingError> decodingFailure(const J& json) {
  try {
    decoded<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

// The error decoding JSON text as T fails with; a test failure when it decodes.
template <class T>
DecodingError decodingError(std::string_view text) {
  try {
    decodeJson<T>(text);
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded without an error: " << text;
  return DecodingError(DecodingError::Kind::dataCorrupted, {}, "");
}

}  // namespace vorlantic::testsupport

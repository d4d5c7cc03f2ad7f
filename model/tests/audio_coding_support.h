#pragma once

// Helpers for the codec tests of the audio records.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/coding/coding.h"

namespace vorlantic::audio_testing {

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

// The written form, parsed back so that it compares with an expected object.
template <class T>
nlohmann::json encoded(const T& value) {
  return nlohmann::json::parse(encodeJson(value));
}

template <class T>
T roundTripped(const T& value) {
  const std::string text = encodeJson(value);
  return decodeJson<T>(std::string_view(text));
}

}  // namespace vorlantic::audio_testing

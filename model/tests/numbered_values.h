#pragma once

// Ids and inputs told apart by a small number, so that an expected text can name them.

#include <cstdint>
#include <string>
#include <utility>

#include "model/input/show_input.h"
#include "platform/uuid.h"

namespace vorlantic::testsupport {

// A version 4 id whose last two bytes are the number.
inline Uuid id(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

inline ShowInput input(int n, std::string name, InputSourceSettings source = UVCInputSettings{}) {
  ShowInput result;
  result.id = id(n);
  result.name = std::move(name);
  result.source = std::move(source);
  return result;
}

}  // namespace vorlantic::testsupport

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// What a multiview window shows.
struct MultiviewSource {
  struct Program {
    bool operator==(const Program&) const = default;
  };
  struct Preview {
    bool operator==(const Preview&) const = default;
  };
  // The picture of the show input with this id.
  struct Input {
    Uuid id;
    bool operator==(const Input&) const = default;
  };

  std::variant<Program, Preview, Input> value;

  static MultiviewSource program() { return {Program{}}; }
  static MultiviewSource preview() { return {Preview{}}; }
  static MultiviewSource input(const Uuid& id) { return {Input{id}}; }

  // The input's id when the window shows an input.
  std::optional<Uuid> inputID() const;

  bool operator==(const MultiviewSource&) const = default;
};

VORLANTIC_CODABLE(MultiviewSource);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::MultiviewSource> {
  std::size_t operator()(const vorlantic::MultiviewSource& source) const noexcept;
};

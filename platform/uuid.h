#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlantic {

// A 128-bit UUID. Written as upper-case 36-character text; parsed in either case.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;  // the nil UUID
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random version 4 UUID from the secure generator.
  static Uuid random();
  // Standard hyphenated 8-4-4-4-12 form only; anything else is absent.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;
  const Bytes& bytes() const { return bytes_; }
  bool isNil() const;

  auto operator<=>(const Uuid&) const = default;
  bool operator==(const Uuid&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::Uuid> {
  std::size_t operator()(const vorlantic::Uuid& uuid) const noexcept;
};

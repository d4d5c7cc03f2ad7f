#pragma once

// Hashing of the picture settings, over every field in declaration order, so that
// values that compare equal hash equal: 0 and -0 compare equal and hash alike. The
// renderers find cached filters and pictures by these values.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vorlantic::picture {

inline void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline void combine(std::size_t& seed, double value) {
  combine(seed, std::hash<double>{}(value == 0 ? 0.0 : value));
}

inline void combine(std::size_t& seed, bool value) {
  combine(seed, static_cast<std::size_t>(value));
}

inline void combine(std::size_t& seed, const std::string& value) {
  combine(seed, std::hash<std::string>{}(value));
}

// An absent value hashes apart from every present one.
template <class T>
void combine(std::size_t& seed, const std::optional<T>& value) {
  combine(seed, value.has_value());
  if (value) combine(seed, std::hash<T>{}(*value));
}

}  // namespace vorlantic::picture

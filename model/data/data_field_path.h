#pragma once

// The small path language that names a place inside a JSON document: dotted names with
// bracketed indexes, such as rundown.items or groups[0].players.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlantic {

struct DataFieldPath {
  DataFieldPath() = delete;

  struct Component {
    // The key of an object; any text without ".", "[" or "]".
    struct Name {
      std::string text;
      bool operator==(const Name&) const = default;
    };
    // A position in an array, from 0.
    struct Index {
      std::int64_t position = 0;
      bool operator==(const Index&) const = default;
    };

    std::variant<Name, Index> value;

    static Component name(std::string text) { return {Name{std::move(text)}}; }
    static Component index(std::int64_t position) { return {Index{position}}; }

    bool operator==(const Component&) const = default;
  };

  // None when the text is not a path. Spaces and tabs around it do not count; the empty
  // path, which names the whole document, is the empty list.
  static std::optional<std::vector<Component>> parse(std::string_view text);
  // A name that itself holds "." or brackets does not read back as the same list.
  static std::string text(const std::vector<Component>& components);
};

}  // namespace vorlantic

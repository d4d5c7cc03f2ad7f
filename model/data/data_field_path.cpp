#include "model/data/data_field_path.h"

#include <charconv>
#include <system_error>

#include "model/text/text_trimming.h"

namespace vorlantic {

std::optional<std::vector<DataFieldPath::Component>> DataFieldPath::parse(std::string_view text) {
  const std::string_view path = trimmingSpacesAndTabs(text);
  std::vector<Component> components;
  std::size_t at = 0;
  // A name may start the path or follow a dot; an index may start it or follow any
  // component.
  bool expectsName = true;
  while (at < path.size()) {
    if (path[at] == '[') {
      const std::size_t close = path.find(']', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view digits = path.substr(at + 1, close - at - 1);
      if (digits.empty()) return std::nullopt;
      for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
      std::int64_t position = 0;
      const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                 position);
      if (status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      components.push_back(Component::index(position));
      at = close + 1;
      expectsName = false;
      continue;
    }
    if (!expectsName) {
      if (path[at] != '.') return std::nullopt;  // "]" or text straight after a component
      ++at;
      expectsName = true;
      if (at == path.size()) return std::nullopt;  // a dot at the end
      if (path[at] == '[') return std::nullopt;
    }
    const std::size_t end = path.find_first_of(".[]", at);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop == at) return std::nullopt;  // an empty name
    components.push_back(Component::name(std::string(path.substr(at, stop - at))));
    at = stop;
    expectsName = false;
  }
  return components;
}

std::string DataFieldPath::text(const std::vector<Component>& components) {
  std::string result;
  for (const Component& component : components) {
    if (const auto* index = std::get_if<Component::Index>(&component.value)) {
      result += '[' + std::to_string(index->position) + ']';
    } else {
      if (!result.empty()) result += '.';
      result += std::get<Component::Name>(component.value).text;
    }
  }
  return result;
}

}  // namespace vorlantic

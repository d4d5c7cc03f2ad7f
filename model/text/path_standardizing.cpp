#include "model/text/path_standardizing.h"

#include "model/text/unicode_text.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {}  // namespace

std::string standardizedPath(std::string_view path) {
  const bool isAbsolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  // Leading ".." of a relative path that nothing before it can cancel.
  std::size_t unresolvedParents = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!kept.empty())
        kept.pop_back();
      else if (!isAbsolute)
        ++unresolvedParents;
      continue;
    }
    kept.push_back(component);
  }

  std::string result;
  if (isAbsolute) result = "/";
  for (std::size_t i = 0; i < unresolvedParents; ++i) {
    if (!result.empty() && result.back() != '/') result += '/';
    result += "..";
  }
  for (const std::string_view component : kept) {
    if (!result.empty() && result.back() != '/') result += '/';
    result += component;
  }
  if (result.empty()) result = ".";
  return result;
}

std::string standardizedFilePath(std::string_view storedPath) {
  return standardizedPath(trimmingWhitespaceAndNewlines(storedPath));
}

std::string pathIdentityKey(std::string_view standardized) {
  return canonicalEquivalenceKey(standardized);
}

bool isSamePath(std::string_view a, std::string_view b) {
  return a == b || pathIdentityKey(a) == pathIdentityKey(b);
}

}  // namespace vorlantic

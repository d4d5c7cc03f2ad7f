#pragma once

#include <concepts>
#include <string>

#include "platform/uuid.h"

namespace vorlantic {

// An entry of a file list (media items, image items): an identity that follows it
// through reordering, and the path of its file.
template <class T>
concept PlaylistFileItem = requires(const T& item) {
  { item.id } -> std::convertible_to<Uuid>;
  { item.filePath } -> std::convertible_to<std::string>;
};

}  // namespace vorlantic

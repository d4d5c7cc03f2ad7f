#include "sources/ndi/ndi_sender_names.h"

namespace vorlantic {

const NDISenderNames& NDISenderNames::live() {
  static const NDISenderNames names{
      []() -> std::optional<std::set<std::string>> { return std::nullopt; }};
  return names;
}

}  // namespace vorlantic

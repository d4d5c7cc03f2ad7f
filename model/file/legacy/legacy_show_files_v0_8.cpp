#include "model/file/legacy/legacy_show_files.h"

namespace vorlantic {

Show readLegacyShowFileV0To8(std::int64_t schemaVersion, const Decoder& file) {
  (void)file;
  throw Error("Reading show files of schema " + std::to_string(schemaVersion) + " is not built yet.");
}

}  // namespace vorlantic

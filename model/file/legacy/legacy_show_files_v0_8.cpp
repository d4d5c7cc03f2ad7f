#include <string>

#include "model/file/legacy/legacy_show_file_v0_4.h"
#include "model/file/legacy/legacy_show_file_v5_8.h"
#include "model/file/legacy/legacy_show_files.h"
#include "model/show/show.h"

namespace vorlantic {

Show readLegacyShowFileV0To8(std::int64_t schemaVersion, const Decoder& file) {
  switch (schemaVersion) {
    case 0:
      return file.decode<LegacyShowFileV0>().migrated();
    case 1:
      return file.decode<LegacyShowFileV1>().migrated();
    case 2:
      return file.decode<LegacyShowFileV2>().migrated();
    case 3:
      return file.decode<LegacyShowFileV3>().migrated();
    case 4:
      return file.decode<LegacyShowFileV4>().migrated();
    case 5:
      return file.decode<LegacyShowFileV5>().migrated();
    case 6:
      return file.decode<LegacyShowFileV6>().migrated();
    case 7:
      return file.decode<LegacyShowFileV7>().migrated();
    case 8:
      return file.decode<LegacyShowFileV8>().migrated();
    default:
      break;
  }
  // Only the codec calls this, after choosing the layout by the version.
  throw Error("Show files of schema " + std::to_string(schemaVersion) +
              " are not read as one of schemas 0 to 8.");
}

}  // namespace vorlantic

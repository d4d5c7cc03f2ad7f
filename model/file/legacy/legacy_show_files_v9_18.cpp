#include <string>

#include "model/file/legacy/legacy_show_file_v14_18.h"
#include "model/file/legacy/legacy_show_file_v9_13.h"
#include "model/file/legacy/legacy_show_files.h"
#include "model/show/show.h"

namespace vorlantic {

Show readLegacyShowFileV9To18(std::int64_t schemaVersion, const Decoder& file) {
  switch (schemaVersion) {
    case 9:
      return file.decode<LegacyShowFileV9>().migrated();
    case 10:
      return file.decode<LegacyShowFileV10>().migrated();
    case 11:
      return file.decode<LegacyShowFileV11>().migrated();
    case 12:
      return file.decode<LegacyShowFileV12>().migrated();
    case 13:
      return file.decode<LegacyShowFileV13>().migrated();
    case 14:
      return file.decode<LegacyShowFileV14>().migrated();
    case 15:
      return file.decode<LegacyShowFileV15>().show;
    case 16:
      return file.decode<LegacyShowFileV16>().show;
    case 17:
      return withSchema17AuxBusReturnsReset(file.decode<LegacyShowFileV17>().show);
    case 18:
      return file.decode<LegacyShowFileV18>().show;
    default:
      // The codec only sends these versions here; anything else is its fault, not the file's.
      throw Error("This reader does not read show files of schema " +
                  std::to_string(schemaVersion) + ".");
  }
}

}  // namespace vorlantic

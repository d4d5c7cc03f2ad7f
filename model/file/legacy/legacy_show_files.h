#pragma once

// The layouts of show files before the current envelope (schemas 0 to 18). Each file
// record turns into a current Show in one step.

#include <cstdint>

#include "model/coding/coding.h"

namespace vorlantic {

struct Show;

// Schemas 0 to 8: the record of the schema read from the file's top level, migrated.
Show readLegacyShowFileV0To8(std::int64_t schemaVersion, const Decoder& file);

// Schemas 9 to 18: schemas 9 to 14 migrated, 15 to 18 read as the current show (17
// without its aux bus returns into Master).
Show readLegacyShowFileV9To18(std::int64_t schemaVersion, const Decoder& file);

}  // namespace vorlantic

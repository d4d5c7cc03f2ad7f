#pragma once

// The one place where the bytes of a show file become a Show and back. Reading accepts
// every schema from 0 to 116 and always ends with a valid show; writing always writes
// schema 116.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/file/show_open_repair.h"
#include "model/show.h"
#include "platform/error.h"

namespace vorlantic {

class ShowFileError : public Error {
 public:
  enum class Kind { unsupportedSchemaVersion, invalidFile };

  static ShowFileError unsupportedSchemaVersion(std::int64_t version);
  static ShowFileError invalidFile();

  Kind kind() const { return kind_; }
  // The stored version of unsupportedSchemaVersion.
  std::int64_t version() const { return version_; }

 private:
  ShowFileError(Kind kind, std::int64_t version, std::string description);
  Kind kind_;
  std::int64_t version_;
};

namespace ShowFileCodec {

inline constexpr std::int64_t currentSchemaVersion = 116;

// The file's bytes, relative to the folder that holds the file (none: paths as stored).
// `factoryOverlays` is the folder of the built-in overlay packages; by default the
// installed data folder's "FactoryOverlays".
ShowOpenRepair::Result decodeRepairing(
    std::string_view bytes, const std::optional<std::filesystem::path>& relativeTo,
    const std::optional<std::filesystem::path>& factoryOverlays = std::nullopt);

// The bytes of the file for a folder (none: every path stays absolute). Throws the
// ShowValidationError of an invalid show before any bytes are made.
std::string encode(const Show& show, const std::optional<std::filesystem::path>& relativeTo);

// The show of a file read as stored: legacy layouts migrated, no paths resolved and no
// repair. What `vorlantic show check` reports on.
Show decodeStored(std::string_view bytes, std::int64_t* schemaVersion = nullptr);

// The installed data folder's "FactoryOverlays".
std::filesystem::path defaultFactoryOverlaysFolder();

// ---- The fixes of older schemas ----

std::string strippingRemovedBusC(std::string_view bytes);
std::string liftingOverlayPlacement(std::string_view bytes);
Show resolvingFactoryOverlays(const Show& show,
                              const std::optional<std::filesystem::path>& factoryOverlays);
Show movingTheRecordingToItsOwnSection(const Show& show);

}  // namespace ShowFileCodec

// The show that a legacy file of schema 0 to 18 stands for (the record of its schema,
// migrated), read from the file's top-level JSON value after the raw fixes.
Show readLegacyShowFile(std::int64_t schemaVersion, const nlohmann::json& file);

}  // namespace vorlantic

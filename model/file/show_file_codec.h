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
#include "model/show/show.h"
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

// The largest show file that is read: a show of 10,000 inputs takes about 12 MB, so
// this is far beyond any real show, and it bounds what a hostile file can cost.
inline constexpr std::size_t maximumFileSize = 250'000'000;

// The "schemaVersion" of a file of any era: the reader's error when the bytes are not
// JSON, lack it or hold anything but a whole number there.
std::int64_t probeSchemaVersion(std::string_view bytes);

// The file's bytes, relative to the folder that holds the file (none: paths as stored).
// `factoryOverlays` is the folder of the built-in overlay packages; by default the
// installed data folder's "FactoryOverlays".
ShowOpenRepair::Result decodeRepairing(
    std::string_view bytes, const std::optional<std::filesystem::path>& relativeTo,
    const std::optional<std::filesystem::path>& factoryOverlays = std::nullopt);

// What decodeRepairing makes of the show that decodeStored read, so that a command
// that needs both parses the file once.
ShowOpenRepair::Result repairingStored(
    const Show& stored, const std::optional<std::filesystem::path>& relativeTo,
    const std::optional<std::filesystem::path>& factoryOverlays = std::nullopt);

// The bytes of the file for a folder (none: every path stays absolute). Throws the
// ShowValidationError of an invalid show before any bytes are made.
std::string encode(const Show& show, const std::optional<std::filesystem::path>& relativeTo);

// The show of a file read as stored: legacy layouts migrated and the fixes of older
// schemas applied, but no paths resolved, no built-in overlays looked up and no repair.
// What `vorlantic show check` reports on.
Show decodeStored(std::string_view bytes, std::int64_t* schemaVersion = nullptr);

// The installed data folder's "FactoryOverlays".
std::filesystem::path defaultFactoryOverlaysFolder();

// ---- The fixes of older schemas ----

// Files up to schema 16: every object for the removed bus C ("mix": "busC") and every
// member "busC" dropped, at any depth. Throws ShowFileError::invalidFile when the top
// level itself is such an object, and the JSON reader's errors (nesting beyond
// maximumJsonNesting included).
std::string strippingRemovedBusC(std::string_view bytes);
// Files up to schema 31: an overlay input's "priority" and "isOnAir" moved from its
// source settings into its own "overlayPlacement". A file of another shape comes back
// unchanged.
std::string liftingOverlayPlacement(std::string_view bytes);
// Every built-in overlay's package path derived again from the folder of built-in
// packages: its id must name one plain folder in it, else the path is empty (not
// found), as it is without a folder.
Show resolvingFactoryOverlays(const Show& show,
                              const std::optional<std::filesystem::path>& factoryOverlays);
// Files up to schema 77: a statistics card that shows the disk gains the recording.
Show movingTheRecordingToItsOwnSection(const Show& show);

}  // namespace ShowFileCodec

// The show that a legacy file of schema 0 to 18 stands for (the record of its schema,
// migrated), read from the file's top-level JSON value after the raw fixes.
Show readLegacyShowFile(std::int64_t schemaVersion, const nlohmann::json& file);

}  // namespace vorlantic

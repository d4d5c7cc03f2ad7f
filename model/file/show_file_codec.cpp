#include "model/file/show_file_codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <variant>

#include "model/coding/coding.h"
#include "model/coding/json_document.h"
#include "model/coding/json_nesting.h"
#include "model/file/legacy/legacy_show_files.h"
#include "model/file/show_path_rewriter.h"
#include "model/show/show.h"
#include "platform/app_folders.h"
#include "platform/file_system.h"

namespace vorlantic {

namespace fs = std::filesystem;
using Json = nlohmann::json;

ShowFileError::ShowFileError(Kind kind, std::int64_t version, std::string description)
    : Error(std::move(description)), kind_(kind), version_(version) {}

ShowFileError ShowFileError::unsupportedSchemaVersion(std::int64_t version) {
  return ShowFileError(Kind::unsupportedSchemaVersion, version,
                       fmt::format("This Show uses unsupported schema version {}.", version));
}

ShowFileError ShowFileError::invalidFile() {
  return ShowFileError(Kind::invalidFile, 0, "This Show file is not valid JSON.");
}

namespace {

// The schema versions whose files still carry what later versions changed.
constexpr std::int64_t kLastSchemaWithBusC = 16;
constexpr std::int64_t kLastSchemaWithPlacementInSettings = 31;
constexpr std::int64_t kLastLegacySchema = 18;
constexpr std::int64_t kLastSchemaWithRecordingInDisk = 77;

void guardNesting(int depth) {
  if (depth > maximumJsonNesting) throw jsonNestedTooDeep();
}

bool isBusCEntry(const Json& object) {
  const auto mix = object.find("mix");
  return mix != object.end() && mix->is_string() && mix->get_ref<const std::string&>() == "busC";
}

// Strips the value in place; true when the value itself is to be removed from whatever
// holds it.
bool stripBusC(Json& value, int depth) {
  if (value.is_array()) {
    guardNesting(depth);
    Json::array_t& elements = value.get_ref<Json::array_t&>();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (stripBusC(elements[i], depth + 1)) continue;
      if (kept != i) elements[kept] = std::move(elements[i]);
      ++kept;
    }
    elements.resize(kept);
    return false;
  }
  if (value.is_object()) {
    guardNesting(depth);
    if (isBusCEntry(value)) return true;
    value.erase("busC");
    for (auto member = value.begin(); member != value.end();) {
      if (stripBusC(*member, depth + 1))
        member = value.erase(member);
      else
        ++member;
    }
  }
  return false;
}

void stripBusCFromFile(Json& file) {
  if (stripBusC(file, 0)) throw ShowFileError::invalidFile();
}

void liftPlacement(Json& input) {
  const auto source = input.find("source");
  if (source == input.end() || !source->is_object()) return;
  const auto kind = source->find("kind");
  if (kind == source->end() || !kind->is_string() ||
      kind->get_ref<const std::string&>() != "overlay")
    return;
  const auto settings = source->find("settings");
  if (settings == source->end() || !settings->is_object()) return;

  Json placement = Json::object();
  if (const auto priority = settings->find("priority"); priority != settings->end()) {
    placement["priority"] = std::move(*priority);
    settings->erase(priority);
  }
  bool isOnAir = false;
  if (const auto onAir = settings->find("isOnAir"); onAir != settings->end()) {
    if (onAir->is_boolean()) isOnAir = onAir->get<bool>();
    settings->erase(onAir);
  }
  placement["isOnAir"] = isOnAir;
  input["overlayPlacement"] = std::move(placement);
}

// False when the file is not of the expected shape and was left alone.
bool liftPlacementInFile(Json& file) {
  if (!file.is_object()) return false;
  const auto show = file.find("show");
  if (show == file.end() || !show->is_object()) return false;
  const auto inputs = show->find("inputs");
  if (inputs == show->end() || !inputs->is_array()) return false;
  if (!std::all_of(inputs->begin(), inputs->end(), [](const Json& e) { return e.is_object(); }))
    return false;
  for (Json& input : *inputs) liftPlacement(input);
  return true;
}

std::int64_t probedSchemaVersion(const Json& file) {
  return Decoder(file).keyed().at("schemaVersion").int64Value();
}

struct MigratedFile {
  std::int64_t schemaVersion;
  Show show;
};

// The reading steps up to a show of the current model: probe, raw fixes and the
// record of the file's schema.
MigratedFile readMigrated(std::string_view bytes) {
  JsonDocument document(parseJson(bytes));
  Json& file = document.value();
  const std::int64_t version = probedSchemaVersion(file);
  if (version <= kLastSchemaWithBusC) stripBusCFromFile(file);
  if (version <= kLastSchemaWithPlacementInSettings) liftPlacementInFile(file);
  if (version >= 0 && version <= kLastLegacySchema)
    return {version, readLegacyShowFile(version, file)};
  if (version > kLastLegacySchema && version <= ShowFileCodec::currentSchemaVersion)
    return {version, Decoder(file).keyed().require<Show>("show")};
  throw ShowFileError::unsupportedSchemaVersion(version);
}

// The model fixes that every reading applies after the built-in overlays are found.
Show withLaterFixes(Show show, std::int64_t schemaVersion) {
  if (schemaVersion <= kLastSchemaWithRecordingInDisk)
    show = ShowFileCodec::movingTheRecordingToItsOwnSection(show);
  return show.foldingLegacyGlobalDelay();
}

// One plain folder name: anything that could climb out of the built-in folder or name
// another folder inside it is no built-in overlay.
bool isPlainFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isDirectory(const fs::path& path) {
  bool isDirectory = false;
  return FileSystem::standard().fileExists(path, isDirectory) && isDirectory;
}

}  // namespace

Show readLegacyShowFile(std::int64_t schemaVersion, const Json& file) {
  const Decoder decoder(file);
  if (schemaVersion >= 0 && schemaVersion <= 8)
    return readLegacyShowFileV0To8(schemaVersion, decoder);
  if (schemaVersion >= 9 && schemaVersion <= kLastLegacySchema)
    return readLegacyShowFileV9To18(schemaVersion, decoder);
  throw ShowFileError::unsupportedSchemaVersion(schemaVersion);
}

namespace ShowFileCodec {

std::int64_t probeSchemaVersion(std::string_view bytes) {
  const JsonDocument file(parseJson(bytes));
  return probedSchemaVersion(file.value());
}

ShowOpenRepair::Result decodeRepairing(std::string_view bytes,
                                       const std::optional<fs::path>& relativeTo,
                                       const std::optional<fs::path>& factoryOverlays) {
  return repairingStored(decodeStored(bytes), relativeTo, factoryOverlays);
}

ShowOpenRepair::Result repairingStored(const Show& stored,
                                       const std::optional<fs::path>& relativeTo,
                                       const std::optional<fs::path>& factoryOverlays) {
  // The fixes of older schemas touch neither paths nor overlay packages, so they may
  // come before these.
  Show show = relativeTo ? ShowPathRewriter::resolving(stored, *relativeTo) : stored;
  show = resolvingFactoryOverlays(
      show, factoryOverlays ? factoryOverlays : std::optional(defaultFactoryOverlaysFolder()));
  return ShowOpenRepair::repair(show);
}

Show decodeStored(std::string_view bytes, std::int64_t* schemaVersion) {
  MigratedFile file = readMigrated(bytes);
  if (schemaVersion != nullptr) *schemaVersion = file.schemaVersion;
  return withLaterFixes(std::move(file.show), file.schemaVersion);
}

std::string encode(const Show& show, const std::optional<fs::path>& relativeTo) {
  show.validate();
  std::optional<Show> relativised;
  if (relativeTo) relativised = ShowPathRewriter::relativising(show, *relativeTo);
  const Show& stored = relativised ? *relativised : show;
  return encodeDocument(
      [&stored](Encoder& e) {
        auto envelope = e.keyed();
        envelope.put<std::int64_t>("schemaVersion", currentSchemaVersion);
        envelope.put("show", stored);
      },
      JsonLayout::pretty);
}

fs::path defaultFactoryOverlaysFolder() {
  return AppFolders::installedDataDirectory() / "FactoryOverlays";
}

std::string strippingRemovedBusC(std::string_view bytes) {
  JsonDocument file(parseJson(bytes));
  stripBusCFromFile(file.value());
  return writeJson(file.value(), JsonLayout::compact);
}

std::string liftingOverlayPlacement(std::string_view bytes) {
  JsonDocument file(parseJson(bytes));
  if (!liftPlacementInFile(file.value())) return std::string(bytes);
  return writeJson(file.value(), JsonLayout::compact);
}

Show resolvingFactoryOverlays(const Show& show, const std::optional<fs::path>& factoryOverlays) {
  const bool hasFolder =
      factoryOverlays && !factoryOverlays->empty() && isDirectory(*factoryOverlays);
  Show resolved = show;
  for (ShowInput& input : resolved.inputs) {
    const auto* overlay = input.source.as<LocalHTMLOverlaySettings>();
    if (overlay == nullptr || !overlay->factoryOverlayID) continue;
    LocalHTMLOverlaySettings settings = *overlay;
    settings.packageDirectoryPath.clear();
    if (hasFolder && isPlainFolderName(*settings.factoryOverlayID)) {
      const fs::path package = *factoryOverlays / *settings.factoryOverlayID;
      if (isDirectory(package)) settings.packageDirectoryPath = package.string();
    }
    input.source = std::move(settings);
  }
  return resolved;
}

Show movingTheRecordingToItsOwnSection(const Show& show) {
  Show moved = show;
  for (ShowInput& input : moved.inputs) {
    const auto* card = input.source.as<StatisticsInputSettings>();
    if (card == nullptr) continue;
    const std::vector<StatisticsSection>& old = card->sections;
    if (std::find(old.begin(), old.end(), StatisticsSection::disk) == old.end()) continue;
    StatisticsInputSettings settings;
    for (const auto& [section, raw] : EnumStrings<StatisticsSection>::values)
      if (section == StatisticsSection::recording ||
          std::find(old.begin(), old.end(), section) != old.end())
        settings.sections.push_back(section);
    input.source = std::move(settings);
  }
  return moved;
}

}  // namespace ShowFileCodec

}  // namespace vorlantic

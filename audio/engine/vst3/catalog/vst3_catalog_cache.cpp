#include "audio/engine/vst3/catalog/vst3_catalog_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <tuple>

#include "audio/engine/vst3/host/vst3_module.h"
#include "platform/app_folders.h"
#include "platform/file_io.h"

namespace vorlantic {

namespace {

constexpr const char* role = "VST3CatalogCache";

std::optional<struct stat> attributes(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status;
}

double seconds(const struct timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

VST3CatalogPlugin decodePlugin(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  VST3CatalogPlugin plugin;
  plugin.id.moduleIdentifier = c.require<std::string>("moduleIdentifier");
  plugin.id.classIdentifier = c.require<std::string>("classIdentifier");
  plugin.modulePath = c.require<std::string>("modulePath");
  plugin.name = c.require<std::string>("name");
  plugin.vendor = c.require<std::string>("vendor");
  plugin.version = c.require<std::string>("version");
  return plugin;
}

VST3CatalogState decodeEnvelope(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  const std::int64_t version = c.require<std::int64_t>("schemaVersion");
  if (version != 1 && version != 2) throw VST3CatalogCacheError::unsupportedSchemaVersion(version);
  VST3CatalogState state;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  const ArrayDecoder plugins = c.at("plugins").array();
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    VST3CatalogPlugin plugin = decodePlugin(plugins[i]);
    // Blanks are no empty text: only a truly empty field is refused.
    if (plugin.id.moduleIdentifier.empty() || plugin.id.classIdentifier.empty() ||
        plugin.modulePath.empty() || plugin.name.empty())
      throw VST3CatalogCacheError::invalidPluginRecord();
    if (!seen.emplace(plugin.id.moduleIdentifier, plugin.id.classIdentifier, plugin.modulePath)
             .second)
      throw VST3CatalogCacheError::duplicatePluginRecord();
    state.snapshot.plugins.push_back(std::move(plugin));
  }
  state.fingerprints = c.read<std::map<std::string, VST3ModuleFingerprint>>("modules", {});
  state.leftOut = c.read<std::map<std::string, VST3LeftOutModule>>("leftOut", {});
  return state;
}

// Every "/" of the text lies inside a string, where the cache writes it escaped.
std::string escapingSlashes(const std::string& json) {
  std::string escaped;
  escaped.reserve(json.size() + json.size() / 16);
  for (char c : json) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void makePrivateFolder(const std::filesystem::path& folder) {
  createFolderIfNeeded(folder, role);
  if (::chmod(folder.c_str(), 0700) != 0)
    throw SystemError::fromErrno(role, errno, "Making the VST3 catalog folder private");
}

}  // namespace

std::optional<VST3ModuleFingerprint> VST3ModuleFingerprint::of(const std::string& modulePath) {
  std::error_code status;
  if (!std::filesystem::is_directory(modulePath, status)) return std::nullopt;
  const auto executable = attributes(vst3::bundleExecutable(modulePath));
  if (!executable) return std::nullopt;
  // Linux bundles rarely carry an Info.plist; without either file the executable alone
  // tells a change.
  const std::filesystem::path contents = std::filesystem::path(modulePath) / "Contents";
  auto info = attributes(contents / "Info.plist");
  if (!info) info = attributes(contents / "moduleinfo.json");
  VST3ModuleFingerprint fingerprint;
  fingerprint.infoModified = info ? seconds(info->st_mtim) : 0;
  fingerprint.executableModified = seconds(executable->st_mtim);
  fingerprint.executableSize = static_cast<std::int64_t>(executable->st_size);
  return fingerprint;
}

const VST3CatalogState& VST3CatalogState::empty() {
  static const VST3CatalogState value{};
  return value;
}

VST3CatalogCacheError::VST3CatalogCacheError(Kind kind, std::int64_t version, std::string text)
    : Error(std::move(text)), kind_(kind), version_(version) {}

VST3CatalogCacheError VST3CatalogCacheError::unsupportedSchemaVersion(std::int64_t version) {
  return {
      Kind::unsupportedSchemaVersion, version,
      "The cached VST3 catalog uses unsupported schema version " + std::to_string(version) + "."};
}
VST3CatalogCacheError VST3CatalogCacheError::invalidPluginRecord() {
  return {Kind::invalidPluginRecord, 0,
          "The cached VST3 catalog contains an invalid plug-in record."};
}
VST3CatalogCacheError VST3CatalogCacheError::duplicatePluginRecord() {
  return {Kind::duplicatePluginRecord, 0,
          "The cached VST3 catalog contains a duplicate plug-in record."};
}

VST3CatalogCacheStore VST3CatalogCacheStore::live() {
  return {AppFolders::data() / "VST3" / "catalog-v2.json"};
}

std::optional<VST3CatalogState> VST3CatalogCacheStore::loadState() const {
  std::optional<std::string> bytes = readWholeFile(fileURL, role, "the VST3 catalog cache");
  if (!bytes)
    bytes =
        readWholeFile(fileURL.parent_path() / "catalog-v1.json", role, "the VST3 catalog cache");
  if (!bytes) return std::nullopt;
  std::optional<VST3CatalogState> state;
  decodeDocument(*bytes, [&](const Decoder& d) { state = decodeEnvelope(d); });
  return state;
}

void VST3CatalogCacheStore::save(const VST3CatalogState& state) const {
  makePrivateFolder(fileURL.parent_path());
  const std::string json = encodeDocument([&](Encoder& e) {
    KeyedEncoder c = e.keyed();
    c.put("schemaVersion", std::int64_t{2});
    std::vector<std::map<std::string, std::string>> plugins;
    plugins.reserve(state.snapshot.plugins.size());
    for (const VST3CatalogPlugin& plugin : state.snapshot.plugins)
      plugins.push_back({{"moduleIdentifier", plugin.id.moduleIdentifier},
                         {"classIdentifier", plugin.id.classIdentifier},
                         {"modulePath", plugin.modulePath},
                         {"name", plugin.name},
                         {"vendor", plugin.vendor},
                         {"version", plugin.version}});
    c.put("plugins", plugins);
    c.put("modules", state.fingerprints);
    c.put("leftOut", state.leftOut);
  });
  writeFileAtomically(fileURL, escapingSlashes(json), role, "the VST3 catalog cache");
  if (::chmod(fileURL.c_str(), 0600) != 0)
    throw SystemError::fromErrno(role, errno, "Making the VST3 catalog cache private");
}

VST3ModuleFingerprint Coding<VST3ModuleFingerprint>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  return {c.require<double>("infoModified"), c.require<double>("executableModified"),
          c.require<std::int64_t>("executableSize")};
}
void Coding<VST3ModuleFingerprint>::encode(Encoder& e, const VST3ModuleFingerprint& v) {
  KeyedEncoder c = e.keyed();
  c.put("infoModified", v.infoModified);
  c.put("executableModified", v.executableModified);
  c.put("executableSize", v.executableSize);
}

VST3LeftOutModule Coding<VST3LeftOutModule>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  return {c.require<VST3LeftOutReason>("reason"), c.optional<VST3ModuleFingerprint>("fingerprint")};
}
void Coding<VST3LeftOutModule>::encode(Encoder& e, const VST3LeftOutModule& v) {
  KeyedEncoder c = e.keyed();
  c.put("reason", v.reason);
  if (v.fingerprint) c.put("fingerprint", *v.fingerprint);
}

}  // namespace vorlantic

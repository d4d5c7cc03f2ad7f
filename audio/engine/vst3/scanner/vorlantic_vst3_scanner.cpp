#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "audio/engine/vst3/host/vst3_module.h"

namespace vorlantic {

namespace vorlantic_vst3_scanner_internal {

std::string canonicalPath(const std::string& path) {
  std::string expanded = path;
  if (!expanded.empty() && expanded[0] == '~') {
    if (const char* home = std::getenv("HOME")) expanded = home + expanded.substr(1);
  }
  std::error_code status;
  const std::filesystem::path standard = std::filesystem::path(expanded).lexically_normal();
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(standard, status);
  std::string text = (status ? standard : resolved).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// A text of valid UTF-8 as it is, anything else as the empty text.
std::string utf8(std::string text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return {};
    i += length;
  }
  return text;
}

// True for a 64-bit ELF object of this machine's architecture.
bool isNativeExecutable(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[20] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  if (header[4] != 2 || header[5] != 1) return false;  // 64-bit, little-endian
  const unsigned machine = header[18] | (header[19] << 8);
#if defined(__x86_64__)
  return machine == 62;
#elif defined(__aarch64__)
  return machine == 183;
#else
  return false;
#endif
}

std::string decodeEntities(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, value] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1))
      text.replace(at, std::strlen(entity), value);
  }
  return text;
}

// The bundle's identifier: CFBundleIdentifier of an XML Contents/Info.plist when there is
// one (empty when it names none), else the bundle folder's name.
std::string bundleIdentifier(const std::filesystem::path& bundle) {
  const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
  std::error_code status;
  if (!std::filesystem::exists(plist, status)) return bundle.filename().string();
  std::ifstream file(plist);
  std::stringstream content;
  content << file.rdbuf();
  static const std::regex key(R"(<key>\s*CFBundleIdentifier\s*</key>\s*<string>([^<]*)</string>)");
  std::smatch match;
  const std::string text = content.str();
  if (!std::regex_search(text, match, key)) return {};
  std::string identifier = decodeEntities(match[1].str());
  const auto first = identifier.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  identifier = identifier.substr(first, identifier.find_last_not_of(" \t\r\n") - first + 1);
  return identifier;
}

std::string hexIdentifier(const unsigned char (&bytes)[16]) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

void scanModule(const std::string& given, std::vector<VorlanticVST3PluginDescriptor>& plugins,
                std::vector<VorlanticVST3ScanIssue>& issues) {
  const std::string path = canonicalPath(given);
  auto issue = [&](std::string message) { issues.push_back({path, std::move(message)}); };
  std::error_code status;
  const std::filesystem::path executable = vst3::bundleExecutable(path);
  if (!std::filesystem::is_directory(path, status) ||
      !std::filesystem::is_regular_file(executable, status))
    return issue("The VST3 bundle or its executable is invalid.");
  if (!isNativeExecutable(executable))
    return issue("The VST3 module does not contain a native x86_64 executable.");
  const std::string identifier = bundleIdentifier(path);
  if (identifier.empty())
    return issue("The VST3 bundle does not declare a stable bundle identifier.");
  std::string error;
  const std::shared_ptr<vst3::VST3Module> module = vst3::VST3Module::load(path, error);
  if (!module)
    return issue(error.empty() ? "The VST3 module factory could not be loaded."
                               : "The VST3 module factory could not be loaded: " + error);
  try {
    for (const vst3::VST3Module::ClassInfo& info : module->classes()) {
      if (info.category != vst3::kVstAudioEffectClass) continue;
      plugins.push_back({identifier, path, hexIdentifier(info.id.bytes), utf8(info.name),
                         utf8(info.vendor), utf8(info.version)});
    }
  } catch (const std::exception& exception) {
    issue(std::string("The VST3 module refused to describe its classes: ") + exception.what());
  } catch (...) {
    issue("The VST3 module refused to describe its classes.");
  }
}

// Bundles below `folder`: a "*.vst3" folder is taken whole and not entered; links are
// followed once per real folder.
void collect(const std::filesystem::path& folder, std::set<std::string>& visited,
             std::set<std::string>& found) {
  std::error_code status;
  const std::filesystem::path real = std::filesystem::canonical(folder, status);
  if (status || !visited.insert(real.string()).second) return;
  for (std::filesystem::directory_iterator it(real, status), end; !status && it != end;
       it.increment(status)) {
    if (!it->is_directory(status)) continue;
    if (it->path().extension() == ".vst3") {
      found.insert(canonicalPath(it->path().string()));
    } else {
      collect(it->path(), visited, found);
    }
  }
}

}  // namespace vorlantic_vst3_scanner_internal

using namespace vorlantic_vst3_scanner_internal;

VST3CatalogSnapshot VorlanticVST3ScanResult::snapshot() const {
  VST3CatalogSnapshot snapshot;
  for (const VorlanticVST3PluginDescriptor& plugin : plugins)
    snapshot.plugins.push_back({{plugin.moduleIdentifier, plugin.classIdentifier},
                                plugin.modulePath,
                                plugin.name,
                                plugin.vendor,
                                plugin.version});
  for (const VorlanticVST3ScanIssue& issue : issues)
    snapshot.issues.push_back({issue.modulePath, issue.message});
  return snapshot;
}

namespace VorlanticVST3Scanner {

std::vector<std::string> modulePaths(const std::vector<std::filesystem::path>& roots) {
  std::set<std::string> visited;
  std::set<std::string> found;
  for (const std::filesystem::path& root : roots) collect(root, visited, found);
  return {found.begin(), found.end()};
}

std::vector<std::string> standardModulePaths() {
  std::vector<std::filesystem::path> roots;
  if (const char* home = std::getenv("HOME"); home && *home)
    roots.push_back(std::filesystem::path(home) / ".vst3");
  roots.push_back("/usr/lib/vst3");
  roots.push_back("/usr/local/lib/vst3");
  return modulePaths(roots);
}

VorlanticVST3ScanResult scanModuleAtPath(const std::string& path) {
  VorlanticVST3ScanResult result;
  scanModule(path, result.plugins, result.issues);
  return result;
}

VorlanticVST3ScanResult scanModules(const std::vector<std::string>& paths,
                                    const Progress& progress) {
  VorlanticVST3ScanResult result;
  const auto total = static_cast<std::int64_t>(paths.size());
  for (std::int64_t i = 0; i < total; ++i) {
    if (progress) progress(paths[static_cast<std::size_t>(i)], i, total);
    scanModule(paths[static_cast<std::size_t>(i)], result.plugins, result.issues);
  }
  if (progress) progress("", total, total);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(status));
  if (U_SUCCESS(status)) collator->setStrength(icu::Collator::SECONDARY);
  std::stable_sort(
      result.plugins.begin(), result.plugins.end(),
      [&](const VorlanticVST3PluginDescriptor& a, const VorlanticVST3PluginDescriptor& b) {
        if (collator) {
          UErrorCode compare = U_ZERO_ERROR;
          const UCollationResult order = collator->compare(
              icu::UnicodeString::fromUTF8(a.name), icu::UnicodeString::fromUTF8(b.name), compare);
          if (U_SUCCESS(compare) && order != UCOL_EQUAL) return order == UCOL_LESS;
        }
        return a.classIdentifier < b.classIdentifier;
      });
  return result;
}

VorlanticVST3ScanResult scanStandardLocations(const Progress& progress) {
  return scanModules(standardModulePaths(), progress);
}

}  // namespace VorlanticVST3Scanner

}  // namespace vorlantic

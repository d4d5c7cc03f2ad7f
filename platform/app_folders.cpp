#include "platform/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

constexpr const char* applicationFolder = "Vorlantic";

std::optional<fs::path> absoluteEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path baseDirectory(const char* variable, const char* fallbackUnderHome) {
  if (auto path = absoluteEnvironment(variable)) return *path;
  return AppFolders::home() / fallbackUnderHome;
}

// The shell-quoted value of user-dirs.dirs: a double-quoted text starting with
// "$HOME/" or "/" (or "$HOME" alone); backslash escapes the next character.
std::optional<fs::path> parseQuotedValue(std::string_view value, const fs::path& home) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  std::string text;
  bool closed = false;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      text.push_back(value[++i]);
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text.push_back(c);
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view homeVariable = "$HOME";
  if (text.rfind(homeVariable, 0) == 0) {
    const std::string rest = text.substr(homeVariable.size());
    if (rest.empty()) return home;
    if (rest.front() != '/') return std::nullopt;
    return home / fs::path(rest).relative_path();
  }
  if (!text.empty() && text.front() == '/') return fs::path(text);
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

fs::path AppFolders::home() {
  const char* value = std::getenv("HOME");
  if (value && value[0] != '\0') return fs::path(value);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return fs::path(found->pw_dir);
  return fs::path("/");
}

fs::path AppFolders::data() {
  return baseDirectory("XDG_DATA_HOME", ".local/share") / applicationFolder;
}

fs::path AppFolders::logs() {
  return baseDirectory("XDG_STATE_HOME", ".local/state") / applicationFolder / "Logs";
}

fs::path AppFolders::config() {
  return baseDirectory("XDG_CONFIG_HOME", ".config") / applicationFolder;
}

std::optional<fs::path> AppFolders::parseUserDirsVideos(std::string_view text,
                                                        const fs::path& home) {
  constexpr std::string_view key = "XDG_VIDEOS_DIR";
  std::optional<fs::path> result;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, key.size()) != key) continue;
    const std::string_view rest = trimmed(line.substr(key.size()));
    if (rest.empty() || rest.front() != '=') continue;
    // As in the shell, a later assignment wins.
    if (auto value = parseQuotedValue(trimmed(rest.substr(1)), home)) result = std::move(value);
  }
  return result;
}

fs::path AppFolders::videos() {
  const fs::path homeFolder = home();
  std::ifstream file(baseDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs",
                     std::ios::binary);
  if (file) {
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (auto videos = parseUserDirsVideos(text, homeFolder)) return *videos;
  }
  return homeFolder / "Videos";
}

fs::path AppFolders::installedDataDirectory(const fs::path& executable) {
  return executable.parent_path().parent_path() / "share" / "vorlantic";
}

fs::path AppFolders::installedDataDirectory() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error && executable.is_absolute()) return installedDataDirectory(executable);
#ifdef VORLANTIC_INSTALL_DATA_DIR
  return fs::path(VORLANTIC_INSTALL_DATA_DIR);
#else
  return fs::path("/usr/local/share/vorlantic");
#endif
}

}  // namespace vorlantic

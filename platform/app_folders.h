#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlantic {

// The application's folders after the XDG base directories, read from the environment
// on every call. Relative or empty XDG values are ignored, as the XDG base directory rules
// ask. The folders are named, not created.
struct AppFolders {
  // $HOME, or the password database's home when HOME is unset or empty.
  static std::filesystem::path home();
  // $XDG_DATA_HOME/Vorlantic (~/.local/share/Vorlantic)
  static std::filesystem::path data();
  // $XDG_STATE_HOME/Vorlantic/Logs (~/.local/state/Vorlantic/Logs)
  static std::filesystem::path logs();
  // $XDG_CONFIG_HOME/Vorlantic (~/.config/Vorlantic)
  static std::filesystem::path config();
  // The user's videos folder as xdg-user-dir VIDEOS names it in user-dirs.dirs of the
  // config home; ~/Videos when it names none.
  static std::filesystem::path videos();
  // The program's read-only data: share/vorlantic beside the bin/ folder that holds the
  // running executable, so an installed prefix/bin/vorlantic finds
  // prefix/share/vorlantic and a build tree's bin/ finds the build's share/vorlantic.
  static std::filesystem::path installedDataDirectory();
  static std::filesystem::path installedDataDirectory(const std::filesystem::path& executable);

  // The value of XDG_VIDEOS_DIR in the text of a user-dirs.dirs file, "$HOME" expanded;
  // absent when the file does not set it in one of the two forms the format allows.
  static std::optional<std::filesystem::path> parseUserDirsVideos(
      std::string_view text, const std::filesystem::path& home);
};

}  // namespace vorlantic

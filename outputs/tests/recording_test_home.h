#pragma once

// The recording tests' home: the fallback recording folder is named once per process
// from HOME and the XDG folders, so every test of this program that may record points
// them at one temporary folder first, never at the user's own videos folder.

#include <stdlib.h>

#include <filesystem>

#include "platform/tests/test_support.h"

namespace vorlantic::testsupport {

inline const std::filesystem::path& useTemporaryHome() {
  static const TemporaryFolder* home = [] {
    auto* folder = new TemporaryFolder();
    ::setenv("HOME", folder->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder->path() / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder->path() / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder->path() / ".local/state").c_str(), 1);
    return folder;
  }();
  return home->path();
}

}  // namespace vorlantic::testsupport

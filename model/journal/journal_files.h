#pragma once

// What the journal's file store and run-marker store share: UTC clock fields for
// their time stamps and the private journal folder.

#include <chrono>
#include <filesystem>
#include <string>

namespace vorlantic::journal_files {

struct UtcTime {
  int year;
  unsigned month, day, hour, minute, second, millisecond;
};

// Computed from the calendar, not from the C library's time zone state.
UtcTime utcTime(std::chrono::system_clock::time_point date);

// 2026-03-01T18:04:05Z
std::string iso8601Seconds(std::chrono::system_clock::time_point date);

// Creates the folder and its missing parents with mode 0700; an existing folder keeps
// its mode. Throws SystemError with the role's domain.
void createFolderIfNeeded(const std::filesystem::path& folder, const std::string& role);

}  // namespace vorlantic::journal_files

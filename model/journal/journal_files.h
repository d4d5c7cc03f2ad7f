#pragma once

// What the journal's file store and run-marker store share: UTC clock fields for
// their time stamps.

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

}  // namespace vorlantic::journal_files

#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// Levels are only told apart, never ordered or filtered.
enum class JournalLevel { info, notice, error };

template <>
struct EnumStrings<JournalLevel> {
  static constexpr std::pair<JournalLevel, std::string_view> values[] = {
      {JournalLevel::info, "info"},
      {JournalLevel::notice, "notice"},
      {JournalLevel::error, "error"},
  };
};

// "INFO", "NOTICE" or "ERROR": the tag in the journal file.
std::string_view journalLevelTag(JournalLevel level);

struct JournalLine {
  // Stamped when the line is made, before it is queued.
  std::chrono::system_clock::time_point date;
  JournalLevel level = JournalLevel::info;
  std::string text;

  bool operator==(const JournalLine&) const = default;
};

}  // namespace vorlantic

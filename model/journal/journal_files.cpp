#include "model/journal/journal_files.h"

#include <fmt/format.h>

namespace vorlantic::journal_files {

UtcTime utcTime(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  const auto milliseconds = floor<std::chrono::milliseconds>(date);
  const auto day = floor<days>(milliseconds);
  const year_month_day calendar{day};
  const hh_mm_ss time{milliseconds - day};
  return UtcTime{static_cast<int>(calendar.year()),
                 static_cast<unsigned>(calendar.month()),
                 static_cast<unsigned>(calendar.day()),
                 static_cast<unsigned>(time.hours().count()),
                 static_cast<unsigned>(time.minutes().count()),
                 static_cast<unsigned>(time.seconds().count()),
                 static_cast<unsigned>(time.subseconds().count())};
}

std::string iso8601Seconds(std::chrono::system_clock::time_point date) {
  const UtcTime t = utcTime(date);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

}  // namespace vorlantic::journal_files

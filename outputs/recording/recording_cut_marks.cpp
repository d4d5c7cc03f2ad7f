#include "outputs/recording/recording_cut_marks.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vorlantic {
namespace recording_cut_marks {

using Clock = std::chrono::system_clock;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// A whole number of seconds, negative values and non-finite ones as 0.
std::int64_t wholeNonNegative(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

bool isDecimalInteger(std::string_view text, double& value) {
  if (text.empty()) return false;
  std::size_t at = 0;
  if (text[0] == '+' || text[0] == '-') at = 1;
  if (at == text.size()) return false;
  for (std::size_t i = at; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  return result.ec == std::errc() && result.ptr == number.data() + number.size();
}

bool isDecimalNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  std::size_t at = 0;
  if (text[0] == '+' || text[0] == '-') at = 1;
  bool digit = false;
  bool point = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == number.data() + number.size();
}

}  // namespace recording_cut_marks

namespace rcm = recording_cut_marks;

std::string internetDateText(std::chrono::system_clock::time_point date) {
  const std::int64_t total =
      std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  const std::int64_t secondsOfDay = total - days * 86400;
  // Civil from days.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  year += month <= 2;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, secondsOfDay / 3600,
                     secondsOfDay / 60 % 60, secondsOfDay % 60);
}

std::optional<std::chrono::system_clock::time_point> parseInternetDate(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() < 20 || !rcm::digits(text, 0, 4, year) || text[4] != '-' ||
      !rcm::digits(text, 5, 2, month) || text[7] != '-' || !rcm::digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !rcm::digits(text, 11, 2, hour) || text[13] != ':' ||
      !rcm::digits(text, 14, 2, minute) || text[16] != ':' || !rcm::digits(text, 17, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > rcm::daysIn(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  const std::string_view zone = text.substr(19);
  std::int64_t offset = 0;
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int hours = 0, minutes = 0;
    if (!rcm::digits(zone, 1, 2, hours) || !rcm::digits(zone, 4, 2, minutes) || hours > 23 ||
        minutes > 59)
      return std::nullopt;
    offset = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;  // a fraction of a second, or no zone
  }
  const std::int64_t seconds =
      rcm::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second - offset;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// ---- the value

RecordingCutMarks::RecordingCutMarks(std::string recordingFileName, std::vector<CutMark> marks)
    : recordingFileName(std::move(recordingFileName)), marks(std::move(marks)) {
  std::stable_sort(this->marks.begin(), this->marks.end(),
                   [](const CutMark& a, const CutMark& b) { return a.seconds < b.seconds; });
}

RecordingCutMarks::Addition RecordingCutMarks::add(double atSeconds) {
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (std::abs(marks[i].seconds - atSeconds) < additionSpacing)
      return AlreadyMarked{static_cast<std::int64_t>(i) + 1};
  CutMark mark{Uuid::random(), atSeconds,
               std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  const auto at = std::find_if(marks.begin(), marks.end(),
                               [&](const CutMark& m) { return m.seconds > atSeconds; });
  const auto inserted = marks.insert(at, mark);
  return Added{static_cast<std::int64_t>(inserted - marks.begin()) + 1, mark};
}

std::optional<std::pair<std::int64_t, double>> RecordingCutMarks::move(
    const Uuid& id, double toSeconds, std::optional<double> recordingSeconds) {
  const auto found =
      std::find_if(marks.begin(), marks.end(), [&](const CutMark& m) { return m.id == id; });
  if (found == marks.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(found - marks.begin());
  const double lower = index == 0 ? 0.0 : marks[index - 1].seconds + moveSpacing;
  double upper = index + 1 < marks.size() ? marks[index + 1].seconds - moveSpacing
                                          : std::numeric_limits<double>::infinity();
  if (recordingSeconds && *recordingSeconds < upper) upper = *recordingSeconds;
  if (lower > upper) return std::nullopt;
  double placed = toSeconds;
  if (!(placed >= lower)) placed = lower;  // NaN goes to the lower bound
  if (placed > upper) placed = upper;
  marks[index].seconds = placed;
  return std::make_pair(static_cast<std::int64_t>(index) + 1, placed);
}

std::optional<std::int64_t> RecordingCutMarks::remove(const Uuid& id) {
  const auto found =
      std::find_if(marks.begin(), marks.end(), [&](const CutMark& m) { return m.id == id; });
  if (found == marks.end()) return std::nullopt;
  const auto number = static_cast<std::int64_t>(found - marks.begin()) + 1;
  marks.erase(found);
  return number;
}

namespace recording_cut_marks {
std::pair<double, double> keptPart(const RecordingCutMarks& value, double d) {
  double start = std::max(value.trimStartSeconds.value_or(0.0), 0.0);
  start = std::min(start, d);
  double end = std::min(value.trimEndSeconds.value_or(d), d);
  end = std::max(end, start);
  return {start, end};
}
}  // namespace recording_cut_marks

std::vector<CutPiece> RecordingCutMarks::pieces(double recordingSeconds) const {
  const auto [start, end] = rcm::keptPart(*this, recordingSeconds);
  std::vector<double> boundaries{start};
  for (const CutMark& mark : marks)
    if (mark.seconds > start && mark.seconds < end) boundaries.push_back(mark.seconds);
  boundaries.push_back(end);
  std::vector<CutPiece> result;
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    const double a = boundaries[i];
    const double b = boundaries[i + 1];
    if (b - a >= shortestPiece)
      result.push_back(CutPiece{static_cast<std::int64_t>(result.size()) + 1, a, b});
  }
  return result;
}

bool RecordingCutMarks::cuts(const CutMark& mark, double recordingSeconds) const {
  const auto [start, end] = rcm::keptPart(*this, recordingSeconds);
  return start < mark.seconds && mark.seconds < end;
}

std::string RecordingCutMarks::encode(const RecordingCutMarks& value) { return encodeJson(value); }

RecordingCutMarks RecordingCutMarks::decode(std::string_view bytes) {
  return decodeJson<RecordingCutMarks>(bytes);
}

std::filesystem::path RecordingCutMarks::sidecarURL(const std::filesystem::path& movie) {
  std::filesystem::path sidecar = movie;
  sidecar.replace_extension(".cutmarks.json");
  return sidecar;
}

bool RecordingCutMarks::isSidecarName(std::string_view fileName) {
  constexpr std::string_view ending = ".cutmarks.json";
  return fileName.size() >= ending.size() &&
         fileName.substr(fileName.size() - ending.size()) == ending;
}

// ---- time texts

std::string CutMarkTime::format(double seconds) {
  const std::int64_t n = rcm::wholeNonNegative(std::floor(seconds));
  return fmt::format("{:02}:{:02}:{:02}", n / 3600, n / 60 % 60, n % 60);
}

std::string CutMarkTime::formatPrecise(double seconds) {
  const std::int64_t c = rcm::wholeNonNegative(std::round(seconds * 100));
  return fmt::format("{:02}:{:02}:{:02}.{:02}", c / 360000, c / 6000 % 60, c / 100 % 60, c % 100);
}

std::optional<double> CutMarkTime::parse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = text.find(':', from);
    parts.push_back(text.substr(from, colon == std::string_view::npos ? colon : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  double last = 0;
  if (!rcm::isDecimalNumber(parts.back(), last) || !(last >= 0)) return std::nullopt;
  std::vector<double> whole;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    double value = 0;
    if (!rcm::isDecimalInteger(parts[i], value) || value < 0) return std::nullopt;
    whole.push_back(value);
  }
  if (parts.size() == 1) return last;
  if (last >= 60) return std::nullopt;
  if (parts.size() == 2) return whole[0] * 60 + last;
  if (whole[1] >= 60) return std::nullopt;
  return (whole[0] * 60 + whole[1]) * 60 + last;
}

// ---- coding

CutMark Coding<CutMark>::decode(const Decoder& d) {
  const KeyedDecoder keys = d.keyed();
  CutMark mark;
  mark.id = keys.require<Uuid>("id");
  mark.seconds = keys.require<double>("seconds");
  const Decoder taken = keys.at("takenAt");
  const auto date = parseInternetDate(taken.stringValue());
  if (!date) taken.corrupted("Expected date string to be ISO8601-formatted.");
  mark.takenAt = *date;
  return mark;
}

void Coding<CutMark>::encode(Encoder& e, const CutMark& mark) {
  KeyedEncoder keys = e.keyed();
  keys.put("id", mark.id);
  keys.put("seconds", mark.seconds);
  keys.put("takenAt", internetDateText(mark.takenAt));
}

RecordingCutMarks Coding<RecordingCutMarks>::decode(const Decoder& d) {
  const KeyedDecoder keys = d.keyed();
  RecordingCutMarks value;
  value.version = keys.require<std::int64_t>("version");
  value.recordingFileName = keys.require<std::string>("recordingFileName");
  // Marks keep the file's order.
  value.marks = keys.require<std::vector<CutMark>>("marks");
  value.trimStartSeconds = keys.optional<double>("trimStartSeconds");
  value.trimEndSeconds = keys.optional<double>("trimEndSeconds");
  return value;
}

void Coding<RecordingCutMarks>::encode(Encoder& e, const RecordingCutMarks& value) {
  KeyedEncoder keys = e.keyed();
  keys.put("marks", value.marks);
  keys.put("recordingFileName", value.recordingFileName);
  keys.put("trimEndSeconds", value.trimEndSeconds);
  keys.put("trimStartSeconds", value.trimStartSeconds);
  keys.put("version", value.version);
}

}  // namespace vorlantic

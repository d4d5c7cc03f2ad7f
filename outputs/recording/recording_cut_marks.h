#pragma once

// The cut marks and trim of one Program recording, kept in a small JSON file beside the
// movie (the sidecar), and the pure rules behind them: the order and spacing of marks,
// the pieces that trim and marks cut a recording into, and the time texts of marks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

struct CutMark {
  Uuid id;
  double seconds = 0;  // from the recording's first frame
  std::chrono::system_clock::time_point takenAt;

  bool operator==(const CutMark&) const = default;
};

struct CutPiece {
  std::int64_t number = 0;
  double startSeconds = 0;
  double endSeconds = 0;

  bool operator==(const CutPiece&) const = default;
};

struct RecordingCutMarks {
  // The shortest distance a new mark keeps to the others (0.04 s less a billionth, so two
  // marks exactly 0.04 s apart are allowed), and the one a moved mark keeps.
  static constexpr double additionSpacing = 0.039999999;
  static constexpr double moveSpacing = 0.04;
  static constexpr double shortestPiece = 0.04;

  struct Added {
    std::int64_t number = 0;
    CutMark mark;
    bool operator==(const Added&) const = default;
  };
  struct AlreadyMarked {
    std::int64_t number = 0;
    bool operator==(const AlreadyMarked&) const = default;
  };
  using Addition = std::variant<Added, AlreadyMarked>;

  std::int64_t version = 1;
  std::string recordingFileName;
  std::vector<CutMark> marks;  // ascending seconds
  std::optional<double> trimStartSeconds;
  std::optional<double> trimEndSeconds;

  bool operator==(const RecordingCutMarks&) const = default;

  // Version 1, no trims, the marks sorted by seconds (stable).
  RecordingCutMarks(std::string recordingFileName = {}, std::vector<CutMark> marks = {});

  Addition add(double atSeconds);
  // The mark's number and the seconds it was placed at; none when not found or when
  // its neighbours leave it no room.
  std::optional<std::pair<std::int64_t, double>> move(const Uuid& id, double toSeconds,
                                                      std::optional<double> recordingSeconds);
  std::optional<std::int64_t> remove(const Uuid& id);
  std::vector<CutPiece> pieces(double recordingSeconds) const;
  bool cuts(const CutMark& mark, double recordingSeconds) const;

  // The sidecar's bytes: keys sorted, pretty-printed. Throws EncodingError (a non-finite
  // number).
  static std::string encode(const RecordingCutMarks& value);
  // Throws DecodingError when any reading rule is broken.
  static RecordingCutMarks decode(std::string_view bytes);

  // Finale.mov has Finale.cutmarks.json beside it.
  static std::filesystem::path sidecarURL(const std::filesystem::path& movie);
  // Ends in ".cutmarks.json", compared with case.
  static bool isSidecarName(std::string_view fileName);
};

// RFC 3339 in UTC, whole seconds, "Z": 2025-03-07T18:05:09Z.
std::string internetDateText(std::chrono::system_clock::time_point date);
// An RFC 3339 date-time with "Z" or an offset and no fraction of a second.
std::optional<std::chrono::system_clock::time_point> parseInternetDate(std::string_view text);

struct CutMarkTime {
  static std::string format(double seconds);         // "01:02:05"
  static std::string formatPrecise(double seconds);  // "00:01:01.01"
  static std::optional<double> parse(std::string_view text);
};

VORLANTIC_CODABLE(CutMark);
VORLANTIC_CODABLE(RecordingCutMarks);

}  // namespace vorlantic

#pragma once

// A captured replay: its movie file and the record that describes it, the clip list
// "clips.json" kept beside the files, the default clip folder, trims and their journal
// text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/coding/coding.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ReplayClip {
  Uuid id;
  Uuid bucketID;
  std::filesystem::path url;
  Date capturedAt;
  double durationSeconds = 0;
  std::int64_t byteCount = 0;
  double shortfallSeconds = 0;
  std::optional<double> trimStartSeconds;
  std::optional<double> trimEndSeconds;

  // "HH:mm:ss" in the local time zone of when the content begins.
  std::string label() const;
  double playingDurationSeconds() const;

  bool operator==(const ReplayClip&) const = default;
};

struct ReplayClipManifest {
  std::vector<ReplayClip> clips;

  // "clips.json" in the folder, written atomically; failures leave the old list.
  void write(const std::filesystem::path& to) const;
  // The clips of the folder's list whose files are there; empty when the list cannot be
  // read or decoded. Each clip's file is looked for in this folder, by its name.
  static std::vector<ReplayClip> load(const std::filesystem::path& from);

  // The list's text and its reading, for the two above.
  std::string encoded() const;
  // Throws on a list that cannot be decoded.
  static std::vector<ReplayClip> decoded(const std::string& text);
};

struct ReplayClipStore {
  // The data folder's "Replay", or the temporary folder's "Vorlantic/Replay" when there
  // is no data folder. Not created here.
  static std::filesystem::path root();
  // A show's clip folder: the replay input's folder path when it has one, else the show's
  // folder's "Replays", else root(); then the show's id in upper case.
  static std::filesystem::path clipFolder(const std::optional<std::string>& folderPath,
                                          const std::optional<std::filesystem::path>& showFolder,
                                          const Uuid& showID);
  // A file URL of an absolute path, percent-escaped; and back (none when not one).
  static std::string fileURL(const std::filesystem::path& path);
  static std::optional<std::filesystem::path> path(const std::string& fileURL);
};

class ReplayClipLibraryError : public Error {
 public:
  enum class Case { bufferEmpty };
  explicit ReplayClipLibraryError(Case errorCase);
  Case errorCase() const noexcept { return case_; }

 private:
  Case case_;
};

struct ReplayTrimEdit {
  struct SetIn {
    double seconds = 0;
    bool operator==(const SetIn&) const = default;
  };
  struct SetOut {
    double seconds = 0;
    bool operator==(const SetOut&) const = default;
  };
  struct Clear {
    bool operator==(const Clear&) const = default;
  };
  std::variant<SetIn, SetOut, Clear> value;

  ReplayClip applied(const ReplayClip& to) const;
  bool operator==(const ReplayTrimEdit&) const = default;
};

struct ReplayTrimJournal {
  static std::string line(const ReplayClip& clip);
  // "m:ss.t" of whole tenths, halves away from zero.
  static std::string time(double seconds);
};

}  // namespace vorlantic

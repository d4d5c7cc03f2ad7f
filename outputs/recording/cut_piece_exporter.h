#pragma once

// Copies the pieces of a recorded movie (the stretches between its cut marks and trims)
// into movies of their own without re-encoding: packets are copied from the keyframe at
// or before a piece's start, both tracks shifted so the piece starts at 0, and the
// QuickTime edit list hides the lead-in; PCM is cut at the sample. Each piece is written
// as a plain movie into a hidden partial file and renamed after, never over a file, so
// a failed or cancelled piece leaves nothing behind.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "outputs/recording/recording_cut_marks.h"
#include "platform/error.h"

namespace vorlantic {

class CutPieceExportError : public Error {
 public:
  enum class Case { exportNotPossible };
  explicit CutPieceExportError(Case errorCase);
  Case errorCase() const noexcept { return case_; }

 private:
  Case case_;
};

// What an export throws when it was cancelled.
class CutPieceExportCancelled : public Error {
 public:
  CutPieceExportCancelled();
};

struct CutPieceExporter {
  struct Progress {
    std::int64_t piece = 0;  // from 1
    std::int64_t of = 0;
    double fraction = 0;  // of that piece
    bool operator==(const Progress&) const = default;
  };
  using ProgressHandler = std::function<void(const Progress&)>;

  // Between reports while a piece is written.
  static constexpr double progressIntervalSeconds = 0.25;

  // Blocks while it copies; run it off the main thread. Returns the files written, one a
  // piece, in order. Throws CutPieceExportError, CutPieceExportCancelled (when
  // `cancelled` is set; checked before each piece and per packet), and SystemError
  // (role "CutPieceExport") for what FFmpeg or the file system refuse.
  static std::vector<std::filesystem::path> export_(const std::filesystem::path& recording,
                                                    const std::vector<CutPiece>& pieces,
                                                    const std::filesystem::path& folder,
                                                    const ProgressHandler& progress,
                                                    const std::atomic<bool>& cancelled);

  // "Show 01", "Show 02", …: the movie's name without extension, a space and the
  // number, zero-padded to the digits of the count (at least 2).
  static std::vector<std::string> fileBaseNames(const std::filesystem::path& recording,
                                                std::int64_t pieceCount);
};

}  // namespace vorlantic

#pragma once

// Where media files are opened: the playable files of a folder, the kinds of track and
// length of a file, and readers that decode one track into pooled BGRA pictures or
// float-plane sound blocks. Every failure is an empty result. The operations that open
// files block: call them from background work, never from a real-time queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/audio_block.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

enum class MediaTrackType { video, audio };

// The file types a folder listing plays, by extension.
enum class MediaContentType { movie, audio };

// Where a reader opened at a start time begins: on the keyframe at or before it (quick,
// no decoding on), or on the exact picture or sample at it.
enum class MediaReaderStart { atKeyframe, exact };

// A decoded picture upright (display matrix applied), times in nanoseconds from the
// file's start.
struct MediaReaderPicture {
  PixelBuffer buffer;
  std::int64_t presentationTimeNanoseconds = 0;
  std::int64_t durationNanoseconds = 0;

  bool operator==(const MediaReaderPicture&) const = default;
};

using MediaReaderSample = std::variant<MediaReaderPicture, audio::AudioBlock>;

namespace detail {
struct MediaDemuxer;
}

class MediaTrackReader;

class MediaFileReader {
 public:
  // The largest picture decoded: beyond it a file is unusable, and a crafted header cannot
  // take the show's memory.
  static constexpr std::int64_t maximumPixels = std::int64_t{16384} * 16384;

  struct Tracks {
    bool hasVideo = false;  // cover art does not count
    bool hasAudio = false;
    bool operator==(const Tracks&) const = default;
  };

  // An opened file and one of its streams.
  class LoadedTrack {
   public:
    int streamIndex() const { return streamIndex_; }

   private:
    friend class MediaFileReader;
    friend class MediaTrackReader;
    LoadedTrack(std::shared_ptr<detail::MediaDemuxer> demuxer, int streamIndex)
        : demuxer_(std::move(demuxer)), streamIndex_(streamIndex) {}
    std::shared_ptr<detail::MediaDemuxer> demuxer_;
    int streamIndex_;
  };

  // By the extension, case-insensitive; none for any other file.
  static std::optional<MediaContentType> contentType(const std::filesystem::path& file);
  // The regular, not hidden movie and sound files directly in the folder, in name order.
  static std::vector<std::filesystem::path> mediaFiles(const std::filesystem::path& folder);
  static Tracks tracks(const std::filesystem::path& file);
  // Seconds; 0 when unknown, negative or unreadable.
  static double duration(const std::filesystem::path& file);
  static std::optional<LoadedTrack> loadTrack(const std::filesystem::path& file,
                                              MediaTrackType type);
  // Sound comes at the given rate, else the file's; pictures in pool buffers of at
  // most poolCapacity alive (made as needed).
  static std::unique_ptr<MediaTrackReader> makeOutput(
      LoadedTrack track, MediaTrackType type, std::optional<int> audioSampleRate = std::nullopt,
      std::size_t poolCapacity = defaultPoolCapacity);
  // Reading from the keyframe at or before a positive start time; exactly, without what
  // ends before the start.
  static std::unique_ptr<MediaTrackReader> makeReader(
      const std::filesystem::path& file, MediaTrackType type, double startTime,
      std::optional<int> audioSampleRate = std::nullopt,
      MediaReaderStart start = MediaReaderStart::exact);

  static constexpr std::size_t defaultPoolCapacity = 64;
};

// One track of one file, decoded in order. Used from one thread at a time.
class MediaTrackReader {
 public:
  ~MediaTrackReader();
  MediaTrackReader(const MediaTrackReader&) = delete;
  MediaTrackReader& operator=(const MediaTrackReader&) = delete;

  // The next picture or block; none at the end of the file or after a lasting read
  // error. Damaged packets are skipped.
  std::optional<MediaReaderSample> next();

  // The picture size after the display matrix (0 for sound).
  int width() const;
  int height() const;
  // The sound's rate and channels as delivered (0 for pictures).
  int sampleRate() const;
  int channelCount() const;

 private:
  friend class MediaFileReader;
  struct Impl;
  explicit MediaTrackReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic

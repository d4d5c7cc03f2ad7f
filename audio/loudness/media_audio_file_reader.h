#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace vorlantic::audio {

// One decoded frame of a file's sound as planar 32-bit float, at the file's own rate and
// channel count.
struct MediaAudioSampleBuffer {
  int sampleRate = 0;
  std::size_t frameCount = 0;
  // One plane per channel, frameCount samples each (storage kept between buffers).
  std::vector<std::vector<float>> planes;
  std::size_t channelCount = 0;

  std::span<const float> channel(std::size_t index) const {
    return {planes[index].data(), frameCount};
  }
};

// Reads the sound of a media file for off-line analysis through FFmpeg: the first audio
// stream in file order, decoded from the start, converted to planar float without a change
// of rate. Closing (or destroying) the reader frees its demuxer and decoder at once.
class MediaAudioFileReader {
 public:
  struct Tracks {
    bool hasVideo = false;
    bool hasAudio = false;
    bool operator==(const Tracks&) const = default;
  };

  // Which kinds of stream the file holds; a file that cannot be opened holds none.
  static Tracks tracks(const std::filesystem::path& file);
  // A reader started on the first audio stream, or none when the file has none or it
  // cannot be opened or decoded.
  static std::unique_ptr<MediaAudioFileReader> makeReader(const std::filesystem::path& file);

  ~MediaAudioFileReader();
  MediaAudioFileReader(const MediaAudioFileReader&) = delete;
  MediaAudioFileReader& operator=(const MediaAudioFileReader&) = delete;

  // The next decoded frame into `buffer`; false at the end of the file or on a read or
  // decoding failure, after which the reader is closed.
  bool next(MediaAudioSampleBuffer& buffer);
  void close();

 private:
  MediaAudioFileReader();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic::audio

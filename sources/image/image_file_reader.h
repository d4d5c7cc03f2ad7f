#pragma once

// Which files of a folder are pictures and in which order they play, and how a picture
// file is decoded for a canvas: at reduced size when it is shown well below its stored
// size. Stateless; every failure is an empty result. Decoding blocks: call it from a
// session's queue, never from a real-time one.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/show/video_settings.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

struct StillImage;

// A width and height in pixels (a picture) or points (a canvas).
struct ImageSize {
  double width = 0;
  double height = 0;

  bool operator==(const ImageSize&) const = default;
};

struct ImageFileReader {
  // The file extensions a folder listing keeps, compared without regard to case.
  static constexpr std::array<std::string_view, 10> supportedContentTypes{
      "png", "apng", "jpg", "jpeg", "jpe", "gif", "bmp", "tif", "tiff", "webp"};

  // By the extension.
  static bool isSupported(const std::filesystem::path& file);
  // The regular, not hidden picture files directly in the folder, in play order (the
  // file browser's order of names); empty when it cannot be listed.
  static std::vector<std::filesystem::path> images(const std::filesystem::path& folder);
  // The longest side to decode to; none for full size.
  static std::optional<int> decodedLongestSide(ImageSize image, ImageSize canvas,
                                               VideoPresentationMode presentationMode);
  // The first picture, upright, premultiplied BGRA outside any pool; none when the file
  // cannot be opened or decoded, or declares a side above the bound.
  static std::optional<PixelBuffer> image(const std::filesystem::path& file,
                                          std::optional<ImageSize> canvas,
                                          VideoPresentationMode presentationMode);
  // The upright size its header declares; none for a file we do not decode.
  static std::optional<ImageSize> pixelSize(const std::filesystem::path& file);
  // A header sniff, never a decode: whether the file opens and starts a format we decode.
  static bool isUsable(const std::filesystem::path& file);
  // The picture as the hub's still-image surface (RGBA, sRGB as decoded).
  static std::shared_ptr<const StillImage> stillImage(const PixelBuffer& picture);
};

// Header sniffs of files, each kept while the file is the same on disk (device, inode,
// size, modification and change times), so that counting the unusable files of a long
// carousel costs one stat per unchanged file. One user at a time.
class ImageUsabilityCache {
 public:
  bool isUsable(const std::string& file);
  // Forgets files not asked about since the last call, once there are many.
  void prune(std::size_t keeping);

 private:
  struct Entry {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;
    bool usable = false;
    bool seen = false;
    bool operator==(const Entry&) const = default;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vorlantic

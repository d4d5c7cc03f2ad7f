#include "sources/image/image_file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "sources/framework/source_folder_files.h"
#include "sources/image/image_first_picture.h"
#include "video/hub/live_video_frame.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

bool ImageFileReader::isSupported(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(supportedContentTypes.begin(), supportedContentTypes.end(), extension) !=
         supportedContentTypes.end();
}

std::vector<std::filesystem::path> ImageFileReader::images(const std::filesystem::path& folder) {
  return sourceFolderFiles(folder, &isSupported);
}

std::optional<int> ImageFileReader::decodedLongestSide(ImageSize image, ImageSize canvas,
                                                       VideoPresentationMode presentationMode) {
  if (!(image.width > 0 && image.height > 0 && canvas.width > 0 && canvas.height > 0))
    return std::nullopt;
  const double scaleX = canvas.width / image.width;
  const double scaleY = canvas.height / image.height;
  const double scale = presentationMode == VideoPresentationMode::fit ? std::min(scaleX, scaleY)
                                                                      : std::max(scaleX, scaleY);
  if (2 * scale >= 1) return std::nullopt;
  return static_cast<int>(std::ceil(2 * scale * std::max(image.width, image.height)));
}

std::optional<PixelBuffer> ImageFileReader::image(const std::filesystem::path& file,
                                                  std::optional<ImageSize> canvas,
                                                  VideoPresentationMode presentationMode) {
  const std::optional<ImageFileBytes> bytes = ImageFileBytes::read(file);
  if (!bytes) return std::nullopt;
  const std::optional<ImageFileHeader> header = readImageFileHeader(bytes->view());
  if (!header) return std::nullopt;
  int longestSide = 0;
  if (canvas) {
    // The upright size meets the canvas: a portrait photo is fitted standing.
    if (const std::optional<int> side =
            decodedLongestSide({static_cast<double>(header->uprightWidth()),
                                static_cast<double>(header->uprightHeight())},
                               *canvas, presentationMode))
      longestSide = *side;
  }
  if (longestSide > 0)
    if (std::optional<PixelBuffer> reduced = decodeFirstImage(*bytes, *header, longestSide))
      return reduced;
  return decodeFirstImage(*bytes, *header, 0);
}

std::optional<ImageSize> ImageFileReader::pixelSize(const std::filesystem::path& file) {
  const std::optional<ImageFileBytes> bytes = ImageFileBytes::read(file);
  if (!bytes) return std::nullopt;
  const std::optional<ImageFileHeader> header = readImageFileHeader(bytes->view());
  if (!header) return std::nullopt;
  return ImageSize{static_cast<double>(header->uprightWidth()),
                   static_cast<double>(header->uprightHeight())};
}

bool ImageFileReader::isUsable(const std::filesystem::path& file) {
  return hasDecodableImageHeader(file);
}

std::shared_ptr<const StillImage> ImageFileReader::stillImage(const PixelBuffer& picture) {
  if (!picture) return nullptr;
  const int width = picture.width();
  const int height = picture.height();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4 * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = picture.row(y);
    std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  const auto still = StillImage::make(width, height, std::move(rgba), PixelColorTags::sRGB());
  if (!still) return nullptr;
  // Program's picture of it is made here, before the still is published, so that a cut
  // to it costs the cadence's tick no conversion. On this thread, not over the pool: a
  // loop there would hold the workers the cadence's passes draw with.
  std::optional<PixelBuffer> prepared = ProgramCompositor::canvasPicture(*still, nullptr);
  // Made just now and held by no one else: it may still be completed.
  if (prepared) std::const_pointer_cast<StillImage>(still)->canvasPicture = std::move(*prepared);
  return still;
}

bool ImageUsabilityCache::isUsable(const std::string& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    entries_.erase(file);
    return false;
  }
  const Entry identity{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
  const auto found = entries_.find(file);
  if (found != entries_.end()) {
    Entry& entry = found->second;
    entry.seen = true;
    if (entry.device == identity.device && entry.inode == identity.inode &&
        entry.size == identity.size && entry.modified == identity.modified &&
        entry.changed == identity.changed)
      return entry.usable;
  }
  Entry entry = identity;
  entry.usable = S_ISREG(status.st_mode) && hasDecodableImageHeader(file.c_str());
  entry.seen = true;
  entries_[file] = entry;
  return entry.usable;
}

void ImageUsabilityCache::prune(std::size_t keeping) {
  if (entries_.size() > 2 * keeping + 16)
    std::erase_if(entries_, [](const auto& entry) { return !entry.second.seen; });
  for (auto& [file, entry] : entries_) entry.seen = false;
}

}  // namespace vorlantic

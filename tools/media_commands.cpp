#include "tools/media_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sources/media/media_file_reader.h"
#include "sources/media/media_item_preview.h"
#include "sources/media/media_playlist_transport.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vorlantic::tools {

std::string_view mediaCommandUsage() {
  return "vorlantic media inspect PATH [--preview OUT.png] [--image]";
}

bool writePNG(const PixelBuffer& picture, const std::filesystem::path& file) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return false;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool written = false;
  if (context && frame && packet) {
    context->width = picture.width();
    context->height = picture.height();
    context->pix_fmt = AV_PIX_FMT_RGBA;
    context->time_base = {1, 25};
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = picture.width();
    frame->height = picture.height();
    if (avcodec_open2(context, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
      for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* from = picture.row(y);
        std::uint8_t* to = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < picture.width() * 4; x += 4) {
          const unsigned a = from[x + 3];
          for (int c = 0; c < 3; ++c)
            to[x + 2 - c] =
                a == 0
                    ? 0
                    : static_cast<std::uint8_t>(std::min(255u, (from[x + c] * 255u + a / 2) / a));
          to[x + 3] = static_cast<std::uint8_t>(a);
        }
      }
      if (avcodec_send_frame(context, frame) >= 0 && avcodec_send_frame(context, nullptr) >= 0 &&
          avcodec_receive_packet(context, packet) >= 0) {
        if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
          written = std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), out) ==
                    static_cast<std::size_t>(packet->size);
          written = std::fclose(out) == 0 && written;
        }
      }
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return written;
}

namespace {

const CommandWords& inspectWords() {
  static const std::string usage = "Usage: " + std::string(mediaCommandUsage()) + "\n";
  static const CommandWords words{"vorlantic media inspect", usage, {}};
  return words;
}

int inspect(const std::vector<std::string_view>& args) {
  std::string pathWord;
  std::string previewWord;
  bool image = false;
  CLI::App app;
  CLI::Option* given = app.add_option("PATH", pathWord);
  CLI::Option* previewGiven = app.add_option("--preview", previewWord);
  app.add_flag("--image", image);
  if (const std::optional<int> status = parseWords(app, args, inspectWords())) return *status;
  if (!*given) return usageError(inspectWords(), "a path is needed.");
  const std::optional<std::filesystem::path> path = std::filesystem::path(pathWord);
  std::optional<std::filesystem::path> preview;
  if (*previewGiven) preview = std::filesystem::path(previewWord);
  std::error_code error;
  if (std::filesystem::is_directory(*path, error)) {
    for (const std::filesystem::path& file : MediaFileReader::mediaFiles(*path))
      std::printf("%s\n", file.string().c_str());
    return 0;
  }
  if (!std::filesystem::exists(*path, error)) {
    std::fprintf(stderr, "vorlantic media inspect: \"%s\" does not exist.\n", path->c_str());
    return 1;
  }
  // A FIFO or device is never opened: the readers would refuse it or wait on it.
  if (!std::filesystem::is_regular_file(*path, error)) {
    std::fprintf(stderr, "vorlantic media inspect: \"%s\" is neither a file nor a folder.\n",
                 path->c_str());
    return 1;
  }
  if (!std::ifstream(*path, std::ios::binary)) {
    std::fprintf(stderr, "vorlantic media inspect: \"%s\" cannot be read.\n", path->c_str());
    return 1;
  }
  nlohmann::ordered_json out;
  if (image) {
    const MediaItemPreviewContent content =
        MediaItemPreviewReader::read(*path, MediaItemPreviewReader::Kind::image);
    const bool hasPicture = std::holds_alternative<MediaItemPreviewContent::Picture>(content.value);
    out["hasVideo"] = hasPicture;
    out["hasAudio"] = false;
    out["duration"] = 0.0;
    if (preview) {
      out["preview"] = content.caseName();
      if (hasPicture &&
          !writePNG(std::get<MediaItemPreviewContent::Picture>(content.value).image, *preview)) {
        std::fprintf(stderr, "vorlantic media inspect: cannot write \"%s\".\n", preview->c_str());
        return 1;
      }
    }
  } else {
    const MediaFileReader::Tracks tracks = MediaFileReader::tracks(*path);
    if (!tracks.hasVideo && !tracks.hasAudio) {
      std::fprintf(stderr, "vorlantic media inspect: \"%s\" has neither pictures nor sound.\n",
                   path->c_str());
      return 1;
    }
    out["hasVideo"] = tracks.hasVideo;
    out["hasAudio"] = tracks.hasAudio;
    out["duration"] = MediaFileReader::duration(*path);
    if (preview) {
      const MediaItemPreviewContent content =
          MediaItemPreviewReader::read(*path, MediaItemPreviewReader::Kind::media);
      out["preview"] = content.caseName();
      if (const auto* picture = std::get_if<MediaItemPreviewContent::Picture>(&content.value)) {
        if (!writePNG(picture->image, *preview)) {
          std::fprintf(stderr, "vorlantic media inspect: cannot write \"%s\".\n", preview->c_str());
          return 1;
        }
      }
    }
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int mediaCommand(const std::vector<std::string_view>& args) {
  static const std::string usage = "Usage: " + std::string(mediaCommandUsage()) + "\n";
  static constexpr Subcommand subcommands[] = {{"inspect", inspect}};
  return runSubcommand({"vorlantic media", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

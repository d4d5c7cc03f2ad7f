#include "tools/picture_commands.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/error.h"
#include "platform/uuid.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/show_file_io.h"
#include "video/image/render_context.h"
#include "video/picture/color_look_store.h"
#include "video/picture/input_color_grading_stage.h"
#include "video/picture/input_picture_join.h"

namespace vorlantic::tools {

// Named, not anonymous: the tool's files are compiled together in batches.
namespace picture_commands {

constexpr std::string_view usage = "vorlantic picture apply SHOW INPUT IN OUT.png\n";

class PictureError : public Error {
 public:
  using Error::Error;
};

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The first picture of a file, as premultiplied BGRA.
PixelBuffer decodeFirstPicture(const std::string& path) {
  // FFmpeg would wait on a FIFO for ever.
  if (const std::optional<std::string> refusal = irregularFileRefusal(path))
    throw PictureError(*refusal);
  const std::string failure = "The picture \u201c" + path + "\u201d could not be read";
  AVFormatContext* format = nullptr;
  if (const int status = avformat_open_input(&format, path.c_str(), nullptr, nullptr); status < 0)
    throw PictureError(failure + ": " + averror(status) + ".");
  struct Resources {
    AVFormatContext* format;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    ~Resources() {
      sws_freeContext(scaler);
      av_frame_free(&frame);
      av_packet_free(&packet);
      avcodec_free_context(&codec);
      avformat_close_input(&format);
    }
  } r{format};
  if (avformat_find_stream_info(format, nullptr) < 0) throw PictureError(failure + ".");
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) throw PictureError(failure + ": it holds no picture.");
  r.codec = avcodec_alloc_context3(decoder);
  if (!r.codec || !r.packet || !r.frame ||
      avcodec_parameters_to_context(r.codec, format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(r.codec, decoder, nullptr) < 0)
    throw PictureError(failure + ".");
  bool decoded = false;
  bool draining = false;
  while (!decoded) {
    if (!draining) {
      const int read = av_read_frame(format, r.packet);
      if (read < 0) {
        draining = true;
        avcodec_send_packet(r.codec, nullptr);
      } else if (r.packet->stream_index == stream) {
        avcodec_send_packet(r.codec, r.packet);
        av_packet_unref(r.packet);
      } else {
        av_packet_unref(r.packet);
        continue;
      }
    }
    const int received = avcodec_receive_frame(r.codec, r.frame);
    if (received == 0) {
      decoded = true;
    } else if (received == AVERROR_EOF || (draining && received == AVERROR(EAGAIN))) {
      throw PictureError(failure + ": it holds no picture.");
    } else if (received != AVERROR(EAGAIN)) {
      throw PictureError(failure + ": " + averror(received) + ".");
    }
  }
  const int width = r.frame->width, height = r.frame->height;
  std::optional<PixelBuffer> buffer = PixelBuffer::make(width, height);
  if (!buffer) throw PictureError(failure + ": the picture is too large.");
  r.scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(r.frame->format), width,
                            height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!r.scaler) throw PictureError(failure + ".");
  std::uint8_t* planes[4] = {buffer->mutableData(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
  sws_scale(r.scaler, r.frame->data, r.frame->linesize, 0, height, planes, strides);
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer->mutableRow(y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + x * 4;
      const int a = p[3];
      opaque = opaque && a == 255;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
  }
  buffer->setOpaque(opaque);
  return std::move(*buffer);
}

// Un-premultiplied 8-bit RGBA, as PNG.
void writePNG(const PixelBuffer& picture, const std::string& path) {
  const std::string failure = "The picture \u201c" + path + "\u201d could not be written";
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!encoder) throw PictureError(failure + ": no PNG encoder.");
  struct Resources {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ~Resources() {
      av_packet_free(&packet);
      av_frame_free(&frame);
      avcodec_free_context(&codec);
    }
  } r;
  r.codec = avcodec_alloc_context3(encoder);
  if (!r.codec || !r.frame || !r.packet) throw PictureError(failure + ".");
  r.codec->width = picture.width();
  r.codec->height = picture.height();
  r.codec->pix_fmt = AV_PIX_FMT_RGBA;
  r.codec->time_base = {1, 25};
  if (avcodec_open2(r.codec, encoder, nullptr) < 0) throw PictureError(failure + ".");
  r.frame->format = AV_PIX_FMT_RGBA;
  r.frame->width = picture.width();
  r.frame->height = picture.height();
  if (av_frame_get_buffer(r.frame, 0) < 0) throw PictureError(failure + ".");
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* in = picture.row(y);
    std::uint8_t* out = r.frame->data[0] + static_cast<std::ptrdiff_t>(y) * r.frame->linesize[0];
    for (int x = 0; x < picture.width(); ++x) {
      const std::uint8_t* p = in + x * 4;
      const int a = p[3];
      auto straight = [a](int v) { return a ? std::min(255, (v * 255 + a / 2) / a) : 0; };
      out[x * 4 + 0] = static_cast<std::uint8_t>(straight(p[2]));
      out[x * 4 + 1] = static_cast<std::uint8_t>(straight(p[1]));
      out[x * 4 + 2] = static_cast<std::uint8_t>(straight(p[0]));
      out[x * 4 + 3] = static_cast<std::uint8_t>(a);
    }
  }
  if (avcodec_send_frame(r.codec, r.frame) < 0 || avcodec_send_frame(r.codec, nullptr) < 0)
    throw PictureError(failure + ".");
  std::string bytes;
  while (avcodec_receive_packet(r.codec, r.packet) == 0) {
    bytes.append(reinterpret_cast<const char*>(r.packet->data), std::size_t(r.packet->size));
    av_packet_unref(r.packet);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw PictureError(failure + ".");
}

int apply(const Arguments& args) {
  const CommandWords command{
      "vorlantic picture apply", "Usage: vorlantic picture apply SHOW INPUT IN OUT.png\n", {}};
  std::vector<std::string> words;
  CLI::App app;
  app.add_option("SHOW INPUT IN OUT.png", words);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (words.size() != 4)
    return usageError(command, "a show, an input, a picture and an output picture are needed.");
  const std::string showPath(words[0]), inputName(words[1]), in(words[2]), out(words[3]);
  Show show;
  try {
    show = openedShow(showPath);
  } catch (const std::exception& error) {
    print(stderr, error.what());
    return 1;
  }
  std::optional<InputColorAdjustment> adjustment;
  if (inputName == "Program") {
    adjustment = show.program.pictureAdjustment();
  } else {
    const ShowInput* found = nullptr;
    for (const ShowInput& input : show.inputs)
      if (input.name == inputName) {
        found = &input;
        break;
      }
    if (!found) {
      if (const std::optional<Uuid> id = Uuid::parse(inputName))
        for (const ShowInput& input : show.inputs)
          if (input.id == *id) {
            found = &input;
            break;
          }
    }
    if (!found) {
      print(stderr, "The show has no input \u201c" + inputName + "\u201d.\n");
      return 1;
    }
    adjustment =
        InputPictureJoin::join(found->colorAdjustment, found->chromaKey, found->videoEffects);
  }
  try {
    const PixelBuffer source = decodeFirstPicture(in);
    // A look that cannot be read is left out, as Program would show it.
    ColorLookStore looks(
        {}, [](const std::string& line) { print(stderr, line + "\n"); }, false);
    if (adjustment && adjustment->look && adjustment->look->strength > 0) {
      (void)looks.cube(adjustment->look->filePath);
      looks.waitUntilIdle();
    }
    InputColorGradingStage stage(SharedInputPictures::Asker::interface, &looks);
    const Image graded = stage.graded(Image::buffer(source), adjustment ? &*adjustment : nullptr,
                                      std::nullopt, SharedInputPictures::shared());
    std::optional<PixelBuffer> result = PixelBuffer::make(source.width(), source.height());
    RenderContext context;
    if (!result || !context.render(graded, *result))
      throw PictureError("The picture could not be graded.");
    writePNG(*result, out);
  } catch (const std::exception& error) {
    print(stderr, std::string(error.what()) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace picture_commands

std::string_view pictureCommandsUsage() { return picture_commands::usage; }

int pictureCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(picture_commands::usage);
  static constexpr Subcommand subcommands[] = {{"apply", picture_commands::apply}};
  return runSubcommand({"vorlantic picture", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

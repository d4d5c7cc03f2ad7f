#include "tools/program_commands.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <CLI/CLI.hpp>
#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/file/show_open_repair.h"
#include "model/show/show.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/show_file_io.h"
#include "tools/switcher_commands.h"
#include "video/hub/live_video_frame_store.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/program/program_cadence_engine.h"
#include "video/program/program_render_worker.h"
#include "video/switcher_controller.h"

namespace vorlantic::tools {

namespace {

const ShowInput* findFrameInput(const Show& show, const std::string& key) {
  const std::optional<Uuid> id = Uuid::parse(key);
  for (const ShowInput& input : show.inputs)
    if ((id && input.id == *id) || input.name == key) return &input;
  return nullptr;
}

constexpr std::string_view kFrameUsage =
    "Usage: vorlantic program frame SHOW --picture INPUT=FILE … [--switch SCRIPT.json] --at MS "
    "[--clean] OUT.png\n";

}  // namespace

// The first picture of an image or movie file, as a premultiplied BGRA buffer.
PixelBuffer decodePicture(const std::string& path) {
  const auto fail = [&](const std::string& why) -> PixelBuffer {
    throw Error("The picture " + path + " could not be read: " + why + ".");
  };
  // FFmpeg would wait on a FIFO for ever.
  if (const std::optional<std::string> refusal = irregularFileRefusal(path)) throw Error(*refusal);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) fail("no such media");
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatGuard(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) fail("no stream");
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) fail("no picture in it");
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(context.get(), format->streams[stream]->codecpar);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) fail("its coding is not supported");
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  bool decoded = false;
  while (!decoded && av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context.get(), packet.get()) >= 0)
      decoded = avcodec_receive_frame(context.get(), frame.get()) >= 0;
    av_packet_unref(packet.get());
  }
  if (!decoded) {
    avcodec_send_packet(context.get(), nullptr);
    decoded = avcodec_receive_frame(context.get(), frame.get()) >= 0;
  }
  if (!decoded) fail("no picture could be decoded");
  std::optional<PixelBuffer> buffer = PixelBuffer::make(frame->width, frame->height);
  if (!buffer) fail("it is too large");
  SwsContext* scale = sws_getContext(
      frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
      frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  if (!scale) fail("its pixel format is not supported");
  std::uint8_t* planes[4] = {buffer->mutableData()};
  const int strides[4] = {static_cast<int>(buffer->bytesPerRow())};
  sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(scale);
  bool opaque = true;
  for (int r = 0; r < buffer->height(); ++r) {
    std::uint8_t* p = buffer->mutableRow(r);
    for (int c = 0; c < buffer->width(); ++c, p += 4) {
      const int a = p[3];
      opaque = opaque && a == 255;
      if (a == 255) continue;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * a + 127) / 255);
    }
  }
  buffer->setOpaque(opaque);
  buffer->publish();
  return std::move(*buffer);
}

// A BGRA canvas as an RGBA PNG (alpha made straight again).
void writePNG(const PixelBuffer& picture, const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) throw Error("PNG pictures cannot be written here.");
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  context->width = picture.width();
  context->height = picture.height();
  context->pix_fmt = AV_PIX_FMT_RGBA;
  context->time_base = {1, 25};
  if (avcodec_open2(context.get(), codec, nullptr) < 0)
    throw Error("PNG pictures cannot be written here.");
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  frame->width = picture.width();
  frame->height = picture.height();
  frame->format = AV_PIX_FMT_RGBA;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw Error("Out of memory.");
  for (int r = 0; r < picture.height(); ++r) {
    const std::uint8_t* in = picture.row(r);
    std::uint8_t* out = frame->data[0] + static_cast<std::ptrdiff_t>(r) * frame->linesize[0];
    for (int c = 0; c < picture.width(); ++c, in += 4, out += 4) {
      const int a = in[3];
      const auto straight = [a](int v) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255, (v * 255 + a / 2) / a));
      };
      out[0] = straight(in[2]);
      out[1] = straight(in[1]);
      out[2] = straight(in[0]);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  if (avcodec_send_frame(context.get(), frame.get()) < 0 ||
      avcodec_receive_packet(context.get(), packet.get()) < 0)
    throw Error("The picture could not be coded as PNG.");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(packet->data), packet->size);
  if (!file) throw Error("The file " + path + " could not be written.");
}

ProgramFrameScene programFrameScene(
    const Show& show, const std::vector<std::pair<std::string, std::string>>& pictures,
    const std::optional<std::string>& scriptPath, MediaTimestamp at, bool clean) {
  ProgramFrameScene scene;
  scene.hub = LiveVideoFrameStore::make();
  std::uint64_t sequence = 0;
  for (const auto& [key, file] : pictures) {
    const ShowInput* input = findFrameInput(show, key);
    if (!input) throw Error("The show has no input " + key + ".");
    scene.hub->publish({input->id, MediaStreamKind::video, {at, MediaDuration(), ++sequence}},
                       LiveVideoFrameSurface::pixelBuffer(decodePicture(file)), false);
  }
  SwitcherRuntimeState& state = scene.state;
  state.previewInputID = show.switcher.previewInputID;
  state.programInputID = show.switcher.programInputID;
  if (scriptPath) {
    if (const std::optional<std::string> refusal = irregularFileRefusal(*scriptPath))
      throw Error(*refusal);
    const std::optional<std::string> script =
        readWholeFile(*scriptPath, "SwitcherScript", "switcher script");
    if (!script) throw Error("The file " + *scriptPath + " could not be read.");
    state = switcherScriptState(*script, show.switcher, at);
  }
  auto controller = SwitcherController::make(
      show.switcher, [](auto, auto) { return std::shared_ptr<ProgramCadenceEngine>(); });
  controller->liveVideoFrames = scene.hub;
  controller->overlayConfigurationStore = std::make_shared<CompositeRenderConfigurationStore>(show);
  controller->overlayRenderState = std::make_shared<OverlayRenderStateStore>();

  ProgramRenderWorker worker(std::make_unique<ProgramCompositor>());
  ProgramRenderRequest request;
  ProgramCadenceEngine::fillRequest(request, controller->providers(), state, at, show.video, clean,
                                    1);
  ProgramRenderOutput output = worker.encode(request);
  output.passFrame->waitUntilCompleted();
  scene.program = clean ? *output.cleanTexture : output.texture;
  return scene;
}

namespace {

struct FrameArguments {
  std::string show;
  std::vector<std::pair<std::string, std::string>> pictures;  // input (id or name), file
  std::optional<std::string> script;
  std::optional<std::int64_t> atMilliseconds;
  bool clean = false;
  std::string output;
};

const CommandWords& frameWords() {
  static const CommandWords words{"vorlantic program frame", kFrameUsage, {}};
  return words;
}

// The words of `program frame`; absent after a usage error or --help, whose status
// `status` then holds.
std::optional<FrameArguments> parseFrameArguments(const Arguments& args, int& status) {
  FrameArguments parsed;
  std::vector<std::string> positional;
  std::vector<std::string> pictures;
  std::string script;
  std::string at;
  CLI::App app;
  app.add_option("--picture", pictures)->allow_extra_args(false);
  CLI::Option* scriptGiven = app.add_option("--switch", script);
  CLI::Option* atGiven = app.add_option("--at", at);
  app.add_flag("--clean", parsed.clean);
  app.add_option("SHOW OUT.png", positional);
  const auto fail = [&](std::string_view sentence) -> std::optional<FrameArguments> {
    status = usageError(frameWords(), sentence);
    return std::nullopt;
  };
  if (const std::optional<int> parsedStatus = parseWords(app, args, frameWords())) {
    status = *parsedStatus;
    return std::nullopt;
  }
  for (const std::string& picture : pictures) {
    const std::size_t equals = picture.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == picture.size())
      return fail("--picture takes INPUT=FILE, not \"" + picture + "\".");
    parsed.pictures.emplace_back(picture.substr(0, equals), picture.substr(equals + 1));
  }
  if (*scriptGiven) parsed.script = script;
  if (!*atGiven) return fail("--at MS says when the frame is.");
  std::int64_t ms = 0;
  const auto [end, error] = std::from_chars(at.data(), at.data() + at.size(), ms);
  if (error != std::errc() || end != at.data() + at.size() || ms < 0)
    return fail("--at takes a whole number of milliseconds, not \"" + at + "\".");
  parsed.atMilliseconds = ms;
  if (positional.size() != 2) return fail("a show file and an output picture are needed.");
  parsed.show = positional[0];
  parsed.output = positional[1];
  return parsed;
}

int frameCommand(const Arguments& args) {
  int status = 0;
  const std::optional<FrameArguments> parsed = parseFrameArguments(args, status);
  if (!parsed) return status;
  Show show;
  try {
    show = openedShow(parsed->show);
  } catch (const std::exception& error) {
    print(stderr, error.what());
    return 1;
  }
  try {
    if (parsed->atMilliseconds > std::numeric_limits<std::int64_t>::max() / 1'000'000)
      throw Error("The time " + std::to_string(*parsed->atMilliseconds) + " ms is too late.");
    const MediaTimestamp at(*parsed->atMilliseconds * 1'000'000);

    ProgramFrameScene scene =
        programFrameScene(show, parsed->pictures, parsed->script, at, parsed->clean);
    writePNG(scene.program, parsed->output);
  } catch (const std::exception& error) {
    print(stderr, errorText(error, &show));
    return 1;
  }
  return 0;
}

}  // namespace

std::string_view programCommandsUsage() {
  return "vorlantic program frame SHOW --picture INPUT=FILE … [--switch SCRIPT.json] "
         "--at MS [--clean] OUT.png\n";
}

int programCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(programCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"frame", frameCommand}};
  return runSubcommand({"vorlantic program", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

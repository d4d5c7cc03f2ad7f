#include "tools/multiview_commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <limits>

#include "model/outputs/external_program_scaling_mode.h"
#include "outputs/program/multiview/multiview_render_plan_maker.h"
#include "platform/error.h"
#include "sources/framework/overlay_capture_demand.h"
#include "tools/command_line.h"
#include "tools/program_commands.h"
#include "tools/show_file_io.h"
#include "video/image/render_context.h"
#include "video/monitor/live_store_monitor_frame_provider.h"
#include "video/monitor/multiview_composer.h"

namespace vorlantic::tools {

namespace {

constexpr std::string_view kMultiviewFrameUsage =
    "Usage: vorlantic multiview frame SHOW --picture INPUT=FILE … [--switch SCRIPT.json] --at MS "
    "[--size WxH] [--mode fit|fill|pixelAccurate] OUT.png\n";

const CommandWords& multiviewFrameWords() {
  static const CommandWords words{"vorlantic multiview frame", kMultiviewFrameUsage, {}};
  return words;
}

struct MultiviewFrameArguments {
  std::string show;
  std::vector<std::pair<std::string, std::string>> pictures;
  std::optional<std::string> script;
  std::int64_t atMilliseconds = 0;
  int width = 1920;
  int height = 1080;
  ExternalProgramScalingMode mode = ExternalProgramScalingMode::fit;
  std::string output;
};

// The largest side a multiview picture may have: 8K and a little room.
constexpr int kMultiviewLargestSide = 16384;

std::optional<MultiviewFrameArguments> parseMultiviewFrame(const Arguments& args, int& status) {
  MultiviewFrameArguments parsed;
  std::vector<std::string> positional;
  std::vector<std::string> pictures;
  std::string script, at, size, mode;
  CLI::App app;
  app.add_option("--picture", pictures)->allow_extra_args(false);
  CLI::Option* scriptGiven = app.add_option("--switch", script);
  CLI::Option* atGiven = app.add_option("--at", at);
  CLI::Option* sizeGiven = app.add_option("--size", size);
  CLI::Option* modeGiven = app.add_option("--mode", mode);
  app.add_option("SHOW OUT.png", positional);
  const auto fail = [&](std::string_view sentence) -> std::optional<MultiviewFrameArguments> {
    status = usageError(multiviewFrameWords(), sentence);
    return std::nullopt;
  };
  if (const std::optional<int> parsedStatus = parseWords(app, args, multiviewFrameWords())) {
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
  const auto [atEnd, atError] =
      std::from_chars(at.data(), at.data() + at.size(), parsed.atMilliseconds);
  if (atError != std::errc() || atEnd != at.data() + at.size() || parsed.atMilliseconds < 0 ||
      parsed.atMilliseconds > std::numeric_limits<std::int64_t>::max() / 1'000'000)
    return fail("--at takes a whole number of milliseconds, not \"" + at + "\".");
  if (*sizeGiven) {
    const std::size_t x = size.find('x');
    int w = 0, h = 0;
    const bool ok = x != std::string::npos &&
                    std::from_chars(size.data(), size.data() + x, w).ptr == size.data() + x &&
                    std::from_chars(size.data() + x + 1, size.data() + size.size(), h).ptr ==
                        size.data() + size.size() &&
                    w >= 1 && h >= 1 && w <= kMultiviewLargestSide && h <= kMultiviewLargestSide;
    if (!ok) return fail("--size takes WIDTHxHEIGHT, each from 1 to 16384, not \"" + size + "\".");
    parsed.width = w;
    parsed.height = h;
  }
  if (*modeGiven) {
    const std::optional<ExternalProgramScalingMode> m =
        fromString<ExternalProgramScalingMode>(mode);
    if (!m) return fail("--mode takes fit, fill or pixelAccurate, not \"" + mode + "\".");
    parsed.mode = *m;
  }
  if (positional.size() != 2) return fail("a show file and an output picture are needed.");
  parsed.show = positional[0];
  parsed.output = positional[1];
  return parsed;
}

int multiviewFrameCommand(const Arguments& args) {
  int status = 0;
  const std::optional<MultiviewFrameArguments> parsed = parseMultiviewFrame(args, status);
  if (!parsed) return status;
  Show show;
  try {
    show = openedShow(parsed->show);
  } catch (const std::exception& error) {
    print(stderr, error.what());
    return 1;
  }
  try {
    const MediaTimestamp at(parsed->atMilliseconds * 1'000'000);
    const ProgramFrameScene scene =
        programFrameScene(show, parsed->pictures, parsed->script, at, false);
    const MultiviewRenderPlan plan = MultiviewRenderPlanMaker::make(
        show, OverlayCaptureDemandResolver::programInputIDs(scene.state),
        scene.state.previewInputID, {});
    MultiviewComposer composer(parsed->mode);
    const LiveStoreMonitorFrameProvider inputs{scene.hub};
    const auto frames = composer.frames(
        plan,
        [&] {
          return std::optional(MonitorRenderFrame{LiveVideoFrameSurface::pixelBuffer(scene.program),
                                                  1, std::nullopt, std::nullopt, std::nullopt,
                                                  false});
        },
        [&](const Uuid& id) { return inputs.frame(id); });
    std::optional<PixelBuffer> picture = PixelBuffer::make(parsed->width, parsed->height);
    if (!picture) throw Error("There is not enough memory for a picture of that size.");
    RenderContext context;
    context.render(
        composer.composed(plan, frames, ImageRect::make(0, 0, parsed->width, parsed->height)),
        *picture);
    writePNG(*picture, parsed->output);
  } catch (const std::exception& error) {
    print(stderr, errorText(error, &show));
    return 1;
  }
  return 0;
}

}  // namespace

std::string_view multiviewCommandsUsage() {
  return "vorlantic multiview frame SHOW --picture INPUT=FILE … [--switch SCRIPT.json] --at MS "
         "[--size WxH] [--mode fit|fill|pixelAccurate] OUT.png\n";
}

int multiviewCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(multiviewCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"frame", multiviewFrameCommand}};
  return runSubcommand({"vorlantic multiview", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools

#include "sources/statistics/statistics_card_renderer.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

#include "audio/engine/meters/meter_scale.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

namespace {

struct Colour {
  double red, green, blue;
};
constexpr Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

constexpr Colour background = rgb(17, 17, 20);
constexpr Colour panelFill = rgb(28, 28, 33);
constexpr Colour textColour = rgb(242, 242, 245);
constexpr Colour secondary = rgb(154, 154, 163);
constexpr Colour track = rgb(56, 56, 56);
constexpr Colour green = rgb(30, 228, 151);
constexpr Colour amber = rgb(253, 203, 55);
constexpr Colour red = rgb(229, 72, 77);
constexpr Colour grey = rgb(110, 110, 118);

Colour hexColour(std::string_view hex) {
  unsigned value = 0;
  const std::string_view digits = hex.substr(std::min<std::size_t>(1, hex.size()));
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc{} || end != digits.data() + digits.size()) return {0, 0, 0};
  return rgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
             static_cast<int>(value & 0xFF));
}

std::string_view titleOf(StatisticsSection section) {
  switch (section) {
    case StatisticsSection::streams:
      return "STREAM DESTINATIONS";
    case StatisticsSection::system:
      return "SYSTEM";
    case StatisticsSection::recording:
      return "RECORDING";
    case StatisticsSection::disk:
      return "DISK SPACE";
    case StatisticsSection::meters:
      return "BUS METERS";
  }
  return "";
}

// Text through one Pango layout: the system's sans-serif, bold for titles, tabular digits
// for values. Names are always plain text, never markup.
class Texts {
 public:
  explicit Texts(cairo_t* cairo, PangoFontMap* fonts)
      : cairo_(cairo), context_(pango_font_map_create_context(fonts)) {
    pango_cairo_update_context(cairo, context_);
    layout_ = pango_layout_new(context_);
    description_ = pango_font_description_from_string("sans-serif");
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout_);
  }
  ~Texts() {
    pango_font_description_free(description_);
    g_object_unref(layout_);
    g_object_unref(context_);
  }
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;

  // Sets the layout up; `maximumWidth` cuts the end with "…".
  void prepare(std::string_view text, double size, bool bold, bool tabularDigits,
               std::optional<double> maximumWidth) {
    pango_font_description_set_weight(description_, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description_, size * PANGO_SCALE);
    pango_layout_set_font_description(layout_, description_);
    PangoAttrList* attributes = pango_attr_list_new();
    if (tabularDigits) pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_single_paragraph_mode(layout_, TRUE);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    if (maximumWidth) {
      pango_layout_set_width(layout_, static_cast<int>(*maximumWidth * PANGO_SCALE));
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
    } else {
      pango_layout_set_width(layout_, -1);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    }
  }
  double width() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }
  // Draws the prepared text with its baseline at `baseline`.
  void show(double x, double baseline, Colour colour) {
    const double ascent = static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
    cairo_set_source_rgb(cairo_, colour.red, colour.green, colour.blue);
    cairo_move_to(cairo_, x, baseline - ascent);
    pango_cairo_show_layout(cairo_, layout_);
  }

 private:
  cairo_t* cairo_;
  PangoContext* context_;
  PangoLayout* layout_;
  PangoFontDescription* description_;
};

void fillRectangle(cairo_t* cairo, double x, double y, double w, double h, Colour colour) {
  cairo_set_source_rgb(cairo, colour.red, colour.green, colour.blue);
  cairo_rectangle(cairo, x, y, w, h);
  cairo_fill(cairo);
}

struct RowCursor {
  cairo_t* cairo;
  Texts& texts;
  double top, left, right, bottom, u;

  bool fits() const { return top + 1.3 * u <= bottom; }

  bool line(std::string_view leftText, std::optional<std::string> rightText,
            std::optional<Colour> dot, Colour leftColour, Colour rightColour) {
    if (!fits()) return false;
    const double baseline = top + u;
    double start = left;
    if (dot) {
      const double diameter = 0.55 * u;
      cairo_set_source_rgb(cairo, dot->red, dot->green, dot->blue);
      cairo_arc(cairo, left + diameter / 2, baseline - 0.62 * u + diameter / 2, diameter / 2, 0,
                2 * M_PI);
      cairo_fill(cairo);
      start = left + u;
    }
    double room = right - start - 0.6 * u;
    if (rightText) {
      texts.prepare(*rightText, u, false, true, std::nullopt);
      const double width = texts.width();
      texts.show(right - width, baseline, rightColour);
      room -= width;
    }
    texts.prepare(leftText, u, false, false, std::max(room, u));
    texts.show(start, baseline, leftColour);
    top += 1.5 * u;
    return true;
  }

  void bar(std::optional<double> fraction, Colour colour) {
    const double barTop = top - 0.35 * u;
    fillRectangle(cairo, left, barTop, right - left, 0.28 * u, track);
    if (fraction)
      fillRectangle(cairo, left, barTop, (right - left) * std::clamp(*fraction, 0.0, 1.0), 0.28 * u,
                    colour);
    top += 0.25 * u;
  }

  void meter(const StatisticsCardRenderer::Meter& meter) {
    if (!fits()) return;
    texts.prepare(meter.label, u, false, false, std::nullopt);
    texts.show(left, top + u, textColour);
    const double x0 = left + 4.2 * u;
    const double width = right - x0;
    const auto channel = [&](double barTop, float peak, float hold) {
      const double height = 0.38 * u;
      fillRectangle(cairo, x0, barTop, width, height, track);
      if (peak > 0) {
        const double position = MeterScale::position(20 * std::log10(peak));
        if (position > 0) {
          cairo_pattern_t* gradient =
              cairo_pattern_create_linear(x0, barTop + height / 2, x0 + width, barTop + height / 2);
          for (const auto& stop : MeterScale::colorStops()) {
            const Colour c = hexColour(stop.hex);
            cairo_pattern_add_color_stop_rgb(gradient, stop.location, c.red, c.green, c.blue);
          }
          cairo_pattern_set_extend(gradient, CAIRO_EXTEND_NONE);
          cairo_set_source(cairo, gradient);
          cairo_rectangle(cairo, x0, barTop, width * position, height);
          cairo_fill(cairo);
          cairo_pattern_destroy(gradient);
        }
      }
      if (hold > 0) {
        const double decibels = 20 * std::log10(hold);
        const double position = MeterScale::position(decibels);
        if (position > 0)
          fillRectangle(cairo, x0 + width * position - 0.08 * u, barTop, 0.16 * u, height,
                        decibels >= -1.0001 ? red : textColour);
      }
    };
    channel(top + 0.25 * u, meter.level.leftPeak, meter.level.leftHold);
    channel(top + 0.75 * u, meter.level.rightPeak, meter.level.rightHold);
    top += 1.5 * u;
  }
};

std::string percentText(const std::optional<std::int64_t>& percent) {
  return percent ? std::to_string(*percent) + "%" : "\xE2\x80\x94";
}

void drawStreams(const StatisticsSnapshot& snapshot, RowCursor& rows) {
  using S = StatisticsSnapshot;
  if (snapshot.destinations.empty()) {
    rows.line("No stream destinations", std::nullopt, std::nullopt, secondary, secondary);
    return;
  }
  if (!snapshot.isStreaming)
    rows.line("Not streaming", std::nullopt, std::nullopt, secondary, secondary);
  for (const S::Destination& destination : snapshot.destinations) {
    Colour dot = grey;
    std::string status;
    if (std::holds_alternative<S::Off>(destination.status)) {
      status = "Off";
    } else if (std::holds_alternative<S::Connecting>(destination.status)) {
      dot = amber;
      status = "Connecting";
    } else if (const auto* retrying = std::get_if<S::Retrying>(&destination.status)) {
      dot = amber;
      status = "Retrying (" + std::to_string(retrying->attempt) + ")";
    } else if (std::holds_alternative<S::Live>(destination.status)) {
      dot = green;
      if (destination.liveSeconds)
        status = StatisticsCardRenderer::elapsed(static_cast<double>(*destination.liveSeconds));
      if (destination.sentKilobits) {
        if (!status.empty()) status += " \xC2\xB7 ";
        status += StatisticsCardRenderer::grouped(*destination.sentKilobits) + " kbps";
      }
      if (status.empty()) status = "Live";
    } else {
      dot = red;
      status = "Failed";
    }
    rows.line(destination.name, status, dot, textColour, textColour);
  }
}

void drawSystem(const StatisticsSnapshot& snapshot, RowCursor& rows) {
  const auto usage = [&rows](const char* name, const std::optional<std::int64_t>& percent) {
    if (!rows.line(name, percentText(percent), std::nullopt, textColour, textColour)) return;
    std::optional<double> fraction;
    if (percent) fraction = static_cast<double>(*percent) / 100.0;
    rows.bar(fraction, green);
  };
  usage("CPU", snapshot.cpuPercent);
  usage("GPU", snapshot.gpuPercent);
  rows.line("Memory",
            snapshot.memoryBytes
                ? StatisticsCardRenderer::bytes(static_cast<std::int64_t>(*snapshot.memoryBytes))
                : std::string("\xE2\x80\x94"),
            std::nullopt, textColour, textColour);
}

void drawRecording(const StatisticsSnapshot& snapshot, RowCursor& rows) {
  using R = StatisticsCardRenderer;
  const std::string dotSeparator = " \xC2\xB7 ";
  const auto& program = snapshot.recording;
  if (program.isRecording) {
    std::string right = R::elapsed(program.elapsed);
    if (program.byteCount > 0) right += dotSeparator + R::bytes(program.byteCount);
    if (program.lostFrames > 0)
      right +=
          dotSeparator + R::grouped(static_cast<std::int64_t>(program.lostFrames)) + " dropped";
    rows.line("Program", right, red, textColour, textColour);
  } else {
    rows.line("Program", std::string("Not recording"), grey, textColour, secondary);
  }
  const auto& inputs = snapshot.inputRecording;
  if (inputs.isRecording) {
    const std::string left =
        inputs.inputCount == 1 ? "1 input" : std::to_string(inputs.inputCount) + " inputs";
    std::string right = R::elapsed(inputs.elapsed);
    if (inputs.byteCount > 0) right += dotSeparator + R::bytes(inputs.byteCount);
    if (inputs.troubledCount > 0)
      right += dotSeparator + std::to_string(inputs.troubledCount) + " with problems";
    rows.line(left, right, inputs.troubledCount > 0 ? amber : red, textColour, textColour);
  } else {
    rows.line("Inputs", std::string("Not recording"), grey, textColour, secondary);
  }
}

void drawDisk(const StatisticsSnapshot& snapshot, RowCursor& rows) {
  for (const auto& volume : snapshot.volumes) {
    if (!volume.availableBytes || !volume.totalBytes || *volume.totalBytes < 1) {
      rows.line(volume.name, std::string("Not reachable"), std::nullopt, textColour, red);
      continue;
    }
    const auto free = *volume.availableBytes;
    if (!rows.line(volume.name, StatisticsCardRenderer::bytes(free) + " free", std::nullopt,
                   textColour, textColour))
      continue;
    const double used = 1.0 - static_cast<double>(free) / static_cast<double>(*volume.totalBytes);
    rows.bar(used, free < 20'000'000'000 ? red : used > 0.9 ? amber : green);
    if (!rows.fits()) continue;
    std::string uses;
    for (std::size_t i = 0; i < volume.uses.size(); ++i) {
      if (i > 0) uses += ", ";
      uses += volume.uses[i];
    }
    rows.texts.prepare(uses, 0.7 * rows.u, false, false, std::nullopt);
    rows.texts.show(rows.left, rows.top + 0.7 * rows.u, secondary);
    rows.top += 1.05 * rows.u;
  }
}

void drawCard(cairo_t* cairo, double W, double H, const StatisticsInputSettings& settings,
              const StatisticsSnapshot& snapshot,
              const std::vector<StatisticsCardRenderer::Meter>& meters) {
  fillRectangle(cairo, 0, 0, W, H, background);
  // One font map for every card, kept for the run and used by one drawing at a time: its
  // font caches are then made once and stay reachable (Pango's own default map is one
  // per thread and lost with it).
  static std::mutex fontsInUse;
  static PangoFontMap* const fonts = pango_cairo_font_map_new();
  const std::lock_guard lock(fontsInUse);
  Texts texts(cairo, fonts);
  const auto& sections = settings.sections;
  if (sections.empty()) {
    texts.prepare("Statistics: nothing turned on", 0.04 * H, false, false, std::nullopt);
    texts.show(W / 2 - texts.width() / 2, H / 2, secondary);
    return;
  }
  const std::size_t n = sections.size();
  const int columns = n == 1 ? 1 : 2;
  const int rowCount = n == 1 ? 1 : static_cast<int>((n + 1) / 2);
  const double m = 0.04 * H;
  const double g = 0.025 * H;
  const double u = rowCount == 1 ? 0.05 * H : rowCount == 2 ? 0.04 * H : 0.03 * H;
  const double panelWidth = (W - 2 * m - g * (columns - 1)) / columns;
  const double panelHeight = (H - 2 * m - g * (rowCount - 1)) / rowCount;
  for (std::size_t i = 0; i < n; ++i) {
    const int column = columns == 1 ? 0 : static_cast<int>(i % 2);
    const int row = static_cast<int>(i / 2);
    const double x = m + column * (panelWidth + g);
    const double y = m + (columns == 1 ? 0 : row) * (panelHeight + g);
    const double width = (n % 2 == 1 && n > 1 && i == n - 1) ? W - 2 * m : panelWidth;
    // The panel, its corners rounded.
    const double radius = 0.4 * u;
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cairo, x + width - radius, y + panelHeight - radius, radius, 0, M_PI / 2);
    cairo_arc(cairo, x + radius, y + panelHeight - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
    cairo_set_source_rgb(cairo, panelFill.red, panelFill.green, panelFill.blue);
    cairo_fill(cairo);

    const double contentLeft = x + 0.8 * u;
    const double contentRight = x + width - 0.8 * u;
    const double contentTop = y + 0.7 * u;
    const double contentBottom = y + panelHeight - 0.7 * u;
    texts.prepare(titleOf(sections[i]), 0.7 * u, true, false, std::nullopt);
    texts.show(contentLeft, contentTop + 0.7 * u, secondary);
    RowCursor rows{cairo, texts, contentTop + 1.6 * u, contentLeft, contentRight, contentBottom, u};
    switch (sections[i]) {
      case StatisticsSection::streams:
        drawStreams(snapshot, rows);
        break;
      case StatisticsSection::system:
        drawSystem(snapshot, rows);
        break;
      case StatisticsSection::recording:
        drawRecording(snapshot, rows);
        break;
      case StatisticsSection::disk:
        drawDisk(snapshot, rows);
        break;
      case StatisticsSection::meters:
        for (const auto& meter : meters) rows.meter(meter);
        break;
    }
  }
}

}  // namespace

bool StatisticsCardRenderer::draw(std::uint8_t* pixels, int width, int height, std::size_t stride,
                                  const StatisticsInputSettings& settings,
                                  const StatisticsSnapshot& snapshot,
                                  const std::vector<Meter>& meters, bool toBT709) {
  if (pixels == nullptr || width < 1 || height < 1 ||
      stride < static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)))
    return false;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width,
                                                                 height, static_cast<int>(stride));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cairo = cairo_create(surface);
  drawCard(cairo, width, height, settings, snapshot, meters);
  cairo_destroy(cairo);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (toBT709) {
    // Every pixel is opaque: one lookup per channel.
    const auto& table = opaqueSRGBToBT709Table();
    for (int row = 0; row < height; ++row) {
      std::uint8_t* p = pixels + stride * static_cast<std::size_t>(row);
      for (int column = 0; column < width; ++column, p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
      }
    }
  }
  return true;
}

std::string StatisticsCardRenderer::elapsed(double seconds) {
  const auto whole =
      static_cast<std::int64_t>(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0));
  return fmt::format("{:02d}:{:02d}:{:02d}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::string StatisticsCardRenderer::grouped(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  if (negative) digits.erase(0, 1);
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  return negative ? "-" + result : result;
}

std::string StatisticsCardRenderer::bytes(std::int64_t count) {
  const double v = static_cast<double>(count) / 1e9;
  if (v >= 1000) return fmt::format("{:.1f} TB", v / 1000);
  if (v >= 10) return fmt::format("{:.0f} GB", v);
  if (v >= 1) return fmt::format("{:.1f} GB", v);
  return fmt::format("{:.0f} MB", static_cast<double>(count) / 1e6);
}

}  // namespace vorlantic

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its patterns through encoded offsets, which the leak checker cannot
// follow: the font caches Pango fills once per run would be reported as leaks at exit by
// every sanitized program that draws a card. Weak, so that a test program with
// suppressions of its own keeps them.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
// Nor is their count told on standard error, which programs' tests read.
extern "C" __attribute__((weak)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

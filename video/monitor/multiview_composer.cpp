#include "video/monitor/multiview_composer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "video/image/render_context.h"
#include "video/monitor/monitor_framing.h"
#include "video/picture/input_color_grading_stage.h"
#include "video/picture/live_picture_preview.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

const MultiviewRenderPlan& MultiviewRenderPlan::empty() {
  static const MultiviewRenderPlan plan;
  return plan;
}

MultiviewDrawnState MultiviewDrawnState::make(
    const std::vector<std::optional<MonitorRenderFrame>>& frames, std::uint64_t generation,
    MonitorDrawableSize size) {
  MultiviewDrawnState state;
  state.identities.reserve(frames.size());
  state.framings.reserve(frames.size());
  for (const auto& frame : frames) {
    state.identities.push_back(frame ? std::optional(frame->identity) : std::nullopt);
    state.framings.push_back(frame ? frame->framing : std::nullopt);
  }
  state.generation = generation;
  state.size = size;
  return state;
}

std::size_t MultiviewComposer::LabelKeyHash::operator()(const LabelKey& key) const noexcept {
  const std::size_t a = std::hash<std::string>{}(key.text);
  return a ^ (std::hash<int>{}(key.height) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

MultiviewComposer::MultiviewComposer(ExternalProgramScalingMode scalingMode,
                                     MonitorServices services)
    : scalingMode_(scalingMode),
      services_(services),
      colorGradingStage_(std::make_unique<InputColorGradingStage>(
          SharedInputPictures::Asker::interface, &services.lookStore())) {}

MultiviewComposer::~MultiviewComposer() = default;

std::vector<std::optional<MonitorRenderFrame>> MultiviewComposer::frames(
    const MultiviewRenderPlan& plan, const ProgramProvider& program, const InputProvider& input,
    const LivePicturePreview& preview) {
  std::vector<std::optional<MonitorRenderFrame>> result;
  result.reserve(plan.windows.size());
  for (const MultiviewRenderPlan::Window& window : plan.windows) {
    if (window.showsProgram) {
      result.push_back(program ? program() : std::nullopt);
      continue;
    }
    if (!window.inputID || !input) {
      result.emplace_back();
      continue;
    }
    std::optional<MonitorRenderFrame> frame = input(*window.inputID);
    if (frame) {
      frame->framing = plan.framing ? plan.framing(*window.inputID) : std::nullopt;
      frame->color = preview.pictureAdjustment(window.inputID, window.color);
    }
    result.push_back(std::move(frame));
  }
  return result;
}

std::vector<std::optional<MonitorRenderFrame>> MultiviewComposer::frames(
    const MultiviewRenderPlan& plan, const ProgramProvider& program,
    const InputProvider& input) const {
  return frames(plan, program, input, services_.picturePreview());
}

ImageRect MultiviewComposer::canvasRect(const ImageRect& bounds,
                                        ExternalProgramScalingMode scalingMode) {
  constexpr double aspect = 16.0 / 9.0;
  const double a = bounds.width() / bounds.height();
  double width = 0;
  double height = 0;
  if ((scalingMode == ExternalProgramScalingMode::fill) == (a < aspect)) {
    height = bounds.height();
    width = height * aspect;
  } else {
    width = bounds.width();
    height = width / aspect;
  }
  return ImageRect::make(bounds.midX() - width / 2, bounds.midY() - height / 2, width, height);
}

Image MultiviewComposer::framed(const Image& image, const MonitorInputFraming& framing) {
  return MonitorFraming::framed(image, framing);
}

Image MultiviewComposer::picture(const MonitorRenderFrame& frame, const ImageRect& rect) {
  const Image source = MonitorFraming::image(frame.surface);
  if (source.isEmpty()) return {};
  Image image = colorGradingStage_->graded(source, frame.color, frame.gradingIdentity(),
                                           services_.pictures());
  if (frame.framing) image = framed(image, *frame.framing);
  const ImageRect extent = image.extent();
  if (!(extent.width() > 0) || !(extent.height() > 0) || extent.isInfinite()) return {};
  const double s = std::min(rect.height() / extent.height(), rect.width() / extent.width());
  const double x = rect.midX() - s * extent.width() / 2 - s * extent.minX;
  const double y = rect.midY() - s * extent.height() / 2 - s * extent.minY;
  const Image fitted = image.transformed(
      AffineTransform::scale(s, s).concatenating(AffineTransform::translation(x, y)));
  return fitted.composited(Image::colour(ImageColour::black()).cropped(rect)).cropped(rect);
}

Image MultiviewComposer::decorations(const MultiviewRenderPlan::Window& window,
                                     const ImageRect& rect, double widthLimit) {
  Image result;
  const double b = std::max(rect.height() * 0.015, 3.0);
  const std::optional<ImageColour> colour =
      window.tally == MultiviewRenderPlan::Tally::program   ? std::optional(programTallyColour)
      : window.tally == MultiviewRenderPlan::Tally::preview ? std::optional(previewTallyColour)
                                                            : std::nullopt;
  if (colour) {
    const Image flat = Image::colour(*colour);
    const ImageRect strips[] = {
        ImageRect::make(rect.minX, rect.minY, rect.width(), b),
        ImageRect::make(rect.minX, rect.maxY - b, rect.width(), b),
        ImageRect::make(rect.minX, rect.minY, b, rect.height()),
        ImageRect::make(rect.maxX - b, rect.minY, b, rect.height()),
    };
    for (const ImageRect& strip : strips) result = flat.cropped(strip).composited(result);
  }
  const int h = static_cast<int>(std::round(std::max(rect.height() * 0.075, 14.0)));
  if (window.label.empty()) return result;
  const std::optional<PixelBuffer> bitmap = labelImage(window.label, h, widthLimit);
  if (!bitmap) return result;
  const double w = std::min(rect.width() - 2 * b, static_cast<double>(bitmap->width()));
  if (!(w > 0)) return result;
  const Image label = Image::buffer(*bitmap)
                          .cropped(ImageRect::make(0, 0, w, bitmap->height()))
                          .translated(rect.midX() - w / 2, rect.minY + b + 2);
  return label.composited(result);
}

namespace {

// Enough characters to cover `limit` pixels: every glyph that moves the pen moves it by
// at least a pixel at these sizes. Cut at a character boundary.
std::string_view multiviewLabelPrefix(std::string_view text, double limit) {
  const std::size_t characters = static_cast<std::size_t>(std::ceil(limit)) * 2 + 16;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == characters)
      return text.substr(0, i);
  }
  return text;
}

// One font map for the process, kept for its whole life (the per-thread default ones
// leave fontconfig's patterns behind when a draw queue ends); Pango's objects are not
// shared across threads, so captions are laid out one at a time.
PangoFontMap* multiviewFontMap() {
  static PangoFontMap* const map = pango_cairo_font_map_new();
  return map;
}
std::mutex multiviewFontLock;

}  // namespace

std::optional<PixelBuffer> MultiviewComposer::labelImage(const std::string& text, int height,
                                                         double widthLimit) {
  const LabelKey key{text, height};
  {
    std::lock_guard guard(lock_);
    const auto found = labelImages_.find(key);
    // A label cut for narrower bounds is drawn again when wider ones need more of it.
    if (found != labelImages_.end() &&
        (!found->second.isCut || found->second.bitmap.width() >= std::ceil(widthLimit)))
      return found->second.bitmap;
  }
  if (height < 1 || !(widthLimit >= 1)) return std::nullopt;
  const double h = height;
  const double p = h * 0.4;
  const std::string_view shown = multiviewLabelPrefix(text, widthLimit);

  std::unique_lock fontGuard(multiviewFontLock);
  PangoContext* pango = pango_font_map_create_context(multiviewFontMap());
  PangoLayout* layout = pango_layout_new(pango);
  PangoFontDescription* font = pango_font_description_from_string("sans-serif Bold");
  pango_font_description_set_absolute_size(font, h * 0.62 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  const double t = static_cast<double>(logical.width) / PANGO_SCALE;
  const double full = std::ceil(2 * p + t);
  const double limit = std::ceil(widthLimit);
  const bool isCut = full > limit || shown.size() < text.size();
  const double bitmapWidth = std::min(full, limit);
  const int baseline = pango_layout_get_baseline(layout);

  std::optional<PixelBuffer> bitmap;
  if (bitmapWidth >= 1) bitmap = PixelBuffer::make(static_cast<std::int64_t>(bitmapWidth), height);
  if (bitmap) {
    // Cairo's ARGB32 is premultiplied BGRA in memory, top row first: our layout.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        bitmap->mutableData(), CAIRO_FORMAT_ARGB32, bitmap->width(), bitmap->height(),
        static_cast<int>(bitmap->bytesPerRow()));
    cairo_t* cr = cairo_create(surface);
    const double r = h * 0.2;
    const double w = full;  // the plate's right end may lie past a cut bitmap
    cairo_new_sub_path(cr);
    cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.72);
    cairo_fill(cr);
    // The baseline sits h × 0.28 above the bottom edge.
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, p, h - h * 0.28 - static_cast<double>(baseline) / PANGO_SCALE);
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    bitmap->publish();
  }
  g_object_unref(layout);
  g_object_unref(pango);
  fontGuard.unlock();
  if (!bitmap) return std::nullopt;

  std::lock_guard guard(lock_);
  if (labelImages_.size() > labelCacheLimit) labelImages_.clear();
  labelImages_.insert_or_assign(key, Label{*bitmap, isCut});
  ++labelsDrawn_;
  return bitmap;
}

std::size_t MultiviewComposer::labelCacheCount() const {
  std::lock_guard guard(lock_);
  return labelImages_.size();
}

std::uint64_t MultiviewComposer::labelsDrawn() const {
  std::lock_guard guard(lock_);
  return labelsDrawn_;
}

Image MultiviewComposer::composed(const MultiviewRenderPlan& plan,
                                  const std::vector<std::optional<MonitorRenderFrame>>& frames,
                                  const ImageRect& bounds) {
  const ImageRect c = canvasRect(bounds, scalingMode_);
  const double gap = std::max(c.width() * 0.0012, 2.0);
  Image image = Image::colour(ImageColour::black()).cropped(bounds);
  const std::size_t count = std::min(plan.windows.size(), frames.size());
  for (std::size_t i = 0; i < count; ++i) {
    const MultiviewRenderPlan::Window& window = plan.windows[i];
    const MultiviewFrame& f = window.frame;
    const ImageRect rect =
        ImageRect::make(c.minX + f.x * c.width(), c.maxY - (f.y + f.width) * c.height(),
                        f.width * c.width(), f.width * c.height())
            .insetBy(gap, gap);
    Image shown = frames[i] ? picture(*frames[i], rect) : Image();
    if (shown.isEmpty()) shown = Image::colour(placeholderColour).cropped(rect.insetBy(1, 1));
    image = shown.composited(image);
    image = decorations(window, rect, bounds.width()).composited(image);
  }
  return image.cropped(bounds);
}

// The renderer.

namespace {

std::chrono::nanoseconds multiviewPeriod(double framesPerSecond) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::trunc(1e9 / framesPerSecond)));
}

}  // namespace

std::shared_ptr<MultiviewLayerRenderer> MultiviewLayerRenderer::make(
    const std::string& label, double framesPerSecond, ExternalProgramScalingMode scalingMode,
    MultiviewComposer::ProgramProvider program, MultiviewComposer::InputProvider input,
    MonitorServices services) {
  return std::make_shared<MultiviewLayerRenderer>(Private{}, label, framesPerSecond, scalingMode,
                                                  std::move(program), std::move(input), services);
}

MultiviewLayerRenderer::MultiviewLayerRenderer(Private, const std::string& label,
                                               double framesPerSecond,
                                               ExternalProgramScalingMode scalingMode,
                                               MultiviewComposer::ProgramProvider program,
                                               MultiviewComposer::InputProvider input,
                                               MonitorServices services)
    : programProvider_(std::move(program)),
      inputProvider_(std::move(input)),
      composer_(scalingMode, services),
      context_(std::make_unique<RenderContext>()),
      cachePolicy_(std::make_unique<ProgramSourceCachePolicy>()),
      storedFramesPerSecond_(std::max(framesPerSecond, 1.0)),
      plan_(MultiviewRenderPlan::empty()),
      drawQueue_(std::string(queuePrefix) + label) {}

MultiviewLayerRenderer::~MultiviewLayerRenderer() { timer_.cancel(); }

void MultiviewLayerRenderer::setDrawable(std::shared_ptr<MonitorDrawable> drawable) {
  std::lock_guard guard(lock_);
  drawable_ = std::move(drawable);
}

double MultiviewLayerRenderer::framesPerSecond() const {
  std::lock_guard guard(lock_);
  return storedFramesPerSecond_;
}

std::uint64_t MultiviewLayerRenderer::planGeneration() const {
  std::lock_guard guard(lock_);
  return planGeneration_;
}

void MultiviewLayerRenderer::setPlan(MultiviewRenderPlan plan) {
  std::lock_guard guard(lock_);
  plan_ = std::move(plan);
  ++planGeneration_;
}

void MultiviewLayerRenderer::scheduleLocked() {
  std::weak_ptr<MultiviewLayerRenderer> weak = weak_from_this();
  timer_ = drawQueue_.every(std::chrono::nanoseconds::zero(), multiviewPeriod(framesPerSecond()),
                            std::chrono::milliseconds(2), [weak] {
                              if (const auto renderer = weak.lock()) renderer->drawIfNeeded();
                            });
}

void MultiviewLayerRenderer::start() {
  std::lock_guard guard(timerLock_);
  isStarted_ = true;
  scheduleLocked();
}

void MultiviewLayerRenderer::setFramesPerSecond(double framesPerSecond) {
  const double rate = std::max(framesPerSecond, 1.0);
  {
    std::lock_guard guard(lock_);
    if (rate == storedFramesPerSecond_) return;
    storedFramesPerSecond_ = rate;
  }
  std::lock_guard guard(timerLock_);
  if (isStarted_) scheduleLocked();
}

void MultiviewLayerRenderer::stop() {
  {
    std::lock_guard guard(timerLock_);
    isStarted_ = false;
    timer_.cancel();
  }
  std::lock_guard guard(lock_);
  drawable_.reset();
}

void MultiviewLayerRenderer::drawIfNeeded() {
  std::shared_ptr<MonitorDrawable> drawable;
  MultiviewRenderPlan plan;
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    drawable = drawable_;
    plan = plan_;
    generation = planGeneration_;
  }
  if (!drawable) return;
  const MonitorDrawableSize size = drawable->size();
  if (size.width <= 0 || size.height <= 0) return;
  const auto frames = composer_.frames(plan, programProvider_, inputProvider_);
  MultiviewDrawnState state = MultiviewDrawnState::make(frames, generation, size);
  {
    std::lock_guard guard(lock_);
    if (lastDrawn_ == state) return;
  }
  std::optional<PixelBuffer> picture = drawable->nextPicture();
  if (!picture) return;
  const Image image =
      composer_.composed(plan, frames, ImageRect::make(0, 0, picture->width(), picture->height()));
  context_->render(image, *picture);
  if (cachePolicy_->evictsAfterRendering(frames,
                                         [](const std::optional<MonitorRenderFrame>& frame) {
                                           return frame ? &frame->surface : nullptr;
                                         }))
    context_->clearCaches();
  drawable->present(std::move(*picture), {});
  std::lock_guard guard(lock_);
  lastDrawn_ = std::move(state);
}

}  // namespace vorlantic

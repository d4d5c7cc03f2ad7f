#pragma once

// Applies an input's joined picture settings to its picture: key, correction and grading,
// look, black-and-white, blur, sharpening and vignette, in that order. Colour steps are
// colour cubes on graded image nodes, kept in small caches so that a setting that stays
// the same costs only its application; spatial effects are computed at once into a
// buffer of the stage, with float intermediates quantised once. One stage per renderer,
// used from one thread at a time; nothing is allocated per frame once warm.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/picture/input_chroma_key.h"
#include "model/picture/input_color_adjustment.h"
#include "model/picture/input_video_effects.h"
#include "video/hub/live_video_frame.h"
#include "video/image/image.h"
#include "video/image/pixel_buffer.h"
#include "video/image/render_context.h"
#include "video/picture/color_cube_grade.h"
#include "video/picture/color_look_store.h"
#include "video/picture/shared_input_pictures.h"

namespace vorlantic {

class WorkerPool;

class InputColorGradingStage {
 public:
  static constexpr std::size_t adjustmentCacheSize = 16;
  static constexpr std::size_t lookCacheSize = 8;
  static constexpr std::size_t keyCacheSize = 16;
  static constexpr int cubeDimension = 32;

  using Asker = SharedInputPictures::Asker;
  using Filter = std::shared_ptr<const ColorCubeGrade>;

  // Null look store and pool: the shared ones.
  explicit InputColorGradingStage(Asker asker = Asker::interface, ColorLookStore* looks = nullptr,
                                  WorkerPool* pool = nullptr);
  ~InputColorGradingStage();
  InputColorGradingStage(const InputColorGradingStage&) = delete;
  InputColorGradingStage& operator=(const InputColorGradingStage&) = delete;

  // The neutral adjustment without saturation.
  static const InputColorAdjustment& blackAndWhite();

  // The graded picture; the very same image when nothing is to be done.
  Image graded(const Image& image, const std::optional<InputColorAdjustment>& adjustment,
               const std::optional<LiveVideoFrameIdentity>& frame, SharedInputPictures& shared) {
    return graded(image, adjustment ? &*adjustment : nullptr, frame, shared);
  }
  // The same without making an optional, which copies the adjustment (null: none).
  Image graded(const Image& image, const InputColorAdjustment* adjustment,
               const std::optional<LiveVideoFrameIdentity>& frame, SharedInputPictures& shared);
  // Blur, sharpening and vignette of the picture within `extent`.
  Image applyingSpatialEffects(const InputVideoEffects& effects, const Image& image,
                               const ImageRect& extent);

  // The cached cube of each kind; a miss bakes it over the worker pool.
  Filter filter(const InputColorAdjustment& adjustment);
  Filter keyFilter(const InputChromaKey& key);
  Filter lookFilter(const ColorLookStore::Cube& cube);

  Asker asker() const { return asker_; }
  // Cubes baked so far (for tests and benchmarks).
  std::uint64_t bakes() const { return bakes_; }

 private:
  struct Step {
    const ImageGrade* grade = nullptr;
    float mix = 1;  // below 1: dissolve toward the step's output
  };
  struct AdjustmentEntry {
    InputColorAdjustment adjustment;
    Filter filter;
  };
  struct LookEntry {
    std::uint64_t cubeID = 0;
    Filter filter;
  };
  struct KeyEntry {
    InputChromaKey key;
    Filter filter;
  };

  Image gradedItself(const Image& image, const InputColorAdjustment& adjustment);
  Image spatial(const Image& image, const ImageRect& extent, const Step* steps, std::size_t count,
                const InputVideoEffects& effects);
  void retire(Filter filter);
  bool preparePictures(int width, int height);

  Asker asker_;
  ColorLookStore* looks_;
  WorkerPool* pool_;
  std::vector<AdjustmentEntry> cache_;
  std::vector<LookEntry> lookCache_;
  std::vector<KeyEntry> keyCache_;
  // Evicted filters live on a while, since images made before still name them.
  std::array<Filter, 16> retired_;
  std::size_t nextRetired_ = 0;
  std::uint64_t bakes_ = 0;

  // The spatial path's own pictures, made again only when the size changes.
  RenderContext context_;
  std::unique_ptr<PixelBufferPool> sourcePool_;
  std::unique_ptr<PixelBufferPool> outputPool_;
  std::vector<float> picture_;
  std::vector<float> scratch_;
  std::vector<float> blurred_;
};

}  // namespace vorlantic

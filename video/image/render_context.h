#pragma once

// Evaluates an Image into a buffer. The recipe is first planned for the destination
// (transforms folded into each source, axis-aligned scales run once through the scaler,
// whole-pixel moves turned into row copies, what an opaque picture covers marked), then
// the plan is drawn in tiles on the worker pool, all layers of a tile in one pass with
// float intermediates quantised once. Each row is followed down from its top layer: the
// stretches one opaque source covers (a mosaic's windows between their edges) are copied,
// and only the rest is blended. Tiles outside every extent are only cleared.
// Nothing is allocated once the context has drawn a frame like it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "video/image/image.h"
#include "video/image/image_scaler.h"

namespace vorlantic {

class WorkerPool;

class RenderContext {
 public:
  explicit RenderContext(WorkerPool* pool = nullptr);  // null: the shared pool
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  // Draws the image's part over (0, 0, width, height) into the destination, which must
  // be writable; the image's y 0 is the destination's bottom row. False when it is not.
  bool render(const Image& image, PixelBuffer& destination);
  // The same into raw rows.
  void render(const Image& image, std::uint8_t* destination, std::size_t bytesPerRow, int width,
              int height);

  // Drops the scaled intermediates kept between frames.
  void clearCaches();

  struct Plan;

 private:
  WorkerPool* pool_;
  ImageScaler scaler_;
  std::unique_ptr<Plan> plan_;
};

}  // namespace vorlantic

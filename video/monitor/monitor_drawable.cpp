#include "video/monitor/monitor_drawable.h"

#include "platform/host_clock.h"

namespace vorlantic {

OffscreenMonitorDrawable::OffscreenMonitorDrawable(int width, int height)
    : pool_(std::make_unique<PixelBufferPool>(width, height, pictureCount)) {}

MonitorDrawableSize OffscreenMonitorDrawable::size() const {
  std::lock_guard guard(lock_);
  return {pool_->width(), pool_->height()};
}

std::optional<PixelBuffer> OffscreenMonitorDrawable::nextPicture() {
  std::lock_guard guard(lock_);
  return pool_->makePixelBuffer();
}

void OffscreenMonitorDrawable::present(PixelBuffer picture, const Presented& presented) {
  picture.setOpaque(true);
  picture.publish();
  {
    std::lock_guard guard(lock_);
    last_ = std::move(picture);
  }
  presentedCount_.fetch_add(1);
  if (presented) presented(static_cast<double>(hostClockNanoseconds()) / 1e9);
}

void OffscreenMonitorDrawable::resize(int width, int height) {
  auto pool = std::make_unique<PixelBufferPool>(width, height, pictureCount);
  std::lock_guard guard(lock_);
  pool_ = std::move(pool);
}

std::optional<PixelBuffer> OffscreenMonitorDrawable::lastPresented() const {
  std::lock_guard guard(lock_);
  return last_;
}

}  // namespace vorlantic

#pragma once

// What a monitor draws into: pictures of the drawable's pixel size from a small pool, and
// a way to show one. A window, an NDI sender or an external display hosts a drawable;
// headless, the offscreen drawable keeps the last picture shown.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "video/image/pixel_buffer.h"

namespace vorlantic {

struct MonitorDrawableSize {
  int width = 0;
  int height = 0;

  bool operator==(const MonitorDrawableSize&) const = default;
};

class MonitorDrawable {
 public:
  // Called with the time the picture was shown, in seconds on the host clock; 0 when it
  // was not shown.
  using Presented = std::function<void(double presentedTime)>;

  virtual ~MonitorDrawable() = default;

  // Any thread.
  virtual MonitorDrawableSize size() const = 0;
  // A writable picture of the drawable's size; none while every picture is held.
  virtual std::optional<PixelBuffer> nextPicture() = 0;
  // Shows a picture taken from nextPicture; `presented` may be empty.
  virtual void present(PixelBuffer picture, const Presented& presented) = 0;
  // The display's refresh rate, when known.
  virtual std::optional<double> refreshRate() const = 0;
};

// Three pictures; presenting shows at once and keeps the picture as the last one shown.
class OffscreenMonitorDrawable final : public MonitorDrawable {
 public:
  static constexpr std::size_t pictureCount = 3;

  // Throws std::invalid_argument for a size below 1.
  OffscreenMonitorDrawable(int width, int height);

  MonitorDrawableSize size() const override;
  std::optional<PixelBuffer> nextPicture() override;
  void present(PixelBuffer picture, const Presented& presented) override;
  std::optional<double> refreshRate() const override { return std::nullopt; }

  // The layout of the hosting view changed; pictures of the old size stay valid.
  void resize(int width, int height);

  // The last picture shown (published), or none before the first.
  std::optional<PixelBuffer> lastPresented() const;
  std::uint64_t presentedCount() const { return presentedCount_.load(); }

 private:
  mutable std::mutex lock_;
  std::unique_ptr<PixelBufferPool> pool_;
  std::optional<PixelBuffer> last_;
  std::atomic<std::uint64_t> presentedCount_{0};
};

}  // namespace vorlantic

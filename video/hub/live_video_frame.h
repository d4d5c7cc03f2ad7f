#pragma once

// The pictures sources publish into the live-picture hub, and the short time-ordered
// queue of an input that presents its frames by their time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "model/media/media_timing.h"
#include "platform/uuid.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

// A still picture: RGBA 8-bit, alpha premultiplied, rows top-down, with its own colour
// tags (a decoded still is sRGB). Shared by reference; identity is the object.
struct StillImage {
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  std::vector<std::uint8_t> pixels;
  PixelColorTags colorTags = PixelColorTags::sRGB();
  // The same picture as Program draws it (BGRA, BT.709, published), made by the still's
  // maker before the still is shared, so that a cut to it converts nothing on the
  // cadence's tick. Empty: Program converts it at its first draw.
  PixelBuffer canvasPicture;

  // Nothing for a size below 1 or above what a pixel buffer may hold.
  static std::shared_ptr<const StillImage> make(int width, int height,
                                                std::vector<std::uint8_t> rgba,
                                                PixelColorTags tags = PixelColorTags::sRGB());
};

class LiveVideoFrameSurface {
 public:
  struct Image {
    std::shared_ptr<const StillImage> image;
    bool operator==(const Image& other) const { return image == other.image; }
  };
  struct PixelBuffer {
    vorlantic::PixelBuffer buffer;
    bool operator==(const PixelBuffer&) const = default;
  };
  // A canvas buffer drawn by a renderer of our own.
  struct Texture {
    vorlantic::PixelBuffer buffer;
    bool operator==(const Texture&) const = default;
  };
  using Value = std::variant<Image, PixelBuffer, Texture>;

  LiveVideoFrameSurface(Value value) : value_(std::move(value)) {}
  static LiveVideoFrameSurface image(std::shared_ptr<const StillImage> still) {
    return Value{Image{std::move(still)}};
  }
  static LiveVideoFrameSurface pixelBuffer(vorlantic::PixelBuffer buffer) {
    return Value{PixelBuffer{std::move(buffer)}};
  }
  static LiveVideoFrameSurface texture(vorlantic::PixelBuffer buffer) {
    return Value{Texture{std::move(buffer)}};
  }

  const Value& value() const noexcept { return value_; }
  // The still of an `image` surface, else null.
  const StillImage* still() const noexcept;
  // The buffer of a `pixelBuffer` or `texture` surface, else null.
  const vorlantic::PixelBuffer* buffer() const noexcept;
  int width() const noexcept;
  int height() const noexcept;

  // Same case, same object.
  bool operator==(const LiveVideoFrameSurface&) const = default;

 private:
  Value value_;
};

struct LiveVideoFrame {
  TimestampedMediaSampleDescriptor descriptor;
  LiveVideoFrameSurface surface;
  std::optional<std::uint64_t> revision;  // present on every frame out of the hub

  bool operator==(const LiveVideoFrame&) const = default;
};

struct LiveVideoRenderSnapshot {
  LiveVideoFrameSurface surface;
  std::uint64_t revision = 0;

  bool operator==(const LiveVideoRenderSnapshot&) const = default;
};

struct LiveVideoFrameIdentity {
  Uuid inputID;
  std::uint64_t revision = 0;

  bool operator==(const LiveVideoFrameIdentity&) const = default;
};

// The newest frames of an input that presents by time, oldest first.
template <class Payload>
struct PresentationTimedFrames {
  static constexpr std::size_t capacity = 4;

  struct Frame {
    std::int64_t presentationNanoseconds = 0;
    std::uint64_t sequenceNumber = 0;
    Payload surface;
  };
  struct Report {
    std::int64_t repeatedTicks = 0;
    std::int64_t skippedFrames = 0;
    std::int64_t ticks = 0;
    bool operator==(const Report&) const = default;
  };

  std::vector<Frame> frames;
  std::optional<std::uint64_t> lastShownSequence;
  Report report;

  PresentationTimedFrames() { frames.reserve(capacity + 1); }

  void append(Frame frame) {
    if (!frames.empty() && frames.back().sequenceNumber >= frame.sequenceNumber) {
      // The source started over.
      frames.clear();
      lastShownSequence.reset();
    }
    frames.push_back(std::move(frame));
    if (frames.size() > capacity)
      frames.erase(frames.begin(),
                   frames.begin() + static_cast<std::ptrdiff_t>(frames.size() - capacity));
  }

  std::optional<Payload> frame(std::int64_t dueBy) {
    if (frames.empty()) return std::nullopt;
    std::size_t chosen = 0;
    for (std::size_t i = frames.size(); i-- > 0;) {
      if (frames[i].presentationNanoseconds <= dueBy) {
        chosen = i;
        break;
      }
    }
    if (chosen > 0)
      frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(chosen));
    const Frame& shown = frames.front();
    ++report.ticks;
    if (lastShownSequence) {
      if (shown.sequenceNumber == *lastShownSequence)
        ++report.repeatedTicks;
      else if (shown.sequenceNumber > *lastShownSequence + 1)
        report.skippedFrames +=
            static_cast<std::int64_t>(shown.sequenceNumber - *lastShownSequence - 1);
    }
    lastShownSequence = shown.sequenceNumber;
    return shown.surface;
  }
};

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::LiveVideoFrameIdentity> {
  std::size_t operator()(const vorlantic::LiveVideoFrameIdentity& identity) const noexcept {
    const std::size_t a = std::hash<vorlantic::Uuid>{}(identity.inputID);
    return a ^ (std::hash<std::uint64_t>{}(identity.revision) + 0x9e3779b97f4a7c15ull + (a << 6) +
                (a >> 2));
  }
};

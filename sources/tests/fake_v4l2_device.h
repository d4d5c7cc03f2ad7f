#pragma once

// A V4L2 camera in memory, at the ioctl seam: the kernel here has no V4L2. It answers
// the calls the backend makes as a UVC driver does, keeps four mappable buffers, and lets
// a test fill the next queued buffer (as the camera delivering a picture), refuse S_PARM,
// refuse the open, or vanish while streaming.

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sources/capture/v4l2_device.h"

namespace vorlantic::cameratesting {

struct FakeV4L2Size {
  std::uint32_t width = 0, height = 0;
  bool stepwiseSize = false;          // a size range up to this size
  std::vector<v4l2_fract> intervals;  // discrete
  std::optional<std::pair<v4l2_fract, v4l2_fract>> stepwiseIntervals;  // shortest, longest
};

// A camera is described by value and then shared: its lock starts afresh in each copy.
struct FreshMutex : std::mutex {
  FreshMutex() = default;
  FreshMutex(const FreshMutex&) : std::mutex() {}
  FreshMutex& operator=(const FreshMutex&) { return *this; }
};
struct FreshCondition : std::condition_variable_any {
  FreshCondition() = default;
  FreshCondition(const FreshCondition&) : std::condition_variable_any() {}
  FreshCondition& operator=(const FreshCondition&) { return *this; }
};

struct FakeV4L2Camera {
  V4L2DeviceNode node;
  std::string card = "USB Camera";
  std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<std::pair<std::uint32_t, std::vector<FakeV4L2Size>>> formats;
  int openError = 0;
  bool refusesFrameRate = false;
  bool isAccessible = true;
  std::uint32_t bytesPerRowPadding = 0;

  // What the backend set.
  v4l2_pix_format format{};
  v4l2_fract timePerFrame{1, 30};
  int openCount = 0;

  // Streaming.
  FreshMutex lock;
  FreshCondition changed;
  std::vector<std::vector<std::uint8_t>> buffers;
  std::deque<std::uint32_t> queued;
  std::deque<v4l2_buffer> ready;
  bool isStreaming = false;
  bool isGone = false;
  std::uint32_t sequence = 0;

  // The camera delivers: the oldest queued buffer gets the bytes (and `bytesused`, which
  // may claim more than was written). False when the backend holds every buffer.
  bool deliver(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> bytesUsed = {},
               std::optional<timeval> monotonic = {}) {
    std::lock_guard guard(lock);
    if (!isStreaming || queued.empty()) return false;
    const std::uint32_t index = queued.front();
    queued.pop_front();
    std::vector<std::uint8_t>& buffer = buffers[index];
    std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
    v4l2_buffer done{};
    done.index = index;
    done.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    done.memory = V4L2_MEMORY_MMAP;
    done.bytesused = bytesUsed.value_or(static_cast<std::uint32_t>(bytes.size()));
    done.length = static_cast<std::uint32_t>(buffer.size());
    done.sequence = sequence++;
    if (monotonic) {
      done.flags |= V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      done.timestamp = *monotonic;
    } else {
      done.flags |= V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
    }
    ready.push_back(done);
    changed.notify_all();
    return true;
  }

  void unplug() {
    std::lock_guard guard(lock);
    isGone = true;
    changed.notify_all();
  }

  std::size_t queuedCount() {
    std::lock_guard guard(lock);
    return queued.size();
  }
};

class FakeV4L2Device final : public V4L2Device {
 public:
  explicit FakeV4L2Device(std::shared_ptr<FakeV4L2Camera> camera) : camera_(std::move(camera)) {}

  int ioctl(unsigned long request, void* argument) override {
    FakeV4L2Camera& c = *camera_;
    std::unique_lock guard(c.lock);
    if (c.isGone) return -ENODEV;
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* capability = static_cast<v4l2_capability*>(argument);
        *capability = {};
        std::strncpy(reinterpret_cast<char*>(capability->card), c.card.c_str(),
                     sizeof capability->card - 1);
        std::strncpy(reinterpret_cast<char*>(capability->driver), "uvcvideo",
                     sizeof capability->driver - 1);
        capability->capabilities = c.capabilities | V4L2_CAP_DEVICE_CAPS;
        capability->device_caps = c.capabilities;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        if (description->index >= c.formats.size()) return -EINVAL;
        description->pixelformat = c.formats[description->index].first;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        const auto* sizes = sizesOf(size->pixel_format);
        if (!sizes || size->index >= sizes->size()) return -EINVAL;
        const FakeV4L2Size& s = (*sizes)[size->index];
        if (s.stepwiseSize) {
          size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          size->stepwise = {16, s.width, 16, 16, s.height, 16};
        } else {
          size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          size->discrete = {s.width, s.height};
        }
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        const FakeV4L2Size* s = sizeOf(interval->pixel_format, interval->width, interval->height);
        if (!s) return -EINVAL;
        if (s->stepwiseIntervals) {
          if (interval->index > 0) return -EINVAL;
          interval->type = V4L2_FRMIVAL_TYPE_STEPWISE;
          interval->stepwise = {
              s->stepwiseIntervals->first, s->stepwiseIntervals->second, {1, 1000}};
          return 0;
        }
        if (interval->index >= s->intervals.size()) return -EINVAL;
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete = s->intervals[interval->index];
        return 0;
      }
      case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        const FakeV4L2Size* s =
            sizeOf(format->fmt.pix.pixelformat, format->fmt.pix.width, format->fmt.pix.height);
        if (!s) {
          // As drivers do: the nearest they have, here their first.
          if (c.formats.empty() || c.formats[0].second.empty()) return -EINVAL;
          format->fmt.pix.pixelformat = c.formats[0].first;
          format->fmt.pix.width = c.formats[0].second[0].width;
          format->fmt.pix.height = c.formats[0].second[0].height;
        }
        fill(format->fmt.pix);
        c.format = format->fmt.pix;
        return 0;
      }
      case VIDIOC_G_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        if (c.format.width == 0) {
          c.format.pixelformat = c.formats.at(0).first;
          c.format.width = c.formats[0].second.at(0).width;
          c.format.height = c.formats[0].second[0].height;
          fill(c.format);
        }
        format->fmt.pix = c.format;
        return 0;
      }
      case VIDIOC_S_PARM: {
        if (c.refusesFrameRate) return -EINVAL;
        auto* parameters = static_cast<v4l2_streamparm*>(argument);
        c.timePerFrame = parameters->parm.capture.timeperframe;
        parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        return 0;
      }
      case VIDIOC_G_PARM: {
        auto* parameters = static_cast<v4l2_streamparm*>(argument);
        parameters->parm.capture.timeperframe = c.timePerFrame;
        parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        c.buffers.clear();
        c.queued.clear();
        c.ready.clear();
        const std::size_t size = c.format.sizeimage;
        for (std::uint32_t i = 0; i < request->count; ++i) c.buffers.emplace_back(size);
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= c.buffers.size()) return -EINVAL;
        buffer->length = static_cast<std::uint32_t>(c.buffers[buffer->index].size());
        buffer->m.offset = buffer->index * 4096u;
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= c.buffers.size()) return -EINVAL;
        c.queued.push_back(buffer->index);
        return 0;
      }
      case VIDIOC_DQBUF: {
        if (c.ready.empty()) return -EAGAIN;
        *static_cast<v4l2_buffer*>(argument) = c.ready.front();
        c.ready.pop_front();
        return 0;
      }
      case VIDIOC_STREAMON:
        c.isStreaming = true;
        return 0;
      case VIDIOC_STREAMOFF:
        c.isStreaming = false;
        c.queued.clear();
        c.ready.clear();
        return 0;
      default:
        return -ENOTTY;
    }
  }

  void* map(std::size_t length, std::int64_t offset) override {
    std::lock_guard guard(camera_->lock);
    const auto index = static_cast<std::size_t>(offset / 4096);
    if (index >= camera_->buffers.size() || camera_->buffers[index].size() != length)
      return nullptr;
    return camera_->buffers[index].data();
  }
  void unmap(void*, std::size_t) override {}

  int waitReadable(int timeoutMilliseconds) override {
    std::unique_lock guard(camera_->lock);
    camera_->changed.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                              [&] { return camera_->isGone || !camera_->ready.empty(); });
    if (camera_->isGone) return -ENODEV;
    return camera_->ready.empty() ? 0 : 1;
  }

 private:
  const std::vector<FakeV4L2Size>* sizesOf(std::uint32_t fourcc) const {
    for (const auto& [format, sizes] : camera_->formats)
      if (format == fourcc) return &sizes;
    return nullptr;
  }
  const FakeV4L2Size* sizeOf(std::uint32_t fourcc, std::uint32_t width,
                             std::uint32_t height) const {
    if (const auto* sizes = sizesOf(fourcc))
      for (const FakeV4L2Size& s : *sizes)
        if (s.width == width && s.height == height) return &s;
    return nullptr;
  }
  void fill(v4l2_pix_format& format) const {
    const std::uint32_t padding = camera_->bytesPerRowPadding;
    format.field = V4L2_FIELD_NONE;
    switch (format.pixelformat) {
      case V4L2_PIX_FMT_NV12:
        format.bytesperline = format.width + padding;
        format.sizeimage = format.bytesperline * format.height * 3 / 2;
        break;
      case V4L2_PIX_FMT_YUYV:
        format.bytesperline = 2 * format.width + padding;
        format.sizeimage = format.bytesperline * format.height;
        break;
      default:
        format.bytesperline = 0;
        format.sizeimage = format.width * format.height * 2;
    }
  }

  std::shared_ptr<FakeV4L2Camera> camera_;
};

class FakeV4L2DeviceLayer final : public V4L2DeviceLayer {
 public:
  std::map<std::string, std::shared_ptr<FakeV4L2Camera>> cameras;

  std::shared_ptr<FakeV4L2Camera> add(std::string path, FakeV4L2Camera setup = {}) {
    auto camera = std::make_shared<FakeV4L2Camera>();
    camera->node = setup.node;
    camera->node.path = path;
    camera->card = setup.card;
    camera->capabilities = setup.capabilities;
    camera->formats = setup.formats;
    cameras[path] = camera;
    return camera;
  }

  std::vector<V4L2DeviceNode> nodes() override {
    std::vector<V4L2DeviceNode> found;
    for (const auto& [path, camera] : cameras) found.push_back(camera->node);
    return found;
  }
  V4L2DeviceNode node(const std::string& path) override {
    const auto found = cameras.find(path);
    return found == cameras.end() ? V4L2DeviceNode{} : found->second->node;
  }
  std::unique_ptr<V4L2Device> open(const std::string& path, int& error) override {
    const auto found = cameras.find(path);
    if (found == cameras.end()) {
      error = ENOENT;
      return nullptr;
    }
    if (found->second->openError != 0) {
      error = found->second->openError;
      return nullptr;
    }
    ++found->second->openCount;
    return std::make_unique<FakeV4L2Device>(found->second);
  }
  bool isAccessible(const std::string& path) override {
    const auto found = cameras.find(path);
    return found != cameras.end() && found->second->isAccessible;
  }

  // A hot-plug: the node is added and announced to the watch, as udev would.
  std::function<void(const V4L2DeviceNode&)> watcher;
  std::shared_ptr<void> watchAdditions(std::function<void(const V4L2DeviceNode&)> added) override {
    watcher = std::move(added);
    // Released: nothing more is announced.
    return std::shared_ptr<void>(this, [this](void*) { watcher = nullptr; });
  }
  void plugIn(std::string path, FakeV4L2Camera setup = {}) {
    const V4L2DeviceNode node = add(std::move(path), std::move(setup))->node;
    if (watcher) watcher(node);
  }
};

}  // namespace vorlantic::cameratesting

#include "sources/capture/v4l2_camera_backend.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "sources/capture/camera_capture_error.h"
#include "sources/capture/camera_timestamp_translator.h"

namespace vorlantic {

namespace {

std::optional<CameraPixelFormat> pixelFormatOf(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_NV12:
      return CameraPixelFormat::nv12;
    case V4L2_PIX_FMT_YUYV:
      return CameraPixelFormat::yuyv;
    case V4L2_PIX_FMT_MJPEG:
      return CameraPixelFormat::mjpeg;
    default:
      return std::nullopt;
  }
}

std::uint32_t fourccOf(CameraPixelFormat format) {
  switch (format) {
    case CameraPixelFormat::nv12:
      return V4L2_PIX_FMT_NV12;
    case CameraPixelFormat::yuyv:
      return V4L2_PIX_FMT_YUYV;
    case CameraPixelFormat::mjpeg:
      return V4L2_PIX_FMT_MJPEG;
  }
  return 0;
}

std::string text(const std::uint8_t* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

// An ioctl retried while a signal interrupts it.
int control(V4L2Device& device, unsigned long request, void* argument) {
  int result;
  do result = device.ioctl(request, argument);
  while (result == -EINTR);
  return result;
}

std::uint32_t capabilitiesOf(const v4l2_capability& capability) {
  return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                          : capability.capabilities;
}

double ratePerSecond(const v4l2_fract& interval) {
  return static_cast<double>(interval.denominator) / static_cast<double>(interval.numerator);
}

// The frame-rate ranges of one size: a discrete interval is a fixed range, a stepwise or
// continuous one a range from its longest to its shortest interval.
std::vector<CameraFrameRateRange> rateRanges(V4L2Device& device, std::uint32_t fourcc,
                                             std::uint32_t width, std::uint32_t height) {
  std::vector<CameraFrameRateRange> ranges;
  for (std::uint32_t index = 0;; ++index) {
    v4l2_frmivalenum interval{};
    interval.index = index;
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    if (control(device, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (interval.discrete.numerator == 0 || interval.discrete.denominator == 0) continue;
      const double rate = ratePerSecond(interval.discrete);
      ranges.push_back({rate, rate});
    } else {
      const v4l2_fract& shortest = interval.stepwise.min;
      const v4l2_fract& longest = interval.stepwise.max;
      if (shortest.numerator == 0 || shortest.denominator == 0 || longest.numerator == 0 ||
          longest.denominator == 0)
        break;
      ranges.push_back({ratePerSecond(longest), ratePerSecond(shortest)});
      break;  // one stepwise entry describes them all
    }
  }
  return ranges;
}

struct Size {
  std::uint32_t width, height;
};

// A stepwise or continuous size range is offered at its largest size.
std::vector<Size> frameSizes(V4L2Device& device, std::uint32_t fourcc) {
  std::vector<Size> sizes;
  for (std::uint32_t index = 0;; ++index) {
    v4l2_frmsizeenum size{};
    size.index = index;
    size.pixel_format = fourcc;
    if (control(device, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back({size.discrete.width, size.discrete.height});
    } else {
      sizes.push_back({size.stepwise.max_width, size.stepwise.max_height});
      break;
    }
  }
  return sizes;
}

std::string reasonOf(int error) { return std::strerror(error); }

class V4L2CameraStream final : public CameraStream {
 public:
  V4L2CameraStream(std::unique_ptr<V4L2Device> device, CameraStreamHandlers handlers)
      : device_(std::move(device)), handlers_(std::move(handlers)) {}
  ~V4L2CameraStream() override { stop(); }

  // Throws CameraCaptureError.
  void start(const CameraDeviceEntry& entry, const CameraStreamRequest& request) {
    V4L2Device& device = *device_;
    v4l2_capability capability{};
    if (const int result = control(device, VIDIOC_QUERYCAP, &capability); result != 0)
      throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
    const std::uint32_t caps = capabilitiesOf(capability);
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
      throw CameraCaptureError::of(CameraCaptureError::Code::couldNotAddVideoInput);

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request.candidateIndex) {
      const auto index = static_cast<std::size_t>(*request.candidateIndex);
      if (index >= entry.candidates.size() || index >= entry.candidatePixelFormats.size())
        throw CameraCaptureError::of(CameraCaptureError::Code::requestedVideoFormatUnavailable);
      const CameraFormatCandidate& candidate = entry.candidates[index];
      format.fmt.pix.width = static_cast<std::uint32_t>(candidate.width);
      format.fmt.pix.height = static_cast<std::uint32_t>(candidate.height);
      format.fmt.pix.pixelformat = fourccOf(entry.candidatePixelFormats[index]);
      format.fmt.pix.field = V4L2_FIELD_ANY;
      if (const int result = control(device, VIDIOC_S_FMT, &format); result != 0)
        throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
      if (format.fmt.pix.width != static_cast<std::uint32_t>(candidate.width) ||
          format.fmt.pix.height != static_cast<std::uint32_t>(candidate.height) ||
          format.fmt.pix.pixelformat != fourccOf(entry.candidatePixelFormats[index]))
        throw CameraCaptureError::of(CameraCaptureError::Code::requestedVideoFormatUnavailable);
    } else if (const int result = control(device, VIDIOC_G_FMT, &format); result != 0) {
      throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
    }
    const auto pixelFormat = pixelFormatOf(format.fmt.pix.pixelformat);
    if (!pixelFormat || format.fmt.pix.width == 0 || format.fmt.pix.height == 0 ||
        format.fmt.pix.width > 16384 || format.fmt.pix.height > 16384)
      throw CameraCaptureError::of(CameraCaptureError::Code::requestedVideoFormatUnavailable);
    frame_.width = static_cast<int>(format.fmt.pix.width);
    frame_.height = static_cast<int>(format.fmt.pix.height);
    frame_.pixelFormat = *pixelFormat;
    frame_.bytesPerRow = *pixelFormat == CameraPixelFormat::mjpeg
                             ? 0
                             : static_cast<std::ptrdiff_t>(format.fmt.pix.bytesperline);
    if (frame_.bytesPerRow == 0 && *pixelFormat != CameraPixelFormat::mjpeg)
      frame_.bytesPerRow =
          *pixelFormat == CameraPixelFormat::yuyv ? 2 * frame_.width : frame_.width;

    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request.frameDuration) {
      const MediaTime& duration = *request.frameDuration;
      if (duration.value <= 0 || duration.value > 0xffffffffLL || duration.timescale <= 0)
        throw CameraCaptureError::of(CameraCaptureError::Code::invalidRequestedFrameRate);
      parameters.parm.capture.timeperframe.numerator = static_cast<std::uint32_t>(duration.value);
      parameters.parm.capture.timeperframe.denominator =
          static_cast<std::uint32_t>(duration.timescale);
      if (control(device, VIDIOC_S_PARM, &parameters) != 0)
        throw CameraCaptureError::of(CameraCaptureError::Code::invalidRequestedFrameRate);
    } else if (control(device, VIDIOC_G_PARM, &parameters) != 0) {
      parameters = {};
    }
    const v4l2_fract& perFrame = parameters.parm.capture.timeperframe;
    if (perFrame.numerator > 0 && perFrame.denominator > 0)
      frame_.durationNanoseconds = static_cast<std::int64_t>(
          static_cast<long double>(perFrame.numerator) * 1e9L / perFrame.denominator + 0.5L);

    v4l2_requestbuffers buffers{};
    buffers.count = V4L2CameraBackend::bufferCount;
    buffers.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffers.memory = V4L2_MEMORY_MMAP;
    if (const int result = control(device, VIDIOC_REQBUFS, &buffers); result != 0)
      throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
    if (buffers.count == 0)
      throw CameraCaptureError::of(CameraCaptureError::Code::couldNotAddVideoOutput);
    hasBuffers_ = true;
    for (std::uint32_t index = 0; index < buffers.count; ++index) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = index;
      if (const int result = control(device, VIDIOC_QUERYBUF, &buffer); result != 0)
        throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
      void* address = device.map(buffer.length, buffer.m.offset);
      if (!address) throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(ENOMEM));
      mappings_.push_back({static_cast<std::uint8_t*>(address), buffer.length});
      if (const int result = control(device, VIDIOC_QBUF, &buffer); result != 0)
        throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int result = control(device, VIDIOC_STREAMON, &type); result != 0)
      throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(-result));
    isStreaming_ = true;
    thread_ = std::thread([this] { poll(); });
  }

  void stop() override {
    isStopping_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    if (!device_) return;
    if (isStreaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      control(*device_, VIDIOC_STREAMOFF, &type);
      isStreaming_ = false;
    }
    for (const Mapping& mapping : mappings_) device_->unmap(mapping.address, mapping.length);
    mappings_.clear();
    if (hasBuffers_) {
      v4l2_requestbuffers none{};
      none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      none.memory = V4L2_MEMORY_MMAP;
      control(*device_, VIDIOC_REQBUFS, &none);
      hasBuffers_ = false;
    }
    device_.reset();
  }

  bool isStreaming() const override { return isStreaming_; }

 private:
  struct Mapping {
    std::uint8_t* address;
    std::size_t length;
  };

  // The poll thread: every ready buffer is dequeued, the newest handed on, the others
  // requeued and counted as dropped.
  void poll() {
    V4L2Device& device = *device_;
    while (!isStopping_.load(std::memory_order_relaxed)) {
      const int ready = device.waitReadable(100);
      if (ready == 0 || ready == -EINTR) continue;
      if (ready < 0) {
        fail(-ready);
        return;
      }
      std::optional<v4l2_buffer> newest;
      for (;;) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        const int result = control(device, VIDIOC_DQBUF, &buffer);
        if (result == -EAGAIN) break;
        if (result != 0) {
          fail(-result);
          return;
        }
        if (newest) {
          requeue(*newest);
          if (handlers_.dropped) handlers_.dropped();
        }
        newest = buffer;
      }
      if (!newest) continue;
      deliver(*newest);
      requeue(*newest);
    }
  }

  void deliver(const v4l2_buffer& buffer) {
    const bool isMapped = buffer.index < mappings_.size();
    const Mapping mapping = isMapped ? mappings_[buffer.index] : Mapping{nullptr, 0};
    // The driver's own figures are checked against the mapping before a byte is read.
    if (!isMapped || buffer.bytesused > mapping.length || (buffer.flags & V4L2_BUF_FLAG_ERROR)) {
      if (handlers_.dropped) handlers_.dropped();
      return;
    }
    CameraFrame frame = frame_;
    frame.data = mapping.address;
    frame.size = buffer.bytesused;
    if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
      frame.deviceNanoseconds = CameraTimestampTranslator::nanosecondsOf(buffer.timestamp.tv_sec,
                                                                         buffer.timestamp.tv_usec)
                                    .value_or(-1);
    if (handlers_.frame) handlers_.frame(frame);
  }

  void requeue(v4l2_buffer buffer) {
    if (const int result = control(*device_, VIDIOC_QBUF, &buffer);
        result != 0 && result != -EINVAL)
      VorlanticLog::video().default_("A camera buffer could not be queued again: {}",
                                     reasonOf(-result));
  }

  void fail(int error) {
    if (handlers_.failed) handlers_.failed(reasonOf(error));
  }

  std::unique_ptr<V4L2Device> device_;
  CameraStreamHandlers handlers_;
  CameraFrame frame_;
  std::vector<Mapping> mappings_;
  bool hasBuffers_ = false;
  bool isStreaming_ = false;
  std::atomic<bool> isStopping_{false};
  std::thread thread_;
};

}  // namespace

V4L2CameraBackend::V4L2CameraBackend(std::shared_ptr<V4L2DeviceLayer> layer)
    : layer_(std::move(layer)) {}

std::optional<CameraDeviceEntry> V4L2CameraBackend::entry(const V4L2DeviceNode& node) {
  CameraDeviceEntry entry;
  entry.descriptor.uniqueID =
      CameraDeviceCatalog::uniqueID(node.serial, node.serialShort, node.busPath);
  if (entry.descriptor.uniqueID.empty()) entry.descriptor.uniqueID = node.path;
  int error = 0;
  const std::unique_ptr<V4L2Device> device = layer_->open(node.path, error);
  v4l2_capability capability{};
  if (!device) {
    // A camera this user may not open is still listed, by udev's name, so that its input
    // can say access was not granted.
    if ((error != EACCES && error != EPERM) || node.product.empty()) return std::nullopt;
    entry.descriptor.name = node.product;
    entry.isAccessible = false;
  } else {
    if (control(*device, VIDIOC_QUERYCAP, &capability) != 0) return std::nullopt;
    const std::uint32_t caps = capabilitiesOf(capability);
    // Metadata and output nodes of a camera are left out.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return std::nullopt;
    entry.descriptor.name = text(capability.card, sizeof capability.card);
  }
  entry.descriptor.manufacturer = node.vendor;
  entry.descriptor.modelID = CameraDeviceCatalog::modelID(node.vendorID, node.productID);
  entry.descriptor.mediaKind = MediaStreamKind::video;
  entry.descriptor.deviceType = "v4l2";
  entry.devicePath = node.path;
  if (!device) return entry;

  std::vector<std::uint32_t> offered;
  for (std::uint32_t index = 0;; ++index) {
    v4l2_fmtdesc description{};
    description.index = index;
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(*device, VIDIOC_ENUM_FMT, &description) != 0) break;
    offered.push_back(description.pixelformat);
  }
  for (const CameraPixelFormat format :
       {CameraPixelFormat::nv12, CameraPixelFormat::yuyv, CameraPixelFormat::mjpeg}) {
    const std::uint32_t fourcc = fourccOf(format);
    if (std::find(offered.begin(), offered.end(), fourcc) == offered.end()) continue;
    for (const Size& size : frameSizes(*device, fourcc)) {
      CameraFormatCandidate candidate;
      candidate.index = static_cast<int>(entry.candidates.size());
      candidate.width = static_cast<int>(size.width);
      candidate.height = static_cast<int>(size.height);
      candidate.supportedSampleRateRanges = rateRanges(*device, fourcc, size.width, size.height);
      entry.candidates.push_back(std::move(candidate));
      entry.candidatePixelFormats.push_back(format);
    }
  }
  return entry;
}

std::vector<CameraDeviceEntry> V4L2CameraBackend::devices() {
  std::vector<CameraDeviceEntry> entries;
  for (const V4L2DeviceNode& node : layer_->nodes())
    if (auto found = entry(node)) entries.push_back(std::move(*found));
  return entries;
}

std::shared_ptr<void> V4L2CameraBackend::watchConnections(
    std::function<void(const std::string& device)> connected) {
  return layer_->watchAdditions([connected = std::move(connected)](const V4L2DeviceNode& node) {
    // A v4l2loopback node of our own virtual camera is no camera to bind.
    if (node.product != CameraDeviceCatalog::ownVirtualCameraCard) connected(node.path);
  });
}

std::unique_ptr<CameraStream> V4L2CameraBackend::open(const CameraDeviceEntry& device,
                                                      const CameraStreamRequest& request,
                                                      CameraStreamHandlers handlers) {
  int error = 0;
  std::unique_ptr<V4L2Device> opened = layer_->open(device.devicePath, error);
  if (!opened) {
    if (error == ENOENT || error == ENODEV || error == ENXIO)
      throw CameraCaptureError::videoDeviceUnavailable(device.descriptor.uniqueID);
    throw CameraCaptureError::couldNotCreateDeviceInput(reasonOf(error));
  }
  auto stream = std::make_unique<V4L2CameraStream>(std::move(opened), std::move(handlers));
  stream->start(device, request);
  return stream;
}

}  // namespace vorlantic

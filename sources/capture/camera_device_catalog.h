#pragma once

// The connected cameras, as one list over both backends: V4L2 devices found through udev,
// and PipeWire Video/Source nodes. A camera both list appears once and opens through
// PipeWire. Our own virtual camera is never listed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/task_queue.h"
#include "sources/capture/camera_format_catalog.h"

namespace vorlantic {

// The pixel layouts we convert, in the order they are offered.
enum class CameraPixelFormat { nv12, yuyv, mjpeg };

class CameraBackend;

// One camera as a backend lists it: what is shown, its formats, and how it is opened.
struct CameraDeviceEntry {
  CameraDeviceDescriptor descriptor;
  std::vector<CameraFormatCandidate> candidates;
  // The layout of each candidate, by its index.
  std::vector<CameraPixelFormat> candidatePixelFormats;
  // V4L2: the device node. PipeWire: the V4L2 device the node names, if any.
  std::string devicePath;
  // PipeWire: the node.name a stream targets.
  std::string nodeName;
  // False for a node this user may not read and write.
  bool isAccessible = true;
  // The backend that listed it and opens it (set by the catalog).
  std::shared_ptr<CameraBackend> backend;
  bool operator==(const CameraDeviceEntry&) const = default;
};

// One picture as a stream hands it over: valid only during the call.
struct CameraFrame {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // the bytes at data that belong to the picture
  int width = 0;
  int height = 0;
  CameraPixelFormat pixelFormat = CameraPixelFormat::nv12;
  std::ptrdiff_t bytesPerRow = 0;  // of the luma or packed plane; 0 for MJPEG
  // Host nanoseconds as the device stamped it; none: stamped at arrival.
  std::optional<std::int64_t> deviceNanoseconds;
  // None: the stream gives no duration.
  std::optional<std::int64_t> durationNanoseconds;
};

struct CameraStreamRequest {
  // None: the device keeps its current format.
  std::optional<int> candidateIndex;
  // The frame duration to set, with the format.
  std::optional<MediaTime> frameDuration;
};

// Called on the stream's own delivery thread, one call at a time.
struct CameraStreamHandlers {
  std::function<void(const CameraFrame&)> frame;
  // A picture the stream dropped (a newer one was ready, or its buffer was malformed).
  std::function<void()> dropped;
  // The stream ended without being asked (the device went away); the text says why.
  std::function<void(const std::string&)> failed;
};

class CameraStream {
 public:
  virtual ~CameraStream() = default;
  // Ends delivery; no handler is called once it returns.
  virtual void stop() = 0;
  // Whether pictures flow (the stream has been negotiated and started).
  virtual bool isStreaming() const = 0;
};

class CameraBackend {
 public:
  virtual ~CameraBackend() = default;
  virtual std::vector<CameraDeviceEntry> devices() = 0;
  // Opens and starts the camera. Throws CameraCaptureError.
  virtual std::unique_ptr<CameraStream> open(const CameraDeviceEntry& device,
                                             const CameraStreamRequest& request,
                                             CameraStreamHandlers handlers) = 0;
  // Calls `connected` on a thread of the backend's for each camera that appears from now
  // on (our own virtual camera aside), with its V4L2 node or PipeWire node name, until the
  // token is released; no call runs once that returns. Null where the backend cannot watch.
  virtual std::shared_ptr<void> watchConnections(
      std::function<void(const std::string& device)> connected) {
    (void)connected;
    return nullptr;
  }
};

class CameraDeviceCatalog {
 public:
  static constexpr const char* ownVirtualCameraCard = "Vorlantic Camera";
  static constexpr const char* ownVirtualCameraNodePrefix = "fi.quolbaxen.Vorlantic.";

  // The backends every listing asks: PipeWire first, then V4L2, unless a test set others.
  static std::vector<std::shared_ptr<CameraBackend>> backends();
  // Replaces the backends (tests, and hosts without one of them); empty restores the
  // standard ones.
  static void setBackends(std::vector<std::shared_ptr<CameraBackend>> backends);

  // Sorted for display.
  static std::vector<CameraDeviceDescriptor> videoDevices();
  // The catalog's hot-plug notice (CameraDeviceRelocation::deviceWasConnected), called on
  // `queue` whenever a backend sees a camera appear: a udev "video4linux" add, or a new
  // PipeWire camera node. It ends with the token; the queue must outlive it.
  static std::shared_ptr<void> watchConnections(TaskQueue& queue, std::function<void()> connected);
  // Every connected camera with its formats, in the order of videoDevices().
  static std::vector<CameraDeviceEntry> entries();
  // The camera with that unique id, or none.
  static std::optional<CameraDeviceEntry> device(const std::string& uniqueID);
  // The format options of one camera; empty when it is not connected.
  static std::vector<CameraFormatOption> formatOptions(const std::string& deviceUniqueID);

  // The lists of the backends as one: without our own virtual camera, a camera listed by
  // an earlier backend left out of a later one, sorted by name in the file browser's order,
  // then unique id.
  static std::vector<CameraDeviceEntry> merged(
      const std::vector<std::vector<CameraDeviceEntry>>& listings);
  static void sort(std::vector<CameraDeviceEntry>& entries);

  // The ids the V4L2 layer gives: udev's ID_SERIAL when ID_SERIAL_SHORT is set, else
  // ID_PATH; and "vvvv:pppp" from the vendor and product ids, or empty.
  static std::string uniqueID(const std::string& serial, const std::string& serialShort,
                              const std::string& path);
  static std::string modelID(const std::string& vendorID, const std::string& productID);
};

}  // namespace vorlantic

#pragma once

// The seam under the V4L2 camera backend: every call the backend makes of a video device
// node, so that tests can stand in for a kernel without V4L2.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlantic {

// One opened device node.
class V4L2Device {
 public:
  virtual ~V4L2Device() = default;
  // 0, or the negated errno.
  virtual int ioctl(unsigned long request, void* argument) = 0;
  // The buffer's mapping, or null.
  virtual void* map(std::size_t length, std::int64_t offset) = 0;
  virtual void unmap(void* address, std::size_t length) = 0;
  // Above 0 once a buffer can be dequeued, 0 after the timeout, or the negated errno;
  // POLLERR and POLLHUP count as -ENODEV.
  virtual int waitReadable(int timeoutMilliseconds) = 0;
};

// A capture node as udev lists it.
struct V4L2DeviceNode {
  std::string path;         // "/dev/video0"
  std::string serial;       // ID_SERIAL
  std::string serialShort;  // ID_SERIAL_SHORT
  std::string busPath;      // ID_PATH
  std::string vendorID;     // ID_VENDOR_ID
  std::string productID;    // ID_MODEL_ID
  std::string vendor;       // ID_VENDOR_FROM_DATABASE, else ID_VENDOR
  std::string product;      // ID_V4L_PRODUCT: the card, for a node we may not open
  bool operator==(const V4L2DeviceNode&) const = default;
};

class V4L2DeviceLayer {
 public:
  virtual ~V4L2DeviceLayer() = default;
  virtual std::vector<V4L2DeviceNode> nodes() = 0;
  // The node itself (a PipeWire node names its device by path); path left empty when
  // udev does not know it.
  virtual V4L2DeviceNode node(const std::string& path) = 0;
  // Opened read-write, non-blocking, close-on-exec; null with the errno set in `error`.
  virtual std::unique_ptr<V4L2Device> open(const std::string& path, int& error) = 0;
  // Whether this process may read and write the node.
  virtual bool isAccessible(const std::string& path) = 0;
  // Calls `added` on a thread of the layer's for each capture node that appears from now
  // on, until the returned token is released (no call runs once that returns). Null where
  // the layer cannot watch.
  virtual std::shared_ptr<void> watchAdditions(std::function<void(const V4L2DeviceNode&)> added) {
    (void)added;
    return nullptr;
  }

  // The kernel's V4L2 over libudev.
  static std::shared_ptr<V4L2DeviceLayer> system();
};

}  // namespace vorlantic

// The kernel's V4L2 device nodes, found and described by libudev.
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "sources/capture/v4l2_device.h"

namespace vorlantic {

namespace {

class SystemV4L2Device final : public V4L2Device {
 public:
  explicit SystemV4L2Device(int descriptor) : descriptor_(descriptor) {}
  ~SystemV4L2Device() override { ::close(descriptor_); }

  int ioctl(unsigned long request, void* argument) override {
    return ::ioctl(descriptor_, request, argument) == 0 ? 0 : -errno;
  }
  void* map(std::size_t length, std::int64_t offset) override {
    void* address =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, offset);
    return address == MAP_FAILED ? nullptr : address;
  }
  void unmap(void* address, std::size_t length) override { ::munmap(address, length); }
  int waitReadable(int timeoutMilliseconds) override {
    pollfd entry{descriptor_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMilliseconds);
    if (ready < 0) return -errno;
    if (ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL))) return -ENODEV;
    return ready;
  }

 private:
  int descriptor_;
};

std::string property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  return value ? value : "";
}

V4L2DeviceNode nodeOf(udev_device* device) {
  V4L2DeviceNode node;
  if (const char* path = udev_device_get_devnode(device)) node.path = path;
  node.serial = property(device, "ID_SERIAL");
  node.serialShort = property(device, "ID_SERIAL_SHORT");
  node.busPath = property(device, "ID_PATH");
  node.vendorID = property(device, "ID_VENDOR_ID");
  node.productID = property(device, "ID_MODEL_ID");
  node.vendor = property(device, "ID_VENDOR_FROM_DATABASE");
  if (node.vendor.empty()) node.vendor = property(device, "ID_VENDOR");
  node.product = property(device, "ID_V4L_PRODUCT");
  return node;
}

// udev's "video4linux" adds, read on a thread of its own until the watch is released.
class UdevAdditionWatch {
 public:
  explicit UdevAdditionWatch(std::function<void(const V4L2DeviceNode&)> added)
      : added_(std::move(added)) {}
  ~UdevAdditionWatch() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (stop_ >= 0) ::close(stop_);
    if (monitor_) udev_monitor_unref(monitor_);
    if (context_) udev_unref(context_);
  }
  UdevAdditionWatch(const UdevAdditionWatch&) = delete;
  UdevAdditionWatch& operator=(const UdevAdditionWatch&) = delete;

  bool start() {
    context_ = udev_new();
    if (!context_) return false;
    monitor_ = udev_monitor_new_from_netlink(context_, "udev");
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0)
      return false;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

 private:
  void run() {
    pollfd watched[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      if ((watched[0].revents & POLLIN) == 0) continue;
      udev_device* device = udev_monitor_receive_device(monitor_);
      if (!device) continue;
      const char* action = udev_device_get_action(device);
      if (action && std::string_view(action) == "add") {
        V4L2DeviceNode node = nodeOf(device);
        if (!node.path.empty()) added_(node);
      }
      udev_device_unref(device);
    }
  }

  std::function<void(const V4L2DeviceNode&)> added_;
  udev* context_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int stop_ = -1;
  std::thread thread_;
};

class SystemV4L2DeviceLayer final : public V4L2DeviceLayer {
 public:
  std::vector<V4L2DeviceNode> nodes() override {
    std::vector<V4L2DeviceNode> found;
    udev* context = udev_new();
    if (!context) return found;
    udev_enumerate* enumeration = udev_enumerate_new(context);
    if (enumeration) {
      udev_enumerate_add_match_subsystem(enumeration, "video4linux");
      udev_enumerate_scan_devices(enumeration);
      udev_list_entry* entry = nullptr;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration)) {
        udev_device* device =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!device) continue;
        V4L2DeviceNode node = nodeOf(device);
        if (!node.path.empty()) found.push_back(std::move(node));
        udev_device_unref(device);
      }
      udev_enumerate_unref(enumeration);
    }
    udev_unref(context);
    return found;
  }

  V4L2DeviceNode node(const std::string& path) override {
    for (V4L2DeviceNode& node : nodes())
      if (node.path == path) return node;
    return {};
  }

  std::unique_ptr<V4L2Device> open(const std::string& path, int& error) override {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
      error = errno;
      return nullptr;
    }
    return std::make_unique<SystemV4L2Device>(descriptor);
  }

  bool isAccessible(const std::string& path) override {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
  }

  std::shared_ptr<void> watchAdditions(std::function<void(const V4L2DeviceNode&)> added) override {
    auto watch = std::make_shared<UdevAdditionWatch>(std::move(added));
    if (!watch->start()) return nullptr;
    return watch;
  }
};

}  // namespace

std::shared_ptr<V4L2DeviceLayer> V4L2DeviceLayer::system() {
  static const std::shared_ptr<V4L2DeviceLayer> layer = std::make_shared<SystemV4L2DeviceLayer>();
  return layer;
}

}  // namespace vorlantic

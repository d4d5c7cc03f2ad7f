#include "sources/capture/camera_device_catalog.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "model/text/localized_standard_order.h"
#include "platform/observation.h"

namespace vorlantic {

// In the backend files: the backends this machine offers.
std::vector<std::shared_ptr<CameraBackend>> makeStandardCameraBackends();

namespace {

struct Backends {
  std::mutex lock;
  std::optional<std::vector<std::shared_ptr<CameraBackend>>> chosen;
};

Backends& registry() {
  static Backends backends;
  return backends;
}

bool isOwnVirtualCamera(const CameraDeviceEntry& entry) {
  if (entry.descriptor.deviceType == "v4l2")
    return entry.descriptor.name == CameraDeviceCatalog::ownVirtualCameraCard;
  return entry.nodeName.rfind(CameraDeviceCatalog::ownVirtualCameraNodePrefix, 0) == 0;
}

std::string hexID(const std::string& id) {
  if (id.size() != 4) return {};
  std::string lower;
  for (char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return lower;
}

}  // namespace

std::vector<std::shared_ptr<CameraBackend>> CameraDeviceCatalog::backends() {
  Backends& backends = registry();
  std::lock_guard guard(backends.lock);
  if (!backends.chosen) backends.chosen = makeStandardCameraBackends();
  return *backends.chosen;
}

void CameraDeviceCatalog::setBackends(std::vector<std::shared_ptr<CameraBackend>> chosen) {
  Backends& backends = registry();
  std::lock_guard guard(backends.lock);
  if (chosen.empty())
    backends.chosen.reset();
  else
    backends.chosen = std::move(chosen);
}

std::vector<CameraDeviceEntry> CameraDeviceCatalog::merged(
    const std::vector<std::vector<CameraDeviceEntry>>& listings) {
  std::vector<CameraDeviceEntry> all;
  std::set<std::string> listed;
  std::set<std::string> ownIDs;
  for (const auto& listing : listings)
    for (const CameraDeviceEntry& entry : listing)
      if (isOwnVirtualCamera(entry)) ownIDs.insert(entry.descriptor.uniqueID);
  for (const auto& listing : listings)
    for (const CameraDeviceEntry& entry : listing) {
      // Our virtual camera's PipeWire node may name its V4L2 device instead of ours.
      if (isOwnVirtualCamera(entry) || ownIDs.count(entry.descriptor.uniqueID)) continue;
      if (!listed.insert(entry.descriptor.uniqueID).second) continue;
      all.push_back(entry);
    }
  sort(all);
  return all;
}

void CameraDeviceCatalog::sort(std::vector<CameraDeviceEntry>& entries) {
  const LocalizedStandardOrder order;
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const CameraDeviceEntry& a, const CameraDeviceEntry& b) {
                     const int byName = order.compare(a.descriptor.name, b.descriptor.name);
                     if (byName != 0) return byName < 0;
                     return a.descriptor.uniqueID < b.descriptor.uniqueID;
                   });
}

std::vector<CameraDeviceEntry> CameraDeviceCatalog::entries() {
  std::vector<std::vector<CameraDeviceEntry>> listings;
  for (const auto& backend : backends()) {
    std::vector<CameraDeviceEntry> listing = backend->devices();
    for (CameraDeviceEntry& entry : listing) entry.backend = backend;
    listings.push_back(std::move(listing));
  }
  return merged(listings);
}

std::shared_ptr<void> CameraDeviceCatalog::watchConnections(TaskQueue& queue,
                                                            std::function<void()> connected) {
  // The backends' threads send; the subscription carries each notice to the queue and
  // drops those still queued once the watch ends. Members end in reverse order: the
  // backends stop sending before the subscription goes.
  struct Watch {
    Subject<> notices;
    Subscription subscription;
    std::vector<std::shared_ptr<void>> backendWatches;
  };
  auto watch = std::make_shared<Watch>();
  watch->subscription = watch->notices.subscribe(queue, std::move(connected));
  for (const auto& backend : backends())
    if (auto backendWatch = backend->watchConnections(
            [notices = &watch->notices](const std::string&) { notices->send(); }))
      watch->backendWatches.push_back(std::move(backendWatch));
  return watch;
}

std::vector<CameraDeviceDescriptor> CameraDeviceCatalog::videoDevices() {
  std::vector<CameraDeviceDescriptor> devices;
  for (const CameraDeviceEntry& entry : entries()) devices.push_back(entry.descriptor);
  return devices;
}

std::optional<CameraDeviceEntry> CameraDeviceCatalog::device(const std::string& uniqueID) {
  for (CameraDeviceEntry& entry : entries())
    if (entry.descriptor.uniqueID == uniqueID) return std::move(entry);
  return std::nullopt;
}

std::vector<CameraFormatOption> CameraDeviceCatalog::formatOptions(
    const std::string& deviceUniqueID) {
  const auto entry = device(deviceUniqueID);
  if (!entry) return {};
  return CameraFormatCatalog::options(entry->candidates);
}

std::string CameraDeviceCatalog::uniqueID(const std::string& serial, const std::string& serialShort,
                                          const std::string& path) {
  if (!serialShort.empty() && !serial.empty()) return serial;
  return path;
}

std::string CameraDeviceCatalog::modelID(const std::string& vendorID,
                                         const std::string& productID) {
  const std::string vendor = hexID(vendorID);
  const std::string product = hexID(productID);
  if (vendor.empty() || product.empty()) return {};
  return vendor + ":" + product;
}

}  // namespace vorlantic

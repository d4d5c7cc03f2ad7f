#include "sources/capture/pipewire_camera_backend.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/log.h"
#include "sources/capture/camera_capture_error.h"

namespace vorlantic {

namespace {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::optional<CameraPixelFormat> rawFormat(std::uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_NV12:
      return CameraPixelFormat::nv12;
    case SPA_VIDEO_FORMAT_YUY2:
      return CameraPixelFormat::yuyv;
    default:
      return std::nullopt;
  }
}

std::uint32_t spaFormat(CameraPixelFormat format) {
  return format == CameraPixelFormat::nv12 ? SPA_VIDEO_FORMAT_NV12 : SPA_VIDEO_FORMAT_YUY2;
}

double rateOf(const spa_fraction& fraction) {
  return fraction.denom == 0 ? 0 : static_cast<double>(fraction.num) / fraction.denom;
}

// One EnumFormat entry as a candidate, with its layout; none for one we do not convert.
struct EnumeratedFormat {
  CameraPixelFormat pixelFormat;
  int width = 0, height = 0;
  std::vector<CameraFrameRateRange> ranges;
};

std::optional<EnumeratedFormat> parseEnumFormat(const spa_pod* param) {
  std::uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video)
    return std::nullopt;
  EnumeratedFormat found;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
    found.pixelFormat = CameraPixelFormat::mjpeg;
  } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
    const spa_pod_prop* format = spa_pod_object_find_prop(object, nullptr, SPA_FORMAT_VIDEO_format);
    if (!format) return std::nullopt;
    std::uint32_t count = 0, choice = 0;
    const spa_pod* values = spa_pod_get_values(&format->value, &count, &choice);
    if (values->type != SPA_TYPE_Id || count == 0) return std::nullopt;
    const auto* ids = static_cast<const std::uint32_t*>(SPA_POD_BODY_CONST(values));
    // A choice of layouts offers the first we convert, in our order.
    std::optional<CameraPixelFormat> best;
    for (std::uint32_t i = choice == SPA_CHOICE_None ? 0 : 1; i < count; ++i)
      if (const auto layout = rawFormat(ids[i]); layout && (!best || *layout < *best))
        best = layout;
    if (choice == SPA_CHOICE_None) best = rawFormat(ids[0]);
    if (!best) return std::nullopt;
    found.pixelFormat = *best;
  } else {
    return std::nullopt;
  }
  if (const spa_pod_prop* size = spa_pod_object_find_prop(object, nullptr, SPA_FORMAT_VIDEO_size)) {
    std::uint32_t count = 0, choice = 0;
    const spa_pod* values = spa_pod_get_values(&size->value, &count, &choice);
    if (values->type == SPA_TYPE_Rectangle && count > 0) {
      const auto* rectangles = static_cast<const spa_rectangle*>(SPA_POD_BODY_CONST(values));
      // A range of sizes is offered at its largest.
      const spa_rectangle chosen =
          (choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) && count >= 3 ? rectangles[2]
                                                                                  : rectangles[0];
      found.width = static_cast<int>(chosen.width);
      found.height = static_cast<int>(chosen.height);
    }
  }
  if (found.width <= 0 || found.height <= 0) return std::nullopt;
  if (const spa_pod_prop* rate =
          spa_pod_object_find_prop(object, nullptr, SPA_FORMAT_VIDEO_framerate)) {
    std::uint32_t count = 0, choice = 0;
    const spa_pod* values = spa_pod_get_values(&rate->value, &count, &choice);
    if (values->type == SPA_TYPE_Fraction && count > 0) {
      const auto* fractions = static_cast<const spa_fraction*>(SPA_POD_BODY_CONST(values));
      if ((choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) && count >= 3) {
        found.ranges.push_back({rateOf(fractions[1]), rateOf(fractions[2])});
      } else if (choice == SPA_CHOICE_Enum) {
        for (std::uint32_t i = 1; i < count; ++i)
          found.ranges.push_back({rateOf(fractions[i]), rateOf(fractions[i])});
      } else {
        found.ranges.push_back({rateOf(fractions[0]), rateOf(fractions[0])});
      }
    }
  }
  return found;
}

std::string property(const spa_dict* props, const char* key) {
  const char* value = props ? spa_dict_lookup(props, key) : nullptr;
  return value ? value : "";
}

// A thread loop with a connected core, or nothing where no PipeWire runs.
struct Connection {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;

  explicit Connection(const char* name) {
    initialise();
    loop = pw_thread_loop_new(name, nullptr);
    if (!loop) return;
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) return;
    if (pw_thread_loop_start(loop) < 0) return;
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    pw_thread_loop_unlock(loop);
  }
  ~Connection() {
    if (loop) pw_thread_loop_stop(loop);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// The listing's state, touched on the loop's thread and read after the last round trip.
struct Listing {
  struct Node {
    std::uint32_t id = 0;
    std::string name, description, v4l2Path, vendor;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    std::vector<EnumeratedFormat> formats;
    Listing* listing = nullptr;
  };
  pw_thread_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  spa_hook coreListener{};
  std::map<std::uint32_t, std::unique_ptr<Node>> nodes;
  int pendingSequence = -1;
  bool isDone = false;
  bool hasFailed = false;
};

void onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                 const spa_pod* param) {
  auto* node = static_cast<Listing::Node*>(data);
  if (id != SPA_PARAM_EnumFormat || !param) return;
  if (auto format = parseEnumFormat(param)) node->formats.push_back(std::move(*format));
}

void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
              const spa_dict* props) {
  auto* listing = static_cast<Listing*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  if (property(props, PW_KEY_MEDIA_CLASS) != "Video/Source") return;
  auto node = std::make_unique<Listing::Node>();
  node->id = id;
  node->listing = listing;
  node->name = property(props, PW_KEY_NODE_NAME);
  node->description = property(props, PW_KEY_NODE_DESCRIPTION);
  if (node->description.empty()) node->description = node->name;
  node->v4l2Path = property(props, "api.v4l2.path");
  node->vendor = property(props, "device.vendor.name");
  node->proxy = static_cast<pw_proxy*>(
      pw_registry_bind(listing->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  if (!node->proxy) return;
  static const pw_node_events events = [] {
    pw_node_events e{};
    e.version = PW_VERSION_NODE_EVENTS;
    e.param = onNodeParam;
    return e;
  }();
  pw_node_add_listener(reinterpret_cast<pw_node*>(node->proxy), &node->listener, &events,
                       node.get());
  pw_node_enum_params(reinterpret_cast<pw_node*>(node->proxy), 0, SPA_PARAM_EnumFormat, 0,
                      UINT32_MAX, nullptr);
  listing->nodes[id] = std::move(node);
}

void onCoreDone(void* data, std::uint32_t id, int sequence) {
  auto* listing = static_cast<Listing*>(data);
  if (id != PW_ID_CORE || sequence != listing->pendingSequence) return;
  listing->isDone = true;
  pw_thread_loop_signal(listing->loop, false);
}

void onCoreError(void* data, std::uint32_t id, int, int, const char*) {
  auto* listing = static_cast<Listing*>(data);
  if (id != PW_ID_CORE) return;
  listing->hasFailed = true;
  pw_thread_loop_signal(listing->loop, false);
}

// One round trip: everything asked before it has been answered when it returns.
bool roundTrip(Listing& listing) {
  listing.isDone = false;
  listing.pendingSequence = pw_core_sync(listing.core, PW_ID_CORE, 0);
  while (!listing.isDone && !listing.hasFailed)
    if (pw_thread_loop_timed_wait(listing.loop, 3) != 0) return false;
  return listing.isDone;
}

// A capture stream: the loop thread's process callback hands on the newest buffer.
class PipeWireCameraStream final : public CameraStream {
 public:
  PipeWireCameraStream(CameraStreamHandlers handlers)
      : connection_("vorlantic-camera"), handlers_(std::move(handlers)) {}
  ~PipeWireCameraStream() override { stop(); }

  void start(const CameraDeviceEntry& entry, const CameraStreamRequest& request) {
    if (!connection_.core)
      throw CameraCaptureError::couldNotCreateDeviceInput("PipeWire is not running");
    std::uint8_t storage[2048];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    std::vector<const spa_pod*> params;
    const auto offer = [&](CameraPixelFormat layout, const spa_rectangle* size,
                           const spa_fraction* rate) {
      spa_pod_frame frame;
      spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
      spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), 0);
      if (layout == CameraPixelFormat::mjpeg) {
        spa_pod_builder_add(&builder, SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
                            0);
      } else {
        spa_pod_builder_add(&builder, SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                            SPA_FORMAT_VIDEO_format, SPA_POD_Id(spaFormat(layout)), 0);
      }
      const spa_rectangle smallest{1, 1}, largest{16384, 16384};
      const spa_fraction slowest{0, 1}, fastest{1000, 1}, usual{30, 1};
      if (size)
        spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(size), 0);
      else
        spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size,
                            SPA_POD_CHOICE_RANGE_Rectangle(&largest, &smallest, &largest), 0);
      if (rate)
        spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(rate), 0);
      else
        spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate,
                            SPA_POD_CHOICE_RANGE_Fraction(&usual, &slowest, &fastest), 0);
      params.push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame)));
    };
    if (request.candidateIndex) {
      const auto index = static_cast<std::size_t>(*request.candidateIndex);
      if (index >= entry.candidates.size() || index >= entry.candidatePixelFormats.size())
        throw CameraCaptureError::of(CameraCaptureError::Code::requestedVideoFormatUnavailable);
      const CameraFormatCandidate& candidate = entry.candidates[index];
      const spa_rectangle size{static_cast<std::uint32_t>(candidate.width),
                               static_cast<std::uint32_t>(candidate.height)};
      std::optional<spa_fraction> rate;
      if (request.frameDuration) {
        if (request.frameDuration->value <= 0 || request.frameDuration->value > UINT32_MAX ||
            request.frameDuration->timescale <= 0)
          throw CameraCaptureError::of(CameraCaptureError::Code::invalidRequestedFrameRate);
        rate = spa_fraction{static_cast<std::uint32_t>(request.frameDuration->timescale),
                            static_cast<std::uint32_t>(request.frameDuration->value)};
      }
      offer(entry.candidatePixelFormats[index], &size, rate ? &*rate : nullptr);
    } else {
      for (const CameraPixelFormat layout :
           {CameraPixelFormat::nv12, CameraPixelFormat::yuyv, CameraPixelFormat::mjpeg})
        offer(layout, nullptr, nullptr);
    }

    pw_thread_loop_lock(connection_.loop);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_TARGET_OBJECT,
        entry.nodeName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    stream_ = pw_stream_new(connection_.core, "Vorlantic camera", props);
    if (!stream_) {
      pw_thread_loop_unlock(connection_.loop);
      throw CameraCaptureError::couldNotCreateDeviceInput("PipeWire refused the stream");
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        static_cast<PipeWireCameraStream*>(data)->stateChanged(state, error);
      };
      e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<PipeWireCameraStream*>(data)->paramChanged(id, param);
      };
      e.process = [](void* data) { static_cast<PipeWireCameraStream*>(data)->process(); };
      return e;
    }();
    pw_stream_add_listener(stream_, &listener_, &events, this);
    const int connected = pw_stream_connect(
        stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params.data(), static_cast<std::uint32_t>(params.size()));
    if (connected < 0) {
      pw_thread_loop_unlock(connection_.loop);
      throw CameraCaptureError::couldNotCreateDeviceInput(spa_strerror(connected));
    }
    // Streaming once a format is agreed and the node runs; a camera that does not get there
    // within the limit did not start.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(PipeWireCameraBackend::streamingTimeoutMilliseconds);
    while (!isStreaming_.load() && !error_ && std::chrono::steady_clock::now() < deadline)
      pw_thread_loop_timed_wait(connection_.loop, 1);
    const std::optional<std::string> error = error_;
    pw_thread_loop_unlock(connection_.loop);
    if (error) throw CameraCaptureError::couldNotCreateDeviceInput(*error);
  }

  void stop() override {
    if (!connection_.loop || !stream_) return;
    pw_thread_loop_lock(connection_.loop);
    isStopping_ = true;
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    pw_thread_loop_unlock(connection_.loop);
  }

  bool isStreaming() const override { return isStreaming_.load(); }

 private:
  void stateChanged(pw_stream_state state, const char* error) {
    if (state == PW_STREAM_STATE_STREAMING) isStreaming_ = true;
    if (state == PW_STREAM_STATE_ERROR) error_ = error ? error : "the stream failed";
    if ((state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) &&
        isStreaming_.load() && !isStopping_ && handlers_.failed)
      handlers_.failed(error ? error : "the camera's node went away");
    pw_thread_loop_signal(connection_.loop, false);
  }

  void paramChanged(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || !param) return;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0) return;
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
      spa_video_info_mjpg info{};
      if (spa_format_video_mjpg_parse(param, &info) < 0) return;
      frame_.pixelFormat = CameraPixelFormat::mjpeg;
      frame_.width = static_cast<int>(info.size.width);
      frame_.height = static_cast<int>(info.size.height);
      frame_.durationNanoseconds = durationOf(info.framerate);
    } else {
      spa_video_info_raw info{};
      if (spa_format_video_raw_parse(param, &info) < 0) return;
      const auto layout = rawFormat(info.format);
      if (!layout) return;
      frame_.pixelFormat = *layout;
      frame_.width = static_cast<int>(info.size.width);
      frame_.height = static_cast<int>(info.size.height);
      frame_.durationNanoseconds = durationOf(info.framerate);
    }
    std::uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), 0));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header))), 0));
    pw_stream_update_params(stream_, params, 2);
  }

  static std::optional<std::int64_t> durationOf(const spa_fraction& rate) {
    if (rate.num == 0 || rate.denom == 0) return std::nullopt;
    return static_cast<std::int64_t>(1e9 * rate.denom / rate.num + 0.5);
  }

  void process() {
    pw_buffer* newest = pw_stream_dequeue_buffer(stream_);
    if (!newest) return;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
      pw_stream_queue_buffer(stream_, newest);
      if (handlers_.dropped) handlers_.dropped();
      newest = next;
    }
    deliver(*newest->buffer);
    pw_stream_queue_buffer(stream_, newest);
  }

  void deliver(const spa_buffer& buffer) {
    const auto drop = [&] {
      if (handlers_.dropped) handlers_.dropped();
    };
    if (buffer.n_datas < 1 || frame_.width <= 0) return drop();
    const spa_data& data = buffer.datas[0];
    if (!data.data || !data.chunk) return drop();
    const std::uint64_t offset = data.chunk->offset, size = data.chunk->size;
    // The chunk's own figures are checked against its block before a byte is read.
    if (offset > data.maxsize || size > data.maxsize - offset) return drop();
    CameraFrame frame = frame_;
    frame.data = static_cast<const std::uint8_t*>(data.data) + offset;
    frame.size = size;
    if (frame.pixelFormat != CameraPixelFormat::mjpeg) {
      // Some producers leave the stride to us.
      frame.bytesPerRow =
          data.chunk->stride > 0
              ? data.chunk->stride
              : (frame.pixelFormat == CameraPixelFormat::yuyv ? 2 * frame.width : frame.width);
    }
    if (const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header))))
      if (header->pts > 0) frame.deviceNanoseconds = header->pts;
    if (handlers_.frame) handlers_.frame(frame);
  }

  Connection connection_;
  CameraStreamHandlers handlers_;
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};
  CameraFrame frame_;
  std::atomic<bool> isStreaming_{false};
  bool isStopping_ = false;
  std::optional<std::string> error_;
};

}  // namespace

PipeWireCameraBackend::PipeWireCameraBackend(std::shared_ptr<V4L2DeviceLayer> v4l2)
    : v4l2_(std::move(v4l2)) {}

std::vector<CameraDeviceEntry> PipeWireCameraBackend::devices() {
  Connection connection("vorlantic-camera-list");
  if (!connection.core) return {};
  Listing listing;
  listing.loop = connection.loop;
  listing.core = connection.core;
  pw_thread_loop_lock(connection.loop);
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = onCoreDone;
    e.error = onCoreError;
    return e;
  }();
  pw_core_add_listener(connection.core, &listing.coreListener, &coreEvents, &listing);
  listing.registry = pw_core_get_registry(connection.core, PW_VERSION_REGISTRY, 0);
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = onGlobal;
    return e;
  }();
  pw_registry_add_listener(listing.registry, &listing.registryListener, &registryEvents, &listing);
  // The first round trip announces the nodes, the second brings their formats.
  const bool listed = roundTrip(listing) && roundTrip(listing);
  std::vector<CameraDeviceEntry> entries;
  for (auto& [id, node] : listing.nodes) {
    if (listed) {
      CameraDeviceEntry entry;
      entry.nodeName = node->name;
      entry.devicePath = node->v4l2Path;
      entry.descriptor.name = node->description;
      entry.descriptor.manufacturer = node->vendor;
      entry.descriptor.deviceType = "pipewire";
      entry.descriptor.mediaKind = MediaStreamKind::video;
      entry.descriptor.uniqueID = node->name;
      if (!node->v4l2Path.empty() && v4l2_) {
        const V4L2DeviceNode device = v4l2_->node(node->v4l2Path);
        if (!device.path.empty()) {
          const std::string identity =
              CameraDeviceCatalog::uniqueID(device.serial, device.serialShort, device.busPath);
          if (!identity.empty()) entry.descriptor.uniqueID = identity;
          entry.descriptor.modelID =
              CameraDeviceCatalog::modelID(device.vendorID, device.productID);
          if (entry.descriptor.manufacturer.empty()) entry.descriptor.manufacturer = device.vendor;
        }
      }
      for (const CameraPixelFormat layout :
           {CameraPixelFormat::nv12, CameraPixelFormat::yuyv, CameraPixelFormat::mjpeg})
        for (const EnumeratedFormat& format : node->formats) {
          if (format.pixelFormat != layout) continue;
          CameraFormatCandidate candidate;
          candidate.index = static_cast<int>(entry.candidates.size());
          candidate.width = format.width;
          candidate.height = format.height;
          candidate.supportedSampleRateRanges = format.ranges;
          entry.candidates.push_back(std::move(candidate));
          entry.candidatePixelFormats.push_back(layout);
        }
      entries.push_back(std::move(entry));
    }
    spa_hook_remove(&node->listener);
    pw_proxy_destroy(node->proxy);
  }
  spa_hook_remove(&listing.registryListener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(listing.registry));
  spa_hook_remove(&listing.coreListener);
  pw_thread_loop_unlock(connection.loop);
  return entries;
}

namespace {

// Video/Source nodes announced after the registry's first round trip: those are cameras
// that appeared while watching, not the ones already there.
class PipeWireConnectionWatch {
 public:
  explicit PipeWireConnectionWatch(std::function<void(const std::string&)> connected)
      : connection_("vorlantic-camera-watch"), connected_(std::move(connected)) {}
  ~PipeWireConnectionWatch() {
    if (!connection_.core) return;
    // Stopped first, so that no announcement is delivered while the hooks go away.
    pw_thread_loop_lock(connection_.loop);
    if (registry_) {
      spa_hook_remove(&registryListener_);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    spa_hook_remove(&coreListener_);
    pw_thread_loop_unlock(connection_.loop);
  }
  PipeWireConnectionWatch(const PipeWireConnectionWatch&) = delete;
  PipeWireConnectionWatch& operator=(const PipeWireConnectionWatch&) = delete;

  bool start() {
    if (!connection_.core) return false;
    pw_thread_loop_lock(connection_.loop);
    static const pw_core_events coreEvents = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = [](void* data, std::uint32_t id, int sequence) {
        auto* watch = static_cast<PipeWireConnectionWatch*>(data);
        if (id == PW_ID_CORE && sequence == watch->primingSequence_) watch->isPrimed_ = true;
      };
      return e;
    }();
    pw_core_add_listener(connection_.core, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(connection_.core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = [](void* data, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                    const spa_dict* props) {
        auto* watch = static_cast<PipeWireConnectionWatch*>(data);
        if (!watch->isPrimed_ || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        if (property(props, PW_KEY_MEDIA_CLASS) != "Video/Source") return;
        const std::string name = property(props, PW_KEY_NODE_NAME);
        if (name.rfind(CameraDeviceCatalog::ownVirtualCameraNodePrefix, 0) == 0) return;
        watch->connected_(name);
      };
      return e;
    }();
    if (registry_) {
      pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
      primingSequence_ = pw_core_sync(connection_.core, PW_ID_CORE, 0);
    }
    pw_thread_loop_unlock(connection_.loop);
    return registry_ != nullptr;
  }

 private:
  Connection connection_;
  std::function<void(const std::string&)> connected_;
  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  spa_hook coreListener_{};
  int primingSequence_ = -1;
  bool isPrimed_ = false;  // touched on the loop's thread only
};

}  // namespace

std::shared_ptr<void> PipeWireCameraBackend::watchConnections(
    std::function<void(const std::string& device)> connected) {
  auto watch = std::make_shared<PipeWireConnectionWatch>(std::move(connected));
  if (!watch->start()) return nullptr;
  return watch;
}

std::unique_ptr<CameraStream> PipeWireCameraBackend::open(const CameraDeviceEntry& device,
                                                          const CameraStreamRequest& request,
                                                          CameraStreamHandlers handlers) {
  auto stream = std::make_unique<PipeWireCameraStream>(std::move(handlers));
  stream->start(device, request);
  return stream;
}

}  // namespace vorlantic

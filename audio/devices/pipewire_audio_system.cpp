#include "audio/devices/pipewire_audio_system.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/raw-types.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace vorlantic::audio {

namespace {

constexpr int roundtripTimeoutSeconds = 3;
constexpr std::uint32_t maximumStreamChannels = 64;

std::optional<std::uint64_t> parseUnsigned(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

bool isDeviceClass(const std::string& mediaClass) {
  return mediaClass == "Audio/Sink" || mediaClass == "Audio/Source" ||
         mediaClass == "Audio/Source/Virtual" || mediaClass == "Audio/Duplex";
}
bool plays(const std::string& mediaClass) {
  return mediaClass == "Audio/Sink" || mediaClass == "Audio/Duplex";
}
bool captures(const std::string& mediaClass) {
  return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual" ||
         mediaClass == "Audio/Duplex";
}

std::uint32_t channelPosition(const std::string& name) {
  for (const spa_type_info* info = spa_type_audio_channel; info->name != nullptr; ++info) {
    if (name == spa_debug_type_short_name(info->name)) return info->type;
  }
  return SPA_AUDIO_CHANNEL_UNKNOWN;
}

void initialisePipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireAudioSystem::Impl {
  struct Node {
    Impl* impl = nullptr;
    std::uint32_t id = 0;
    std::uint64_t serial = 0;
    std::string name;
    std::string description;
    std::string mediaClass;
    double formatRate = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
  };
  struct Port {
    std::uint32_t nodeID = 0;
    std::uint32_t portID = 0;
    bool isInput = false;  // takes sound into its node
    bool isMonitor = false;
    std::string channel;
  };
  struct Metadata {
    Impl* impl = nullptr;
    std::string name;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
  };

  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};
  int connectStatus = 0;
  bool broken = false;  // the connection failed; reconnect on the next query
  bool hasRealTimeModule = false;

  // With the loop's lock held.
  std::map<std::uint32_t, std::unique_ptr<Node>> nodes;
  std::map<std::uint32_t, Port> ports;
  std::map<std::uint32_t, std::unique_ptr<Metadata>> metadata;
  std::string defaultSinkName;
  std::string defaultSourceName;
  std::map<std::string, std::string> settings;
  int lastDoneSeq = -1;
  int announceSeq = -1;
  bool pendingDeviceList = false;
  bool pendingDefault = false;
  PipeWireAudioSystem* owner = nullptr;

  // ---- core and registry ----

  static void onCoreDone(void* data, std::uint32_t id, int seq) {
    auto* self = static_cast<Impl*>(data);
    if (id != PW_ID_CORE) return;
    self->lastDoneSeq = std::max(self->lastDoneSeq, seq);
    if (seq == self->announceSeq) self->announcePending();
    pw_thread_loop_signal(self->loop, false);
  }

  static void onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
      self->broken = true;
      pw_thread_loop_signal(self->loop, false);
    }
  }

  static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                       const spa_dict* props) {
    auto* self = static_cast<Impl*>(data);
    if (props == nullptr) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
      const std::string mediaClass = text(spa_dict_lookup(props, PW_KEY_MEDIA_CLASS));
      if (!isDeviceClass(mediaClass)) return;
      auto node = std::make_unique<Node>();
      node->impl = self;
      node->id = id;
      node->serial = parseUnsigned(spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL)).value_or(id);
      node->name = text(spa_dict_lookup(props, PW_KEY_NODE_NAME));
      node->description = text(spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION));
      node->mediaClass = mediaClass;
      node->proxy = static_cast<pw_proxy*>(
          pw_registry_bind(self->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
      if (node->proxy != nullptr) {
        static const pw_node_events events = [] {
          pw_node_events e{};
          e.version = PW_VERSION_NODE_EVENTS;
          e.info = onNodeInfo;
          e.param = onNodeParam;
          return e;
        }();
        pw_node_add_listener(reinterpret_cast<pw_node*>(node->proxy), &node->listener, &events,
                             node.get());
      }
      self->nodes[id] = std::move(node);
      self->deviceListChanged();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
      Port port;
      const auto nodeID = parseUnsigned(spa_dict_lookup(props, PW_KEY_NODE_ID));
      if (!nodeID) return;
      port.nodeID = static_cast<std::uint32_t>(*nodeID);
      port.portID = static_cast<std::uint32_t>(
          parseUnsigned(spa_dict_lookup(props, PW_KEY_PORT_ID)).value_or(0));
      port.isInput = text(spa_dict_lookup(props, PW_KEY_PORT_DIRECTION)) == "in";
      port.isMonitor = text(spa_dict_lookup(props, PW_KEY_PORT_MONITOR)) == "true";
      port.channel = text(spa_dict_lookup(props, PW_KEY_AUDIO_CHANNEL));
      self->ports[id] = std::move(port);
      if (self->nodes.count(port.nodeID)) self->deviceListChanged();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
      const std::string name = text(spa_dict_lookup(props, PW_KEY_METADATA_NAME));
      if (name != "default" && name != "settings") return;
      auto entry = std::make_unique<Metadata>();
      entry->impl = self;
      entry->name = name;
      entry->proxy = static_cast<pw_proxy*>(
          pw_registry_bind(self->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
      if (entry->proxy != nullptr) {
        static const pw_metadata_events events = [] {
          pw_metadata_events e{};
          e.version = PW_VERSION_METADATA_EVENTS;
          e.property = onMetadataProperty;
          return e;
        }();
        pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(entry->proxy), &entry->listener,
                                 &events, entry.get());
      }
      self->metadata[id] = std::move(entry);
    }
  }

  static void onGlobalRemove(void* data, std::uint32_t id) {
    auto* self = static_cast<Impl*>(data);
    if (auto it = self->nodes.find(id); it != self->nodes.end()) {
      self->destroyNode(*it->second);
      self->nodes.erase(it);
      self->deviceListChanged();
    } else if (auto port = self->ports.find(id); port != self->ports.end()) {
      const bool ofDevice = self->nodes.count(port->second.nodeID) > 0;
      self->ports.erase(port);
      if (ofDevice) self->deviceListChanged();
    } else if (auto entry = self->metadata.find(id); entry != self->metadata.end()) {
      if (entry->second->name == "default") {
        self->defaultSinkName.clear();
        self->defaultChanged();
      }
      self->destroyMetadata(*entry->second);
      self->metadata.erase(entry);
    }
  }

  static void onNodeInfo(void* data, const pw_node_info* info) {
    auto* node = static_cast<Node*>(data);
    if ((info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) == 0) return;
    // The format may have been cleared: read it again.
    node->formatRate = 0;
    pw_node_enum_params(reinterpret_cast<pw_node*>(node->proxy), 0, SPA_PARAM_Format, 0, UINT32_MAX,
                        nullptr);
  }

  static void onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                          const spa_pod* param) {
    auto* node = static_cast<Node*>(data);
    if (id != SPA_PARAM_Format || param == nullptr) return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_audio || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
      return;
    }
    spa_audio_info_raw raw{};
    if (spa_format_audio_raw_parse(param, &raw) >= 0 && raw.rate > 0) node->formatRate = raw.rate;
  }

  static int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char*,
                                const char* value) {
    auto* entry = static_cast<Metadata*>(data);
    Impl* self = entry->impl;
    if (subject != PW_ID_CORE) return 0;
    if (entry->name == "settings") {
      if (key == nullptr)
        self->settings.clear();
      else if (value == nullptr)
        self->settings.erase(key);
      else
        self->settings[key] = value;
      return 0;
    }
    const auto nameIn = [value] {
      if (value == nullptr) return std::string();
      const auto json = nlohmann::json::parse(value, nullptr, false);
      if (json.is_object() && json.contains("name") && json["name"].is_string())
        return json["name"].get<std::string>();
      return std::string();
    };
    if (key == nullptr) {
      self->defaultSourceName.clear();
      if (!self->defaultSinkName.empty()) {
        self->defaultSinkName.clear();
        self->defaultChanged();
      }
    } else if (std::strcmp(key, "default.audio.source") == 0) {
      self->defaultSourceName = nameIn();
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
      const std::string name = nameIn();
      if (name != self->defaultSinkName) {
        self->defaultSinkName = name;
        self->defaultChanged();
      }
    }
    return 0;
  }

  void destroyNode(Node& node) {
    if (node.proxy == nullptr) return;
    spa_hook_remove(&node.listener);
    pw_proxy_destroy(node.proxy);
    node.proxy = nullptr;
  }
  void destroyMetadata(Metadata& entry) {
    if (entry.proxy == nullptr) return;
    spa_hook_remove(&entry.listener);
    pw_proxy_destroy(entry.proxy);
    entry.proxy = nullptr;
  }

  // Changes are announced once the daemon has sent everything that came with them.
  void deviceListChanged() {
    pendingDeviceList = true;
    scheduleAnnouncement();
  }
  void defaultChanged() {
    pendingDefault = true;
    scheduleAnnouncement();
  }
  void scheduleAnnouncement() {
    if (core != nullptr) announceSeq = pw_core_sync(core, PW_ID_CORE, 0);
  }
  void announcePending() {
    const bool list = std::exchange(pendingDeviceList, false);
    const bool def = std::exchange(pendingDefault, false);
    if (owner == nullptr) return;
    if (list) owner->announce(AudioSystemEvent::deviceListChanged);
    if (def) owner->announce(AudioSystemEvent::defaultOutputChanged);
  }

  // ---- connection (with the lock held) ----

  void disconnect() {
    for (auto& [id, node] : nodes) destroyNode(*node);
    for (auto& [id, entry] : metadata) destroyMetadata(*entry);
    nodes.clear();
    ports.clear();
    metadata.clear();
    settings.clear();
    defaultSinkName.clear();
    defaultSourceName.clear();
    if (registry != nullptr) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core != nullptr) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    broken = false;
  }

  bool connect() {
    if (core != nullptr && !broken) return true;
    if (broken) disconnect();
    core = pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
      connectStatus = errno != 0 ? -errno : -ECONNREFUSED;
      return false;
    }
    static const pw_core_events coreEvents = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = onCoreDone;
      e.error = onCoreError;
      return e;
    }();
    pw_core_add_listener(core, &coreListener, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = onGlobal;
      e.global_remove = onGlobalRemove;
      return e;
    }();
    pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
    return true;
  }

  // Waits until the daemon has answered everything sent before; false on a timeout or a
  // lost connection.
  bool roundtrip() {
    const int seq = pw_core_sync(core, PW_ID_CORE, 0);
    while (lastDoneSeq < seq) {
      if (broken) return false;
      if (pw_thread_loop_timed_wait(loop, roundtripTimeoutSeconds) != 0) return false;
    }
    return !broken;
  }

  // Connected and up to date, with the node's own answers (formats) in too.
  void refresh() {
    if (!connect()) {
      throw AudioSystemFailure(AudioSystemFailure::Stage::unavailable, connectStatus,
                               "PipeWire is not running.");
    }
    if (!roundtrip() || !roundtrip()) {
      const int status = broken ? -EPIPE : -ETIMEDOUT;
      throw AudioSystemFailure(AudioSystemFailure::Stage::query, status,
                               "PipeWire did not answer.");
    }
  }

  double setting(const char* key, double fallback) const {
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    double value = 0;
    const std::string& s = it->second;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && value > 0 ? value : fallback;
  }

  // The channels a node plays (input ports, not monitors of them) or captures (output
  // ports; a virtual source's are flagged as monitors, a sink's or duplex node's monitors
  // only repeat what it plays).
  std::vector<std::string> channelsOf(const Node& node, bool input) const {
    const bool monitorsCount = !input && !plays(node.mediaClass);
    std::vector<std::pair<std::uint32_t, std::string>> found;
    for (const auto& [id, port] : ports) {
      if (port.nodeID == node.id && port.isInput == input && (monitorsCount || !port.isMonitor))
        found.emplace_back(port.portID, port.channel);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [portID, channel] : found) names.push_back(channel);
    return names;
  }

  AudioNodeDescription describe(const Node& node) const {
    AudioNodeDescription d;
    d.serial = node.serial;
    d.name = node.name;
    d.description = node.description;
    if (plays(node.mediaClass))
      d.outputChannelCount = static_cast<std::uint32_t>(channelsOf(node, true).size());
    if (captures(node.mediaClass))
      d.inputChannelCount = static_cast<std::uint32_t>(channelsOf(node, false).size());
    const double graphRate = setting("clock.force-rate", setting("clock.rate", 48000));
    d.sampleRate = node.formatRate > 0 ? node.formatRate : graphRate;
    d.quantum =
        static_cast<std::uint32_t>(setting("clock.force-quantum", setting("clock.quantum", 1024)));
    d.minimumQuantum = setting("clock.min-quantum", 32);
    d.maximumQuantum = setting("clock.max-quantum", 2048);
    return d;
  }

  const Node* nodeWithSerial(std::uint64_t serial) const {
    for (const auto& [id, node] : nodes)
      if (node->serial == serial) return node.get();
    return nullptr;
  }
};

namespace {

class Lock {
 public:
  explicit Lock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~Lock() { pw_thread_loop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pw_thread_loop* loop_;
};

class PipeWireStream final : public AudioStream {
 public:
  PipeWireStream(std::shared_ptr<PipeWireAudioSystem::Impl> impl,
                 const AudioStreamParameters& parameters,
                 std::shared_ptr<AudioStreamCallback> callback)
      : impl_(std::move(impl)), parameters_(parameters), callback_(std::move(callback)) {}

  ~PipeWireStream() override {
    Lock lock(impl_->loop);
    if (stream_ != nullptr) {
      spa_hook_remove(&listener_);
      // Removes the stream from the data loop; its process callback has returned.
      pw_stream_destroy(stream_);
      stream_ = nullptr;
    }
  }

  // With the loop's lock held.
  void create(const std::vector<std::string>& positions) {
    const bool output = parameters_.direction == AudioDirection::output;
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, output ? "Playback" : "Capture",
        PW_KEY_MEDIA_ROLE, "Production", PW_KEY_APP_NAME, "Vorlantic", PW_KEY_NODE_DONT_RECONNECT,
        "true", PW_KEY_STREAM_DONT_REMIX, "true", nullptr);
    pw_properties_setf(props, PW_KEY_TARGET_OBJECT, "%llu",
                       static_cast<unsigned long long>(parameters_.targetSerial));
    if (parameters_.latencyFrames) {
      const std::uint32_t rate =
          parameters_.latencyRate != 0 ? parameters_.latencyRate : parameters_.sampleRate;
      pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", *parameters_.latencyFrames, rate);
    }
    errno = 0;
    stream_ = pw_stream_new(impl_->core, parameters_.name.c_str(), props);
    if (stream_ == nullptr) {
      throw AudioSystemFailure(AudioSystemFailure::Stage::creation, errno != 0 ? -errno : -ENOMEM,
                               "Could not create the stream.");
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = onStateChanged;
      e.process = onProcess;
      return e;
    }();
    pw_stream_add_listener(stream_, &listener_, &events, this);

    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32P;
    info.rate = parameters_.sampleRate;
    info.channels = std::min(parameters_.channelCount, std::uint32_t{SPA_AUDIO_MAX_CHANNELS});
    if (positions.size() == info.channels) {
      for (std::uint32_t c = 0; c < info.channels; ++c)
        info.position[c] = channelPosition(positions[c]);
    } else {
      info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    std::array<std::uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), buffer.size());
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int result = pw_stream_connect(
        stream_, output ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE),
        params, 1);
    if (result < 0) {
      throw AudioSystemFailure(AudioSystemFailure::Stage::configuration, result,
                               "Could not connect the stream.");
    }
  }

  void start() override {
    Lock lock(impl_->loop);
    const int result = pw_stream_set_active(stream_, true);
    if (result < 0)
      throw AudioSystemFailure(AudioSystemFailure::Stage::start, result, "Could not start.");
  }

  void stop() noexcept override {
    Lock lock(impl_->loop);
    pw_stream_set_active(stream_, false);
  }

  std::uint64_t boundSerial() const override {
    Lock lock(impl_->loop);
    const auto state = state_.load();
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) return 0;
    return impl_->nodeWithSerial(parameters_.targetSerial) != nullptr ? parameters_.targetSerial
                                                                      : 0;
  }

  double delaySeconds() const override {
    pw_time time{};
    {
      Lock lock(impl_->loop);
      if (pw_stream_get_time_n(stream_, &time, sizeof time) < 0) return 0;
    }
    double seconds = 0;
    if (time.rate.denom != 0 && time.delay > 0)
      seconds = static_cast<double>(time.delay) * time.rate.num / time.rate.denom;
    if (parameters_.sampleRate != 0)
      seconds += static_cast<double>(time.buffered) / parameters_.sampleRate;
    return seconds;
  }

 private:
  static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    static_cast<PipeWireStream*>(data)->state_.store(state);
  }

  // The data thread: no allocation, no lock, no exception.
  static void onProcess(void* data) {
    auto* self = static_cast<PipeWireStream*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
    if (b == nullptr) return;
    spa_buffer* buffer = b->buffer;
    const bool output = self->parameters_.direction == AudioDirection::output;
    std::array<float*, maximumStreamChannels> planes{};
    const std::uint32_t count = std::min(buffer->n_datas, maximumStreamChannels);
    std::uint32_t frames = UINT32_MAX;
    for (std::uint32_t c = 0; c < count; ++c) {
      spa_data& d = buffer->datas[c];
      if (d.data == nullptr) {
        frames = 0;
        continue;
      }
      if (output) {
        planes[c] = static_cast<float*>(d.data);
        frames = std::min(frames, d.maxsize / static_cast<std::uint32_t>(sizeof(float)));
      } else {
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        planes[c] = reinterpret_cast<float*>(static_cast<std::uint8_t*>(d.data) + offset);
        frames = std::min(frames, std::min(d.chunk->size, d.maxsize - offset) /
                                      static_cast<std::uint32_t>(sizeof(float)));
      }
    }
    if (count == 0) frames = 0;
    if (output && b->requested != 0) frames = std::min<std::uint64_t>(frames, b->requested);
    pw_time time{};
    const std::uint64_t now =
        pw_stream_get_time_n(self->stream_, &time, sizeof time) == 0 && time.now > 0
            ? static_cast<std::uint64_t>(time.now)
            : 0;
    if (frames > 0) self->callback_->process(planes.data(), count, frames, now);
    if (output) {
      for (std::uint32_t c = 0; c < buffer->n_datas; ++c) {
        spa_chunk* chunk = buffer->datas[c].chunk;
        chunk->offset = 0;
        chunk->stride = sizeof(float);
        chunk->size = frames * sizeof(float);
      }
    }
    pw_stream_queue_buffer(self->stream_, b);
  }

  std::shared_ptr<PipeWireAudioSystem::Impl> impl_;
  AudioStreamParameters parameters_;
  std::shared_ptr<AudioStreamCallback> callback_;
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};
  std::atomic<pw_stream_state> state_{PW_STREAM_STATE_UNCONNECTED};
};

}  // namespace

PipeWireAudioSystem::PipeWireAudioSystem() : impl_(std::make_shared<Impl>()) {
  initialisePipeWire();
  impl_->owner = this;
  impl_->loop = pw_thread_loop_new("vorlantic-pipewire", nullptr);
  // The streams' data threads run at real-time priority where the system grants it: the
  // real-time client configuration loads PipeWire's real-time module (which asks the
  // kernel, or RealtimeKit) before the data loop starts. Where nothing is granted, or the
  // configuration is missing, they stay at normal priority and still play.
  pw_loop* loop = pw_thread_loop_get_loop(impl_->loop);
  impl_->context =
      pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  if (impl_->context == nullptr) impl_->context = pw_context_new(loop, nullptr, 0);
  impl_->hasRealTimeModule =
      impl_->context != nullptr &&
      pw_context_get_object(impl_->context, SPA_TYPE_INTERFACE_ThreadUtils) != nullptr;
  pw_thread_loop_start(impl_->loop);
  Lock lock(impl_->loop);
  if (impl_->connect()) impl_->roundtrip();
}

bool PipeWireAudioSystem::hasRealTimeModule() const noexcept { return impl_->hasRealTimeModule; }

PipeWireAudioSystem::~PipeWireAudioSystem() {
  {
    Lock lock(impl_->loop);
    impl_->owner = nullptr;
    impl_->disconnect();
  }
  pw_thread_loop_stop(impl_->loop);
  pw_context_destroy(impl_->context);
  pw_thread_loop_destroy(impl_->loop);
}

std::vector<AudioNodeDescription> PipeWireAudioSystem::nodes() {
  Lock lock(impl_->loop);
  impl_->refresh();
  std::vector<AudioNodeDescription> result;
  for (const auto& [id, node] : impl_->nodes) result.push_back(impl_->describe(*node));
  std::sort(result.begin(), result.end(),
            [](const AudioNodeDescription& a, const AudioNodeDescription& b) {
              return a.serial < b.serial;
            });
  return result;
}

std::optional<std::uint64_t> PipeWireAudioSystem::defaultOutputSerial() {
  Lock lock(impl_->loop);
  impl_->refresh();
  if (impl_->defaultSinkName.empty()) return std::nullopt;
  for (const auto& [id, node] : impl_->nodes) {
    if (node->name == impl_->defaultSinkName && plays(node->mediaClass)) return node->serial;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PipeWireAudioSystem::defaultInputSerial() {
  Lock lock(impl_->loop);
  impl_->refresh();
  if (impl_->defaultSourceName.empty()) return std::nullopt;
  for (const auto& [id, node] : impl_->nodes) {
    if (node->name == impl_->defaultSourceName && captures(node->mediaClass)) return node->serial;
  }
  return std::nullopt;
}

std::unique_ptr<AudioStream> PipeWireAudioSystem::openStream(
    const AudioStreamParameters& parameters, std::shared_ptr<AudioStreamCallback> callback) {
  Lock lock(impl_->loop);
  try {
    impl_->refresh();
  } catch (const AudioSystemFailure& failure) {
    throw AudioSystemFailure(AudioSystemFailure::Stage::unavailable, failure.status(),
                             failure.description());
  }
  std::vector<std::string> positions;
  if (const auto* node = impl_->nodeWithSerial(parameters.targetSerial)) {
    positions = impl_->channelsOf(*node, parameters.direction == AudioDirection::output);
  }
  auto stream = std::make_unique<PipeWireStream>(impl_, parameters, std::move(callback));
  stream->create(positions);
  return stream;
}

AudioSystem& AudioSystem::standard() {
  // Never destroyed: outputs may still be torn down while the process exits.
  static PipeWireAudioSystem* const shared = new PipeWireAudioSystem();
  return *shared;
}

}  // namespace vorlantic::audio

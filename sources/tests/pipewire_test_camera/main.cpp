// A camera of our own for the PipeWire tests: a Video/Source stream of solid NV12 pictures
// with a header pts on the host clock, optionally offset, at 30 per second; it drives its
// own graph.
//
//   pipewire_test_camera --name NODE [--description TEXT] [--size WxH] [--luma Y]
//                        [--chroma CB,CR] [--clock-offset-ms N] [--rate-range]
//
// Without --chroma its pictures are grey (Cb and Cr 128).
// With --rate-range it offers any rate from 1 to 60 per second instead of 30 alone. It
// runs until it is killed; SIGSTOP pauses its pictures as a stalled camera would.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Camera {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  int width = 320, height = 240;
  int luma = 180;
  int blueDifference = 128, redDifference = 128;
  long long clockOffsetNanoseconds = 0;
  bool isStreaming = false;
  long long nextPictureNanoseconds = 0;
};

long long monotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void onProcess(void* data) {
  auto* camera = static_cast<Camera*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(camera->stream);
  if (!buffer) return;
  spa_buffer* spa = buffer->buffer;
  spa_data& plane = spa->datas[0];
  if (plane.data) {
    const std::size_t luma = static_cast<std::size_t>(camera->width) * camera->height;
    const std::size_t size = luma * 3 / 2;
    if (size <= plane.maxsize) {
      auto* bytes = static_cast<std::uint8_t*>(plane.data);
      std::memset(bytes, camera->luma, luma);
      for (std::size_t at = luma; at + 1 < size; at += 2) {
        bytes[at] = static_cast<std::uint8_t>(camera->blueDifference);
        bytes[at + 1] = static_cast<std::uint8_t>(camera->redDifference);
      }
      plane.chunk->offset = 0;
      plane.chunk->size = static_cast<std::uint32_t>(size);
      plane.chunk->stride = camera->width;
    }
  }
  if (auto* header = static_cast<spa_meta_header*>(
          spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
    header->pts = monotonicNanoseconds() + camera->clockOffsetNanoseconds;
    header->flags = 0;
  }
  pw_stream_queue_buffer(camera->stream, buffer);
}

// The producer allocates what its consumers map: shared memory of its own.
void onAddBuffer(void* data, pw_buffer* buffer) {
  auto* camera = static_cast<Camera*>(data);
  spa_data& plane = buffer->buffer->datas[0];
  const std::size_t size = static_cast<std::size_t>(camera->width) * camera->height * 3 / 2;
  const int fd = memfd_create("vorlantic-test-camera", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) < 0) return;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    close(fd);
    return;
  }
  plane.type = SPA_DATA_MemFd;
  plane.flags = SPA_DATA_FLAG_READWRITE;
  plane.fd = fd;
  plane.mapoffset = 0;
  plane.maxsize = static_cast<std::uint32_t>(size);
  plane.data = mapped;
}

void onRemoveBuffer(void*, pw_buffer* buffer) {
  spa_data& plane = buffer->buffer->datas[0];
  if (plane.data) munmap(plane.data, plane.maxsize);
  if (plane.fd >= 0) close(static_cast<int>(plane.fd));
  plane.data = nullptr;
  plane.fd = -1;
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  static_cast<Camera*>(data)->isStreaming = state == PW_STREAM_STATE_STREAMING;
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
  auto* camera = static_cast<Camera*>(data);
  if (id != SPA_PARAM_Format || !param) return;
  std::uint8_t storage[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const int size = camera->width * camera->height * 3 / 2;
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(camera->width), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd), 0));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
      SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header))), 0));
  pw_stream_update_params(camera->stream, params, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "vorlantic-test-camera", description = "Test Camera";
  Camera camera;
  bool rateRange = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (word == "--name")
      name = value, ++i;
    else if (word == "--description")
      description = value, ++i;
    else if (word == "--luma")
      camera.luma = std::atoi(value), ++i;
    else if (word == "--chroma")
      std::sscanf(value, "%d,%d", &camera.blueDifference, &camera.redDifference), ++i;
    else if (word == "--clock-offset-ms")
      camera.clockOffsetNanoseconds = std::atoll(value) * 1'000'000LL, ++i;
    else if (word == "--size")
      std::sscanf(value, "%dx%d", &camera.width, &camera.height), ++i;
    else if (word == "--rate-range")
      rateRange = true;
    else {
      std::fprintf(stderr, "pipewire_test_camera: unknown word %s\n", argv[i]);
      return 64;
    }
  }
  pw_init(&argc, &argv);
  camera.loop = pw_main_loop_new(nullptr);
  pw_properties* props =
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                        PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_NODE_NAME, name.c_str(),
                        PW_KEY_NODE_DESCRIPTION, description.c_str(), nullptr);
  camera.stream = pw_stream_new_simple(
      pw_main_loop_get_loop(camera.loop), name.c_str(), props,
      [] {
        static pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.process = onProcess;
        events.state_changed = onStateChanged;
        events.param_changed = onParamChanged;
        events.add_buffer = onAddBuffer;
        events.remove_buffer = onRemoveBuffer;
        return &events;
      }(),
      &camera);
  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_rectangle size{static_cast<std::uint32_t>(camera.width),
                           static_cast<std::uint32_t>(camera.height)};
  const spa_fraction thirty{30, 1}, one{1, 1}, sixty{60, 1};
  spa_pod_frame frame;
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                      SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_NV12),
                      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), 0);
  if (rateRange)
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&thirty, &one, &sixty), 0);
  else
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&thirty), 0);
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame))};
  if (pw_stream_connect(
          camera.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_ALLOC_BUFFERS),
          params, 1) < 0) {
    std::fputs("pipewire_test_camera: could not connect\n", stderr);
    return 1;
  }
  // As the graph's driver, it starts each cycle itself, a picture's time apart.
  spa_source* timer = pw_loop_add_timer(
      pw_main_loop_get_loop(camera.loop),
      [](void* data, std::uint64_t) {
        auto* self = static_cast<Camera*>(data);
        if (self->isStreaming) pw_stream_trigger_process(self->stream);
      },
      &camera);
  timespec first{0, 1}, interval{0, 33'333'333};
  pw_loop_update_timer(pw_main_loop_get_loop(camera.loop), timer, &first, &interval, false);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  pw_main_loop_run(camera.loop);
  pw_stream_destroy(camera.stream);
  pw_main_loop_destroy(camera.loop);
  pw_deinit();
  return 0;
}

#include "sources/window/x11_window_capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/host_clock.h"
#include "sources/window/window_capture_matcher.h"
#include "video/image/image_scaler.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

namespace {

constexpr std::uint8_t badWindow = 3;
constexpr std::uint8_t badMatch = 8;
constexpr std::uint8_t badDrawable = 9;

struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The error of a checked request, 0 when it succeeded.
std::uint8_t errorOf(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return error ? error->error_code : 0;
}

}  // namespace

struct X11WindowCapture::Impl {
  Parameters parameters;
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_pixmap_t pixmap = 0;
  xcb_damage_damage_t damage = 0;
  std::uint8_t damageEvent = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  bool mapped = false;
  bool dirty = true;
  std::uint64_t lastGrab = 0;
  bool hasGrabbed = false;

  // XFIXES: the pointer's image, drawn over each grab; the position it was last drawn at,
  // so that a pointer that moved over an unchanged window still gives a new picture.
  bool drawsCursor = false;
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
  bool cursorDrawn = false;

  // MIT-SHM 1.2: a segment the server made, mapped here; its descriptor is closed once
  // both sides hold it, so nothing outlives the two processes.
  bool sharedMemory = false;
  std::atomic<bool> systemV{false};
  xcb_shm_seg_t segment = 0;
  void* mapping = nullptr;
  std::size_t mappingSize = 0;

  std::optional<ProgramPixelBufferPool> pool;
  ImageScaler scaler;
  int wake = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;

  ~Impl() {
    releaseSegment();
    if (c != nullptr) xcb_disconnect(c);
    if (wake >= 0) ::close(wake);
  }

  void releaseSegment() {
    if (mapping != nullptr) {
      if (systemV)
        ::shmdt(mapping);
      else
        ::munmap(mapping, mappingSize);
    }
    mapping = nullptr;
    mappingSize = 0;
    if (segment != 0 && c != nullptr) xcb_shm_detach(c, segment);
    segment = 0;
  }

  bool segmentFor(std::size_t bytes) {
    if (mapping != nullptr && mappingSize >= bytes) return true;
    releaseSegment();
    if (!systemV && serverSegment(bytes)) return true;
    // The server could not hand over a descriptor (or was told not to): a SysV segment.
    systemV = true;
    return systemVSegment(bytes);
  }

  bool serverSegment(std::size_t bytes) {
    if (!parameters.segmentsFromServer) return false;
    segment = xcb_generate_id(c);
    Reply<xcb_shm_create_segment_reply_t> reply(xcb_shm_create_segment_reply(
        c, xcb_shm_create_segment(c, segment, static_cast<std::uint32_t>(bytes), 0), nullptr));
    if (!reply || reply->nfd != 1) {
      segment = 0;
      return false;
    }
    const int fd = xcb_shm_create_segment_reply_fds(c, reply.get())[0];
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
      xcb_shm_detach(c, segment);
      segment = 0;
      return false;
    }
    mapping = mapped;
    mappingSize = bytes;
    return true;
  }

  // Readable and writable by this user only, and marked for removal as soon as the server
  // has attached it too, so that no segment outlives the two processes.
  bool systemVSegment(std::size_t bytes) {
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* attached = ::shmat(id, nullptr, 0);
    if (attached == reinterpret_cast<void*>(-1)) {
      ::shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    segment = xcb_generate_id(c);
    const std::uint8_t error =
        errorOf(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0));
    ::shmctl(id, IPC_RMID, nullptr);
    if (error != 0) {
      ::shmdt(attached);
      segment = 0;
      return false;
    }
    mapping = attached;
    mappingSize = bytes;
    return true;
  }

  // Names the window's current pixmap; false with the error code when that fails.
  std::uint8_t namePixmap() {
    if (pixmap != 0) xcb_free_pixmap(c, pixmap);
    pixmap = xcb_generate_id(c);
    const std::uint8_t error =
        errorOf(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
    if (error != 0) pixmap = 0;
    return error;
  }

  // The window's pixels as the server has them, into `bytes` (rows of width × 4). Zero, or
  // the X error that ended the grab.
  std::uint8_t grab(std::uint8_t*& pixels) {
    const std::size_t bytes = std::size_t{width} * height * 4;
    if (sharedMemory && segmentFor(bytes)) {
      xcb_generic_error_t* raw = nullptr;
      Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
          c,
          xcb_shm_get_image(c, pixmap, 0, 0, static_cast<std::uint16_t>(width),
                            static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                            segment, 0),
          &raw));
      Reply<xcb_generic_error_t> error(raw);
      if (error) return error->error_code;
      if (!reply) return badDrawable;
      pixels = static_cast<std::uint8_t*>(mapping);
      return 0;
    }
    xcb_generic_error_t* raw = nullptr;
    reply_.reset(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        &raw));
    Reply<xcb_generic_error_t> error(raw);
    if (error) return error->error_code;
    if (!reply_ || static_cast<std::size_t>(xcb_get_image_data_length(reply_.get())) < bytes)
      return badDrawable;
    pixels = xcb_get_image_data(reply_.get());
    return 0;
  }
  Reply<xcb_get_image_reply_t> reply_;

  // False once the capture has ended (the handler was told).
  bool grabAndDeliver() {
    dirty = false;
    if (!mapped || pixmap == 0) return true;  // an unmapped window's grab is incomplete
    std::uint8_t* pixels = nullptr;
    if (const std::uint8_t error = grab(pixels); error != 0) {
      if (error == badWindow || error == badDrawable) return end(goneText);
      return true;
    }
    if (drawsCursor) drawCursor(pixels);
    lastGrab = hostClockNanoseconds();
    hasGrabbed = true;
    const auto size = WindowCaptureMatcher::captureSize(
        width, height, static_cast<double>(parameters.canvasWidth),
        static_cast<double>(parameters.canvasHeight));
    const std::int64_t capacity =
        std::max<std::int64_t>(ProgramPixelBufferPool::minimumCapacity,
                               parameters.poolCapacity ? parameters.poolCapacity() : 8);
    if (!pool || pool->width() != size.width || pool->height() != size.height ||
        pool->capacity() < capacity)
      pool.emplace(size.width, size.height, capacity);
    std::optional<PixelBuffer> buffer = pool->makePixelBuffer();
    if (!buffer) return true;  // every buffer is still held downstream: this one is dropped
    const auto w = static_cast<int>(size.width);
    const auto h = static_cast<int>(size.height);
    const std::size_t sourceStride = std::size_t{width} * 4;
    if (static_cast<std::uint32_t>(w) == width && static_cast<std::uint32_t>(h) == height) {
      for (int y = 0; y < h; ++y)
        std::memcpy(buffer->mutableRow(y), pixels + sourceStride * static_cast<std::size_t>(y),
                    sourceStride);
    } else {
      scaler.resample(pixels, sourceStride,
                      {0, 0, static_cast<int>(width), static_cast<int>(height)},
                      buffer->mutableData(), buffer->bytesPerRow(), w, h,
                      {static_cast<double>(width) / w, 0}, {static_cast<double>(height) / h, 0});
    }
    // A depth-24 window leaves its fourth byte 0: it is opaque.
    if (depth != 32) {
      for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer->mutableRow(y);
        for (int x = 0; x < w; ++x) row[4 * x + 3] = 255;
      }
      buffer->setOpaque(true);
    }
    buffer->publish();
    if (parameters.picture)
      parameters.picture(std::move(*buffer), static_cast<std::int64_t>(lastGrab));
    return true;
  }

  // Where the pointer is over the window, and whether that differs from the last picture.
  struct Pointer {
    bool inside = false;
    std::int32_t x = 0, y = 0;
  };
  Pointer pointer() {
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr));
    if (!reply || !reply->same_screen) return {};
    const bool inside = reply->win_x >= 0 && reply->win_y >= 0 &&
                        static_cast<std::uint32_t>(reply->win_x) < width &&
                        static_cast<std::uint32_t>(reply->win_y) < height;
    return {inside, reply->win_x, reply->win_y};
  }
  bool pointerMoved() {
    const Pointer now = pointer();
    if (!now.inside) return cursorDrawn;
    return !cursorDrawn || now.x != cursorX || now.y != cursorY;
  }

  // The pointer's image (premultiplied ARGB, the grab's byte order) blended over the
  // window's pixels at the pointer, less its hot spot, clipped to the window.
  void drawCursor(std::uint8_t* pixels) {
    cursorDrawn = false;
    const Pointer at = pointer();
    if (!at.inside) return;
    Reply<xcb_xfixes_get_cursor_image_reply_t> image(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!image) return;
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(image.get());
    if (length < int{image->width} * int{image->height}) return;
    const std::uint32_t* source = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    const int left = at.x - image->xhot;
    const int top = at.y - image->yhot;
    for (int row = 0; row < image->height; ++row) {
      const int y = top + row;
      if (y < 0 || y >= static_cast<int>(height)) continue;
      for (int column = 0; column < image->width; ++column) {
        const int x = left + column;
        if (x < 0 || x >= static_cast<int>(width)) continue;
        const std::uint32_t argb = source[row * image->width + column];
        const std::uint32_t alpha = argb >> 24;
        if (alpha == 0) continue;
        std::uint8_t* pixel = pixels + (std::size_t(y) * width + std::size_t(x)) * 4;
        const std::uint32_t keep = 255 - alpha;
        for (int channel = 0; channel < 3; ++channel) {
          const std::uint32_t over = (argb >> (8 * channel)) & 0xFF;
          pixel[channel] = static_cast<std::uint8_t>(
              std::min<std::uint32_t>(255, over + (pixel[channel] * keep + 127) / 255));
        }
        pixel[3] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, alpha + (pixel[3] * keep + 127) / 255));
      }
    }
    cursorX = at.x;
    cursorY = at.y;
    cursorDrawn = true;
  }

  bool end(const std::string& text) {
    if (parameters.stopped) parameters.stopped(text);
    return false;
  }

  // One event; false once the capture has ended.
  bool handle(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == 0) {
      const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
      if ((error->error_code == badWindow || error->error_code == badDrawable) &&
          error->resource_id == window)
        return end(goneText);
      return true;
    }
    if (type == damageEvent) {
      xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
      dirty = true;
      return true;
    }
    switch (type) {
      case XCB_DESTROY_NOTIFY:
        return end(goneText);
      case XCB_UNMAP_NOTIFY:
        mapped = false;
        return true;
      case XCB_MAP_NOTIFY:
        mapped = true;
        namePixmap();
        dirty = true;
        return true;
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window != window) return true;
        if (configure->width == width && configure->height == height) return true;
        if (configure->width > largestSide || configure->height > largestSide)
          return end(tooLargeText);
        width = configure->width;
        height = configure->height;
        // A resized window has a new pixmap.
        if (mapped) namePixmap();
        dirty = true;
        return true;
      }
      default:
        return true;
    }
  }

  void run() {
    const int fd = xcb_get_file_descriptor(c);
    const auto interval = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0,
        std::chrono::duration_cast<std::chrono::nanoseconds>(parameters.minimumInterval).count()));
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const bool going = handle(event);
        std::free(event);
        if (!going || stopping.load()) return;
      }
      if (xcb_connection_has_error(c)) {
        end(goneText);
        return;
      }
      int timeout = -1;
      // Pointer motion over the window damages nothing: it is looked for at the interval.
      if (!dirty && drawsCursor && mapped) {
        const std::uint64_t now = hostClockNanoseconds();
        std::uint64_t due = hasGrabbed ? lastGrab + interval : now;
        if (now >= due) {
          if (pointerMoved()) {
            dirty = true;
            continue;
          }
          lastGrab = now;
          hasGrabbed = true;
          due = now + interval;
        }
        timeout = std::max(1, static_cast<int>((due - now + 999'999) / 1'000'000));
      }
      if (dirty) {
        const std::uint64_t now = hostClockNanoseconds();
        const std::uint64_t due = hasGrabbed ? lastGrab + interval : now;
        if (now >= due) {
          if (!grabAndDeliver() || stopping.load()) return;
          xcb_flush(c);
          continue;
        }
        timeout = static_cast<int>((due - now + 999'999) / 1'000'000);
      }
      xcb_flush(c);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      ::poll(fds, 2, timeout);
      if (stopping.load()) return;
    }
  }
};

std::unique_ptr<X11WindowCapture> X11WindowCapture::start(Parameters parameters) {
  auto impl = std::make_shared<Impl>();
  impl->parameters = std::move(parameters);
  impl->window = impl->parameters.window;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    throw X11WindowCaptureError(
        "Window capture needs an X11 display: DISPLAY is not set or cannot be opened.");
  impl->c = xcb_connect(nullptr, nullptr);
  xcb_connection_t* c = impl->c;
  if (xcb_connection_has_error(c))
    throw X11WindowCaptureError(
        "Window capture needs an X11 display: DISPLAY is not set or cannot be opened.");

  Reply<xcb_composite_query_version_reply_t> composite(
      xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  Reply<xcb_damage_query_version_reply_t> damage(
      xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  if (!composite || !damage)
    throw X11WindowCaptureError(
        "The window could not be captured: Composite or DAMAGE is missing.");
  if (const auto* shm = xcb_get_extension_data(c, &xcb_shm_id); shm != nullptr && shm->present) {
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    impl->sharedMemory = version && (version->major_version > 1 ||
                                     (version->major_version == 1 && version->minor_version >= 2));
  }

  if (impl->parameters.showsCursor) {
    if (const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        xfixes != nullptr && xfixes->present) {
      Reply<xcb_xfixes_query_version_reply_t> version(
          xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
      // The cursor's image came with the second version.
      impl->drawsCursor = version && version->major_version >= 2;
    }
  }

  const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (errorOf(c, xcb_change_window_attributes_checked(c, impl->window, XCB_CW_EVENT_MASK,
                                                      &events)) != 0)
    throw X11WindowCaptureError(closedAsFoundText);
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, impl->window), nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, impl->window), nullptr));
  if (!geometry || !attributes) throw X11WindowCaptureError(closedAsFoundText);
  if (geometry->width > largestSide || geometry->height > largestSide)
    throw X11WindowCaptureError(tooLargeText);
  impl->width = geometry->width;
  impl->height = geometry->height;
  impl->depth = geometry->depth;
  impl->mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;

  if (errorOf(c, xcb_composite_redirect_window_checked(
                     c, impl->window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)) == badWindow)
    throw X11WindowCaptureError(closedAsFoundText);
  if (impl->mapped) {
    const std::uint8_t error = impl->namePixmap();
    if (error == badWindow) throw X11WindowCaptureError(closedAsFoundText);
    // BadMatch: unmapped meanwhile; it is named again when it is mapped.
    if (error == badMatch) impl->mapped = false;
  }
  impl->damage = xcb_generate_id(c);
  xcb_damage_create(c, impl->damage, impl->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  impl->damageEvent = static_cast<std::uint8_t>(
      xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
  xcb_flush(c);

  impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake < 0)
    throw X11WindowCaptureError("The window could not be captured: no event descriptor.");
  // The thread holds the state too, so that a handler may end the capture it runs in.
  impl->thread = std::thread([impl] { impl->run(); });
  return std::unique_ptr<X11WindowCapture>(new X11WindowCapture(std::move(impl)));
}

X11WindowCapture::X11WindowCapture(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11WindowCapture::~X11WindowCapture() {
  impl_->stopping.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(impl_->wake, &one, sizeof one);
  if (!impl_->thread.joinable()) return;
  if (impl_->thread.get_id() == std::this_thread::get_id())
    impl_->thread.detach();
  else
    impl_->thread.join();
}

bool X11WindowCapture::usesSharedMemory() const noexcept { return impl_->sharedMemory; }

bool X11WindowCapture::drawsCursor() const noexcept { return impl_->drawsCursor; }

bool X11WindowCapture::usesSystemVSegments() const noexcept { return impl_->systemV; }

}  // namespace vorlantic

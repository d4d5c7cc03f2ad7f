// A small X client of the window tests: maps one window per --window with a chosen class,
// title, size and colour, and _NET_WM_PID. Writes "ready" and the windows' ids to standard
// output once they are mapped. SIGUSR1 gives each window its --retitle title, SIGUSR2 its
// --resize size, SIGHUP unmaps them, SIGTERM destroys them and ends.
//
//   x_test_window --window INSTANCE CLASS TITLE WIDTH HEIGHT RRGGBB [flags...] ...
// flags after a window apply to it: --override-redirect, --dialog, --hidden (not mapped),
// --latin1 (WM_NAME in Latin-1 only), --no-class, --no-pid, --retitle TITLE,
// --resize WIDTH HEIGHT. --child COMMAND... (last) starts COMMAND as a child.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Window {
  std::string instance, className, title, retitle;
  std::uint32_t width = 0, height = 0, resizeWidth = 0, resizeHeight = 0, colour = 0;
  bool overrideRedirect = false, dialog = false, hidden = false, latin1 = false;
  bool hasClass = true, hasPid = true;
  xcb_window_t id = 0;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

// UTF-8 to Latin-1, for the characters Latin-1 has.
std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (utf8[++i] & 0x3F));
    }
  }
  return out;
}

void setTitle(xcb_connection_t* c, const Window& w) {
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
  if (w.latin1) {
    xcb_delete_property(c, w.id, netName);
    const std::string text = latin1(w.title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
  } else {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, netName, utf8, 8,
                        static_cast<std::uint32_t>(w.title.size()), w.title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, utf8, 8,
                        static_cast<std::uint32_t>(w.title.size()), w.title.data());
  }
}

void paint(xcb_connection_t* c, const Window& w, xcb_gcontext_t gc) {
  const std::uint32_t value = w.colour;
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &value);
  const xcb_rectangle_t all{0, 0, 16384, 16384};
  xcb_poly_fill_rectangle(c, w.id, gc, 1, &all);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Window> windows;
  std::vector<char*> child;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--window" && i + 6 < argc) {
      Window w;
      w.instance = argv[++i];
      w.className = argv[++i];
      w.title = argv[++i];
      w.width = static_cast<std::uint32_t>(std::atoi(argv[++i]));
      w.height = static_cast<std::uint32_t>(std::atoi(argv[++i]));
      w.colour = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 16));
      w.retitle = w.title;
      w.resizeWidth = w.width;
      w.resizeHeight = w.height;
      windows.push_back(w);
    } else if (windows.empty() && word != "--child") {
      std::fprintf(stderr, "x_test_window: a --window comes first\n");
      return 64;
    } else if (word == "--override-redirect") {
      windows.back().overrideRedirect = true;
    } else if (word == "--dialog") {
      windows.back().dialog = true;
    } else if (word == "--hidden") {
      windows.back().hidden = true;
    } else if (word == "--latin1") {
      windows.back().latin1 = true;
    } else if (word == "--no-class") {
      windows.back().hasClass = false;
    } else if (word == "--no-pid") {
      windows.back().hasPid = false;
    } else if (word == "--retitle" && i + 1 < argc) {
      windows.back().retitle = argv[++i];
    } else if (word == "--resize" && i + 2 < argc) {
      windows.back().resizeWidth = static_cast<std::uint32_t>(std::atoi(argv[++i]));
      windows.back().resizeHeight = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (word == "--child") {
      for (++i; i < argc; ++i) child.push_back(argv[i]);
      child.push_back(nullptr);
    } else {
      std::fprintf(stderr, "x_test_window: unknown word %s\n", argv[i]);
      return 64;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGUSR1, SIGUSR2, SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "x_test_window: no display\n");
    return 69;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
  const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t dialogAtom = atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");

  pid_t childPid = -1;
  if (!child.empty()) {
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    if (posix_spawnp(&childPid, child[0], nullptr, nullptr, child.data(), environ) != 0)
      childPid = -1;
    sigprocmask(SIG_BLOCK, &signals, nullptr);
  }

  for (Window& w : windows) {
    w.id = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, w.overrideRedirect ? 1u : 0u,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id, screen->root, 0, 0,
                      static_cast<std::uint16_t>(w.width), static_cast<std::uint16_t>(w.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (w.hasClass) {
      std::string both = w.instance;
      both += '\0';
      both += w.className;
      both += '\0';
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(both.size()), both.data());
    }
    setTitle(c, w);
    if (w.hasPid) {
      const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (w.dialog)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, typeAtom, XCB_ATOM_ATOM, 32, 1,
                          &dialogAtom);
    if (!w.hidden) xcb_map_window(c, w.id);
  }
  xcb_flush(c);

  // Ready once every window to be shown is mapped (a window manager maps them later).
  std::size_t waiting = 0;
  for (const Window& w : windows) waiting += w.hidden ? 0 : 1;
  auto announce = [&] {
    std::printf("ready");
    for (const Window& w : windows) std::printf(" %u", w.id);
    std::printf("\n");
    std::fflush(stdout);
  };
  if (waiting == 0) announce();

  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {signalFd, POLLIN, 0}};
  bool running = true;
  while (running) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const auto type = event->response_type & 0x7F;
      if (type == XCB_EXPOSE) {
        const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
        for (const Window& w : windows)
          if (w.id == expose->window) paint(c, w, gc);
        xcb_flush(c);
      } else if (type == XCB_MAP_NOTIFY && waiting > 0) {
        if (--waiting == 0) announce();
      }
      std::free(event);
    }
    if (xcb_connection_has_error(c)) break;
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (read(signalFd, &info, sizeof info) != sizeof info) continue;
    switch (info.ssi_signo) {
      case SIGUSR1:
        for (Window& w : windows) {
          w.title = w.retitle;
          setTitle(c, w);
        }
        break;
      case SIGUSR2:
        for (Window& w : windows) {
          const std::uint32_t size[] = {w.resizeWidth, w.resizeHeight};
          xcb_configure_window(c, w.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        }
        break;
      case SIGHUP:
        for (const Window& w : windows) xcb_unmap_window(c, w.id);
        break;
      default:
        running = false;
        break;
    }
    xcb_flush(c);
    // Each change is answered once the server has it.
    xcb_get_input_focus_reply_t* sync =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(sync);
    if (running) {
      std::printf("done %u\n", info.ssi_signo);
      std::fflush(stdout);
    }
  }
  for (const Window& w : windows) xcb_destroy_window(c, w.id);
  xcb_flush(c);
  xcb_disconnect(c);
  if (childPid > 0) {
    kill(childPid, SIGTERM);
    waitpid(childPid, nullptr, 0);
  }
  return 0;
}

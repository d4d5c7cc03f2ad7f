#include "sources/window/x11_window_listing.h"

#include <unicode/unistr.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace vorlantic::X11WindowListing {

namespace {

constexpr std::uint32_t propertyUnits = propertyByteLimit / 4;
// A client list longer than this is not a desktop's.
constexpr std::uint32_t clientListUnits = 1u << 16;

struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Connection {
  xcb_connection_t* c = nullptr;
  ~Connection() {
    if (c != nullptr) xcb_disconnect(c);
  }
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                              std::uint32_t units = propertyUnits) {
  return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
}

// A property's bytes, none when it is absent.
std::optional<std::string> bytes(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(value, static_cast<std::size_t>(std::max(0, length)));
}

std::vector<std::uint32_t> words(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                 bool* present = nullptr) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  if (present != nullptr) *present = reply && reply->type != XCB_ATOM_NONE;
  if (!reply || reply->format != 32) return {};
  const int length = xcb_get_property_value_length(reply.get()) / 4;
  const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return {value, value + std::max(0, length)};
}

struct Atoms {
  xcb_atom_t stacking, clients, netWmName, type, state, hidden, pid;
  std::vector<std::pair<xcb_atom_t, std::string>> typeNames;
};

Atoms atomsOf(xcb_connection_t* c) {
  Atoms atoms{intern(c, "_NET_CLIENT_LIST_STACKING"),
              intern(c, "_NET_CLIENT_LIST"),
              intern(c, "_NET_WM_NAME"),
              intern(c, "_NET_WM_WINDOW_TYPE"),
              intern(c, "_NET_WM_STATE"),
              intern(c, "_NET_WM_STATE_HIDDEN"),
              intern(c, "_NET_WM_PID"),
              {}};
  for (const char* name :
       {"NORMAL", "DIALOG", "UTILITY", "TOOLBAR", "MENU", "SPLASH", "DOCK", "DESKTOP",
        "DROPDOWN_MENU", "POPUP_MENU", "TOOLTIP", "NOTIFICATION", "COMBO", "DND"}) {
    const std::string full = std::string("_NET_WM_WINDOW_TYPE_") + name;
    atoms.typeNames.emplace_back(intern(c, full.c_str()), name);
  }
  return atoms;
}

// The client windows front to back: the window manager's stacking list reversed, else its
// client list, else the root's children that carry WM_CLASS, topmost first.
std::vector<xcb_window_t> clientWindows(xcb_connection_t* c, xcb_window_t root,
                                        const Atoms& atoms) {
  bool present = false;
  std::vector<std::uint32_t> list =
      words(c, ask(c, root, atoms.stacking, clientListUnits), &present);
  if (present) {
    std::reverse(list.begin(), list.end());
    return list;
  }
  list = words(c, ask(c, root, atoms.clients, clientListUnits), &present);
  if (present) return list;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_property_cookie_t> classes;
  for (int i = 0; i < count; ++i) classes.push_back(ask(c, children[i], XCB_ATOM_WM_CLASS));
  std::vector<xcb_window_t> found;
  for (int i = 0; i < count; ++i)
    if (bytes(c, classes[static_cast<std::size_t>(i)])) found.push_back(children[i]);
  std::reverse(found.begin(), found.end());
  return found;
}

}  // namespace

std::string validUTF8(const std::string& text) {
  constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  const std::string_view usable(text.data(), std::min(text.size(), limit));
  std::string out;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(usable.data(), static_cast<std::int32_t>(usable.size())))
      .toUTF8String(out);
  return out;
}

std::string fromLatin1(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

WindowCaptureListing candidates(const std::vector<X11WindowProperties>& frontToBack) {
  WindowCaptureListing listing;
  for (const X11WindowProperties& window : frontToBack) {
    WindowCaptureCandidate candidate;
    candidate.windowID = window.window;
    if (window.wmClassInstance && window.wmClassClass) {
      candidate.bundleID = validUTF8(*window.wmClassInstance + "." + *window.wmClassClass);
      listing.runningBundleIDs.insert(candidate.bundleID);
    }
    if (window.netWmName) {
      candidate.title = validUTF8(*window.netWmName);
    } else if (window.wmName) {
      candidate.title = fromLatin1(*window.wmName);
    }
    const bool normal = window.windowTypes.empty() || window.windowTypes.front() == "NORMAL";
    candidate.layer = !window.overrideRedirect && normal ? 0 : 1;
    candidate.isOnScreen = window.isViewable && !window.isHidden;
    candidate.size = {static_cast<double>(window.width), static_cast<double>(window.height)};
    listing.candidates.push_back(std::move(candidate));
    listing.pids.push_back(window.pid);
  }
  return listing;
}

WindowCaptureListing list() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') throw WindowCaptureListingError(noDisplayText);
  Connection connection;
  connection.c = xcb_connect(nullptr, nullptr);
  xcb_connection_t* c = connection.c;
  if (xcb_connection_has_error(c)) throw WindowCaptureListingError(noDisplayText);

  const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
  bool hasComposite = composite != nullptr && composite->present;
  if (hasComposite) {
    Reply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    hasComposite = version && (version->major_version > 0 || version->minor_version >= 2);
  }
  if (!hasComposite)
    throw WindowCaptureListingError(std::string(notListedPrefix) +
                                    "the Composite extension 0.2 or later is missing.");
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
  if (damage == nullptr || !damage->present)
    throw WindowCaptureListingError(std::string(notListedPrefix) +
                                    "the DAMAGE extension is missing.");

  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const Atoms atoms = atomsOf(c);
  const std::vector<xcb_window_t> windows = clientWindows(c, root, atoms);

  // Every request first, then every reply: one round trip for the whole list.
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t wmClass, netWmName, wmName, type, state, pid;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (const xcb_window_t window : windows)
    asked.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                     ask(c, window, XCB_ATOM_WM_CLASS), ask(c, window, atoms.netWmName),
                     ask(c, window, XCB_ATOM_WM_NAME), ask(c, window, atoms.type),
                     ask(c, window, atoms.state), ask(c, window, atoms.pid, 1)});
  std::vector<X11WindowProperties> found;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Asked& a = asked[i];
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, a.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, a.geometry, nullptr));
    X11WindowProperties window;
    window.window = windows[i];
    if (const auto wmClass = bytes(c, a.wmClass)) {
      // "instance\0class\0"
      const std::size_t split = wmClass->find('\0');
      if (split != std::string::npos) {
        window.wmClassInstance = wmClass->substr(0, split);
        std::string rest = wmClass->substr(split + 1);
        if (const std::size_t end = rest.find('\0'); end != std::string::npos) rest.resize(end);
        window.wmClassClass = std::move(rest);
      }
    }
    window.netWmName = bytes(c, a.netWmName);
    window.wmName = bytes(c, a.wmName);
    for (const std::uint32_t type : words(c, a.type)) {
      std::string name = "OTHER";
      for (const auto& [atom, typeName] : atoms.typeNames)
        if (atom == type) name = typeName;
      window.windowTypes.push_back(std::move(name));
    }
    for (const std::uint32_t state : words(c, a.state))
      if (state == atoms.hidden) window.isHidden = true;
    if (const auto pid = words(c, a.pid); !pid.empty()) window.pid = pid.front();
    // A window that went away while it was listed is left out.
    if (!attributes || !geometry) continue;
    window.overrideRedirect = attributes->override_redirect != 0;
    window.isViewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.width = geometry->width;
    window.height = geometry->height;
    found.push_back(std::move(window));
  }
  return candidates(found);
}

}  // namespace vorlantic::X11WindowListing

#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "sources/window/window_capture_matcher.h"

namespace vorlantic {

// What the X server says of one client window, as read from its properties.
struct X11WindowProperties {
  std::uint32_t window = 0;  // the XID
  std::optional<std::string> wmClassInstance;
  std::optional<std::string> wmClassClass;  // both present or both absent
  std::optional<std::string> netWmName;     // UTF-8 as the client wrote it
  std::optional<std::string> wmName;        // Latin-1 bytes
  bool overrideRedirect = false;
  std::vector<std::string> windowTypes;  // atom names of _NET_WM_WINDOW_TYPE
  bool isViewable = false;
  bool isHidden = false;  // _NET_WM_STATE_HIDDEN
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> pid;  // _NET_WM_PID

  bool operator==(const X11WindowProperties&) const = default;
};

// The windows that could be captured, front to back, and the applications that run.
struct WindowCaptureListing {
  std::vector<WindowCaptureCandidate> candidates;
  std::set<std::string> runningBundleIDs;
  // The _NET_WM_PID of each candidate's window, when it has one.
  std::vector<std::optional<std::uint32_t>> pids;

  bool operator==(const WindowCaptureListing&) const = default;
};

class WindowCaptureListingError : public Error {
 public:
  using Error::Error;
};

namespace X11WindowListing {

inline constexpr const char* noDisplayText =
    "Window capture needs an X11 display: DISPLAY is not set or cannot be opened.";
inline constexpr const char* notListedPrefix = "The X server did not list its windows: ";

// Longest property read from another client, in bytes.
inline constexpr std::uint32_t propertyByteLimit = 4096;

// The candidate of each window, given front to back. The application is WM_CLASS as
// "instance.class"; the title _NET_WM_NAME, else WM_NAME from Latin-1; layer 0 is a
// managed window of type NORMAL or none; on screen is viewable and not hidden.
WindowCaptureListing candidates(const std::vector<X11WindowProperties>& frontToBack);

// Valid UTF-8, invalid sequences replaced.
std::string validUTF8(const std::string& text);
std::string fromLatin1(const std::string& bytes);

// Lists the display's client windows front to back. Throws WindowCaptureListingError
// with noDisplayText when there is no display, or notListedPrefix and the missing
// extension when the server lacks Composite 0.2 or DAMAGE.
WindowCaptureListing list();

}  // namespace X11WindowListing

}  // namespace vorlantic

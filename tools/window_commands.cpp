#include "tools/window_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "model/coding/coding.h"
#include "sources/window/x11_window_listing.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

// sysexits' EX_UNAVAILABLE: the display the command needs is not there.
constexpr int unavailableStatus = 69;

}  // namespace

std::string_view windowsCommandUsage() { return "vorlantic windows\n"; }

int windowsCommand(const Arguments& arguments) {
  CLI::App app;
  if (const std::optional<int> status =
          parseWords(app, arguments, {"vorlantic windows", "Usage: vorlantic windows\n", {}}))
    return *status;
  WindowCaptureListing listing;
  try {
    listing = X11WindowListing::list();
  } catch (const WindowCaptureListingError& error) {
    print(stderr, error.description() + "\n");
    return unavailableStatus;
  }
  nlohmann::json candidates = nlohmann::json::array();
  for (const WindowCaptureCandidate& window : listing.candidates)
    candidates.push_back({{"windowID", window.windowID},
                          {"applicationID", window.bundleID},
                          {"title", window.title},
                          {"layer", window.layer},
                          {"isOnScreen", window.isOnScreen},
                          {"width", window.size.width},
                          {"height", window.size.height}});
  nlohmann::json running = nlohmann::json::array();
  for (const std::string& id : listing.runningBundleIDs) running.push_back(id);
  print(stdout, writeJson({{"candidates", std::move(candidates)},
                           {"runningApplications", std::move(running)}}));
  return 0;
}

}  // namespace vorlantic::tools

// VorlanticPluginScanner MODULE...: for each module path, a "begin" line, then a "result"
// line of JSON with the module's audio-effect classes and problems. The lines go out on
// the standard output the program was started with, each written whole at once, so a
// reader that sees a begin line without its result knows which module took us down.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"

namespace {

using vorlantic::VorlanticVST3PluginDescriptor;
using vorlantic::VorlanticVST3ScanIssue;
using vorlantic::VorlanticVST3ScanResult;

// The protocol's descriptor. Modules share this process and may print; they print to
// descriptor 1, which points at standard error once the protocol has moved here.
int protocol = STDOUT_FILENO;

// A helper left behind by a crashed application would hold a hung module for ever.
void dieWithParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);  // the parent went before the request took hold
}

// Moves the protocol to a private duplicate that no child inherits, and points standard
// output at standard error, so that a module's own prints can neither forge nor break
// a line.
void keepProtocolPrivate() {
  const int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return;  // no descriptor to spare: the lines go to standard output as is
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(copy);
    return;
  }
  protocol = copy;
}

// One whole line in as few writes as the pipe takes; a short write goes on where it stopped.
void writeLine(const char* tag, const std::string& text) {
  std::string line = std::string(tag) + "\t" + text + "\n";
  const char* at = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = write(protocol, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      _exit(0);  // the reader is gone: nobody to tell
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::string resultJSON(const std::string& path, const VorlanticVST3ScanResult& result) {
  nlohmann::json plugins = nlohmann::json::array();
  for (const VorlanticVST3PluginDescriptor& plugin : result.plugins)
    plugins.push_back({{"moduleIdentifier", plugin.moduleIdentifier},
                       {"modulePath", plugin.modulePath},
                       {"classIdentifier", plugin.classIdentifier},
                       {"name", plugin.name},
                       {"vendor", plugin.vendor},
                       {"version", plugin.version}});
  nlohmann::json issues = nlohmann::json::array();
  for (const VorlanticVST3ScanIssue& issue : result.issues)
    issues.push_back({{"modulePath", issue.modulePath}, {"message", issue.message}});
  try {
    return nlohmann::json{{"path", path}, {"plugins", plugins}, {"issues", issues}}.dump();
  } catch (const nlohmann::json::exception&) {  // a path that is no UTF-8
    return "{}";
  }
}

}  // namespace

// In a sanitized build the helper still dies of a module's crash by its signal, as the
// reader expects, instead of reporting it and exiting.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_abort=0";
}

int main(int argc, char** argv) {
  dieWithParent();
  signal(SIGPIPE, SIG_IGN);
  keepProtocolPrivate();
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    if (path.empty()) continue;
    writeLine("begin", path);
    writeLine("result", resultJSON(path, vorlantic::VorlanticVST3Scanner::scanModuleAtPath(path)));
  }
  return 0;
}

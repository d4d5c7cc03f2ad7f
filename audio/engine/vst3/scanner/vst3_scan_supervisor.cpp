#include "audio/engine/vst3/scanner/vst3_scan_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <thread>

extern char** environ;

namespace vorlantic {

namespace vst3_scan_supervisor_internal {

namespace {

std::string requiredString(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) throw std::invalid_argument(key);
  return found->get<std::string>();
}

const nlohmann::json& requiredArray(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) throw std::invalid_argument(key);
  return *found;
}

std::optional<VST3ModuleScan> decodeResult(std::string_view text) {
  try {
    const nlohmann::json json = nlohmann::json::parse(text);
    if (!json.is_object()) return std::nullopt;
    VST3ModuleScan scan;
    scan.path = requiredString(json, "path");
    for (const nlohmann::json& plugin : requiredArray(json, "plugins")) {
      if (!plugin.is_object()) return std::nullopt;
      scan.plugins.push_back(
          {{requiredString(plugin, "moduleIdentifier"), requiredString(plugin, "classIdentifier")},
           requiredString(plugin, "modulePath"),
           requiredString(plugin, "name"),
           requiredString(plugin, "vendor"),
           requiredString(plugin, "version")});
    }
    for (const nlohmann::json& issue : requiredArray(json, "issues")) {
      if (!issue.is_object()) return std::nullopt;
      scan.issues.push_back(
          {requiredString(issue, "modulePath"), requiredString(issue, "message")});
    }
    return scan;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Invalid UTF-8 sequences become U+FFFD, as the line is read.
std::string validUTF8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = byte < 0x80         ? 1
                         : (byte >> 5) == 6  ? 2
                         : (byte >> 4) == 14 ? 3
                         : (byte >> 3) == 30 ? 4
                                             : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
    if (valid && length > 1) {
      std::uint32_t code = byte & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    if (!valid) {
      text += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    text.append(bytes.substr(i, length));
    i += length;
  }
  return text;
}

}  // namespace

std::optional<Line> parse(std::string_view line) {
  const std::size_t start = line.find_first_not_of('\t');
  if (start == std::string_view::npos) return std::nullopt;
  line.remove_prefix(start);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view tag = line.substr(0, tab);
  const std::string_view text = line.substr(tab + 1);
  if (text.empty()) return std::nullopt;
  if (tag == "begin") return Begin{std::string(text)};
  if (tag == "result") {
    if (auto scan = decodeResult(text)) return std::move(*scan);
  }
  return std::nullopt;
}

namespace {

// A line longer than this is dropped as unrecognised rather than buffered.
constexpr std::size_t longestLine = 1 << 20;

// One run of the helper. The reader thread holds it until it has pushed `ended`, after
// the child has exited and been reaped, so that no run leaves a zombie behind.
class HelperRun : public std::enable_shared_from_this<HelperRun> {
 public:
  HelperRun(std::filesystem::path helper, std::vector<std::string> paths)
      : helper_(std::move(helper)), paths_(std::move(paths)) {}

  bool start() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours reaches the helper, whether or not it was opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    const std::string program = helper_.string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& path : paths_) argv.push_back(path.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int status =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (status != 0) {
      ::close(pipe[0]);
      return false;
    }
    child_ = child;
    std::thread([self = shared_from_this(), output = pipe[0]] { self->read(output); }).detach();
    return true;
  }

  // The oldest line, waiting at most `timeout` for one.
  std::optional<Line> next(std::chrono::duration<double> timeout) {
    if (!available_.try_acquire_for(timeout)) return std::nullopt;
    std::lock_guard guard(lock_);
    Line line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

  // Kills the child unless it has already exited; never a process that took its number.
  void kill() {
    std::lock_guard guard(lock_);
    if (!exited_) ::kill(child_, SIGKILL);
  }

 private:
  void push(Line line) {
    {
      std::lock_guard guard(lock_);
      lines_.push_back(std::move(line));
    }
    available_.release();
  }

  void read(int output) {
    std::string buffer;
    bool discarding = false;  // inside a line that grew too long
    char chunk[65536];
    for (;;) {
      const ssize_t count = ::read(output, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      std::string_view bytes(chunk, static_cast<std::size_t>(count));
      while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        if (feed == std::string_view::npos) {
          if (!discarding) buffer.append(bytes);
          if (buffer.size() > longestLine) {
            buffer.clear();
            discarding = true;
          }
          break;
        }
        if (!discarding) {
          buffer.append(bytes.substr(0, feed));
          if (buffer.size() <= longestLine)
            if (auto line = parse(validUTF8(buffer))) push(std::move(*line));
        }
        buffer.clear();
        discarding = false;
        bytes.remove_prefix(feed + 1);
      }
    }
    ::close(output);
    // Wait for the exit without reaping, mark it, then reap: kill() never reaches a
    // recycled process number.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard guard(lock_);
      exited_ = true;
    }
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    push(Ended{});
  }

  std::filesystem::path helper_;
  std::vector<std::string> paths_;
  pid_t child_ = -1;
  std::mutex lock_;
  std::deque<Line> lines_;
  bool exited_ = false;
  std::counting_semaphore<> available_{0};
};

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

}  // namespace vst3_scan_supervisor_internal

using namespace vst3_scan_supervisor_internal;

std::optional<VST3ScanSupervisor> VST3ScanSupervisor::bundled(
    const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / ".." / "libexec" / "vorlantic" / "VorlanticPluginScanner",
        folder / "VorlanticPluginScanner"})
    if (isExecutableFile(candidate)) return VST3ScanSupervisor{candidate.lexically_normal(), 30};
  return std::nullopt;
}

std::optional<VST3ScanSupervisor> VST3ScanSupervisor::bundled() {
  std::error_code status;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", status);
  if (status) return std::nullopt;
  return bundled(self);
}

VST3ScanReport VST3ScanSupervisor::scan(const std::vector<std::string>& paths,
                                        const Progress& progress) const {
  const auto n = static_cast<std::int64_t>(paths.size());
  // The first position holding the path, else `fallback`.
  const auto positionOf = [&](const std::string& path, std::int64_t fallback) {
    const auto found = std::find(paths.begin(), paths.end(), path);
    return found == paths.end() ? fallback : static_cast<std::int64_t>(found - paths.begin());
  };
  const auto timeout = std::chrono::duration<double>(moduleTimeoutSeconds);
  VST3ScanReport report;
  std::int64_t start = 0;
  while (start < n) {
    auto run = std::make_shared<HelperRun>(
        helperURL, std::vector<std::string>(paths.begin() + start, paths.end()));
    if (!run->start()) return report;
    std::optional<std::int64_t> open;  // the position of the module begun and not reported
    std::int64_t next = start;
    for (;;) {
      std::optional<Line> line = run->next(timeout);
      if (!line) {
        run->kill();
        const std::int64_t blamed = open.value_or(next);
        // Every module reported and only the exit late: nobody to blame.
        if (blamed < n)
          report.leftOut[paths[static_cast<std::size_t>(blamed)]] = VST3LeftOutReason::hung;
        start = blamed + 1;
        break;
      }
      if (const auto* begin = std::get_if<Begin>(&*line)) {
        open = positionOf(begin->path, next);
        if (progress) progress(begin->path, *open, n);
      } else if (auto* scan = std::get_if<VST3ModuleScan>(&*line)) {
        next = positionOf(scan->path, next) + 1;
        report.scanned.push_back(std::move(*scan));
        open.reset();
      } else {
        if (open) {
          report.leftOut[paths[static_cast<std::size_t>(*open)]] = VST3LeftOutReason::crashed;
          start = *open + 1;
        } else if (next != start) {
          start = next;  // the helper stopped between modules: nobody to blame
        } else {
          report.leftOut[paths[static_cast<std::size_t>(start)]] = VST3LeftOutReason::crashed;
          start += 1;
        }
        break;
      }
    }
  }
  if (progress) progress("", n, n);
  return report;
}

}  // namespace vorlantic

#include "platform/fatal_signal_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/app_folders.h"

namespace vorlantic {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
char crashFolder[4096];
// Room for the handler when the stack itself overflowed.
alignas(16) char alternateStack[64 * 1024];

// Appends text to a fixed buffer; the handler may not allocate.
struct Line {
  char text[256];
  std::size_t length = 0;
  void add(const char* part) {
    while (*part != '\0' && length + 1 < sizeof text) text[length++] = *part++;
    text[length] = '\0';
  }
  void addNumber(std::uint64_t value, int width = 0) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < 20);
    while (count < width && count < 20) digits[count++] = '0';
    while (count > 0 && length + 1 < sizeof text) text[length++] = digits[--count];
    text[length] = '\0';
  }
};

// The civil date of a day count since 1970 (Howard Hinnant's algorithm): gmtime_r is not
// async-signal-safe.
void civilDate(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// "2026-12-17-231700" (UTC) or "2026-12-17 23:17:00 UTC".
void addStamp(Line& line, time_t seconds, bool readable) {
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  const std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  const std::int64_t inDay = seconds - days * 86400;
  civilDate(days, year, month, day);
  line.addNumber(static_cast<std::uint64_t>(year), 4);
  line.add("-");
  line.addNumber(month, 2);
  line.add("-");
  line.addNumber(day, 2);
  line.add(readable ? " " : "-");
  line.addNumber(static_cast<std::uint64_t>(inDay / 3600), 2);
  if (readable) line.add(":");
  line.addNumber(static_cast<std::uint64_t>(inDay % 3600 / 60), 2);
  if (readable) line.add(":");
  line.addNumber(static_cast<std::uint64_t>(inDay % 60), 2);
  if (readable) line.add(" UTC");
}

void writeAll(int descriptor, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void onFatalSignal(int number) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = ::getpid();

  char path[sizeof crashFolder + 128];
  std::size_t used = 0;
  for (const char* at = crashFolder; *at != '\0' && used + 1 < sizeof path;) path[used++] = *at++;
  Line name;
  name.add("/Vorlantic-");
  addStamp(name, now.tv_sec, false);
  name.add("-");
  name.addNumber(static_cast<std::uint64_t>(pid));
  name.add(".crash");
  for (std::size_t i = 0; i < name.length && used + 1 < sizeof path; ++i)
    path[used++] = name.text[i];
  path[used] = '\0';

  // The folder is made only when a report is written (mkdir is async-signal-safe).
  for (std::size_t i = 1; crashFolder[i - 1] != '\0'; ++i) {
    if (crashFolder[i] != '/' && crashFolder[i] != '\0') continue;
    const char kept = crashFolder[i];
    crashFolder[i] = '\0';
    ::mkdir(crashFolder, 0700);
    crashFolder[i] = kept;
  }
  const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    Line header;
    header.add("Signal: ");
    header.addNumber(static_cast<std::uint64_t>(number));
    header.add(" (");
    header.add(sigabbrev_np(number) != nullptr ? sigabbrev_np(number) : "?");
    header.add(")\nProcess: ");
    header.addNumber(static_cast<std::uint64_t>(pid));
    header.add("\nTime: ");
    addStamp(header, now.tv_sec, true);
    header.add("\n\nBacktrace:\n");
    writeAll(descriptor, header.text, header.length);
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, descriptor);
    ::close(descriptor);
  }
  // The handler was installed to run once: the signal now ends the process as it would
  // have, with its core dump and its status.
  ::raise(number);
}

}  // namespace

std::filesystem::path crashReportsFolder() { return AppFolders::logs().parent_path() / "Crashes"; }

void installFatalSignalHandler(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  const std::size_t length = std::min(text.size(), sizeof crashFolder - 1);
  std::memcpy(crashFolder, text.data(), length);
  crashFolder[length] = '\0';
  // The first backtrace loads the unwinder; done here, not in the handler.
  void* frames[4];
  ::backtrace(frames, 4);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = &onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
  for (int number : fatalSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace vorlantic

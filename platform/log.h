#pragma once

// The application's technical log: nine categories of the subsystem
// "fi.quolbaxen.Vorlantic", written to standard error and, where there is one, the
// systemd journal (SYSLOG_IDENTIFIER is the subsystem, VORLANTIC_CATEGORY the
// category). The show journal is a separate channel.
//
//   VorlanticLog::audio().error("Output {} failed: {}", outputCount, Private(error.what()));
//
// Arguments are public as they are; wrap user data and error descriptions in Private,
// which writes only "<private:HASH>". Debug lines are written only when the
// environment variable VORLANTIC_LOG_LEVEL is "debug" (it may also raise the
// threshold: "info", "default", "error", "fault").

#include <fmt/core.h>

#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace vorlantic {
namespace VorlanticLog {

inline constexpr std::string_view subsystem = "fi.quolbaxen.Vorlantic";

// The levels of the system log, lowest first. default_ is written as "notice".
enum class Level { debug, info, default_, error, fault };

// A text that carries user data: logged as a stable hash, never in the clear. Holds a
// view, so use it within the log call.
struct Private {
  explicit Private(std::string_view text) : text(text) {}
  std::string_view text;
};

// The first 64 bits of the text's SHA-256 as 16 lower-case hex digits: the same text
// gives the same mask across lines and runs, so lines can be matched up without it.
std::string privateHash(std::string_view text);

struct LoggerFactory;

class Logger {
 public:
  std::string_view category() const { return category_; }
  bool isEnabled(Level level) const;

  template <class... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    if (isEnabled(Level::debug)) write(Level::debug, format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    if (isEnabled(Level::info)) write(Level::info, format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void default_(fmt::format_string<Args...> format, Args&&... args) const {
    if (isEnabled(Level::default_)) write(Level::default_, format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    if (isEnabled(Level::error)) write(Level::error, format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) const {
    if (isEnabled(Level::fault)) write(Level::fault, format, fmt::make_format_args(args...));
  }

  // Never throws: a line that cannot be written is lost, not the caller's work.
  void write(Level level, fmt::string_view format, fmt::format_args args) const noexcept;

 private:
  friend struct LoggerFactory;
  explicit Logger(std::string_view category);

  std::string_view category_;
  spdlog::logger* logger_;
};

// Created on first use, safe from every thread, never destroyed.
const Logger& lifecycle();
const Logger& documents();
const Logger& diagnostics();
const Logger& video();
const Logger& audio();
const Logger& outputs();
const Logger& controls();
const Logger& performance();
const Logger& journal();

}  // namespace VorlanticLog
}  // namespace vorlantic

template <>
struct fmt::formatter<vorlantic::VorlanticLog::Private> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const vorlantic::VorlanticLog::Private& value,
                                       fmt::format_context& context) const;
};

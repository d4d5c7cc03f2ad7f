#include "platform/log.h"

#include <fmt/format.h>

#include <openssl/evp.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#ifdef VORLANTIC_HAVE_SYSTEMD
#include <spdlog/details/null_mutex.h>
#include <syslog.h>
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#endif

namespace vorlantic::VorlanticLog {

namespace {

// The system log's "default" has no spdlog level of its own; the otherwise unused
// warn level carries it, which keeps the order debug < info < default < error < fault.
spdlog::level::level_enum spdlogLevel(Level level) {
  switch (level) {
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::default_:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
    case Level::fault:
      return spdlog::level::critical;
  }
  return spdlog::level::info;
}

std::string_view levelName(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return "debug";
    case spdlog::level::info:
      return "info";
    case spdlog::level::warn:
      return "notice";
    case spdlog::level::err:
      return "error";
    case spdlog::level::critical:
      return "fault";
    default:
      return "info";
  }
}

class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm&,
              spdlog::memory_buf_t& destination) override {
    const std::string_view name = levelName(message.level);
    destination.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

#ifdef VORLANTIC_HAVE_SYSTEMD
class JournalSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.payload.size()),
                    message.payload.data(), "PRIORITY=%d", priority(message.level),
                    "SYSLOG_IDENTIFIER=%.*s", static_cast<int>(subsystem.size()), subsystem.data(),
                    "VORLANTIC_CATEGORY=%.*s", static_cast<int>(message.logger_name.size()),
                    message.logger_name.data(), nullptr);
  }
  void flush_() override {}

 private:
  static int priority(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
      case spdlog::level::debug:
        return LOG_DEBUG;
      case spdlog::level::info:
        return LOG_INFO;
      case spdlog::level::warn:
        return LOG_NOTICE;
      case spdlog::level::err:
        return LOG_ERR;
      case spdlog::level::critical:
        return LOG_CRIT;
      default:
        return LOG_INFO;
    }
  }
};
#endif

Level thresholdFromEnvironment() {
  const char* text = std::getenv("VORLANTIC_LOG_LEVEL");
  if (!text) return Level::info;
  const std::string_view value = text;
  if (value == "debug") return Level::debug;
  if (value == "default" || value == "notice") return Level::default_;
  if (value == "error") return Level::error;
  if (value == "fault") return Level::fault;
  return Level::info;
}

struct Sinks {
  Sinks() {
    auto standardError = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S.%e %t [%n] %*: %v");
    standardError->set_formatter(std::move(formatter));
    all.push_back(std::move(standardError));
#ifdef VORLANTIC_HAVE_SYSTEMD
    if (access("/run/systemd/journal/socket", W_OK) == 0)
      all.push_back(std::make_shared<JournalSink>());
#endif
  }
  std::vector<spdlog::sink_ptr> all;
  const spdlog::level::level_enum threshold = spdlogLevel(thresholdFromEnvironment());
};

const Sinks& sinks() {
  static const Sinks* const shared = new Sinks();
  return *shared;
}

}  // namespace

struct LoggerFactory {
  static const Logger* make(std::string_view category) { return new Logger(category); }
};

Logger::Logger(std::string_view category)
    : category_(category),
      logger_(new spdlog::logger(std::string(category), sinks().all.begin(), sinks().all.end())) {
  logger_->set_level(sinks().threshold);
}

bool Logger::isEnabled(Level level) const { return logger_->should_log(spdlogLevel(level)); }

void Logger::write(Level level, fmt::string_view format, fmt::format_args args) const noexcept {
  try {
    fmt::memory_buffer line;
    fmt::vformat_to(std::back_inserter(line), format, args);
    logger_->log(spdlogLevel(level), spdlog::string_view_t(line.data(), line.size()));
  } catch (...) {
  }
}

std::string privateHash(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    return "unavailable";  // never fall back to the clear text
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(16);
  for (std::size_t i = 0; i < 8; ++i) {
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 0x0F]);
  }
  return hex;
}

#define VORLANTIC_LOG_CATEGORY(name)                                \
  const Logger& name() {                                            \
    static const Logger* const logger = LoggerFactory::make(#name); \
    return *logger;                                                 \
  }

VORLANTIC_LOG_CATEGORY(lifecycle)
VORLANTIC_LOG_CATEGORY(documents)
VORLANTIC_LOG_CATEGORY(diagnostics)
VORLANTIC_LOG_CATEGORY(video)
VORLANTIC_LOG_CATEGORY(audio)
VORLANTIC_LOG_CATEGORY(outputs)
VORLANTIC_LOG_CATEGORY(controls)
VORLANTIC_LOG_CATEGORY(performance)
VORLANTIC_LOG_CATEGORY(journal)

}  // namespace vorlantic::VorlanticLog

fmt::format_context::iterator fmt::formatter<vorlantic::VorlanticLog::Private>::format(
    const vorlantic::VorlanticLog::Private& value, fmt::format_context& context) const {
  const std::string masked = "<private:" + vorlantic::VorlanticLog::privateHash(value.text) + ">";
  return fmt::formatter<std::string_view>::format(masked, context);
}

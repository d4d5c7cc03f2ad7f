#include "sources/media/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <map>
#include <mutex>

#include "platform/log.h"

namespace vorlantic {
namespace {

constexpr std::string_view masked = "<private>";

struct Registry {
  std::mutex mutex;
  std::uint64_t nextToken = 1;
  std::map<std::uint64_t, std::vector<std::string>> secrets;
};

Registry& registry() {
  static Registry* instance = new Registry;  // used by FFmpeg's threads until the end
  return *instance;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

bool endsAddress(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == ',' ||
         c == ')' || c == '>' || c == ']';
}

void replaceAll(std::string& line, std::string_view secret) {
  for (std::size_t at = line.find(secret); at != std::string::npos;
       at = line.find(secret, at + masked.size()))
    line.replace(at, secret.size(), masked);
}

// rtmp://host/app/KEY → rtmp://host/app/<private>, wherever an address appears.
void maskAddressKeys(std::string& line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    std::size_t schemeLength = 0;
    if (startsWithNoCase(line, at, "rtmps://"))
      schemeLength = 8;
    else if (startsWithNoCase(line, at, "rtmp://"))
      schemeLength = 7;
    else
      continue;
    std::size_t end = at + schemeLength;
    while (end < line.size() && !endsAddress(line[end])) ++end;
    const std::size_t hostEnd = line.find('/', at + schemeLength);
    if (hostEnd == std::string::npos || hostEnd >= end) {
      at = end;
      continue;
    }
    std::size_t lastSlash = line.rfind('/', end - 1);
    if (lastSlash + 1 < end) {
      line.replace(lastSlash + 1, end - lastSlash - 1, masked);
      end = lastSlash + 1 + masked.size();
    }
    at = end;
  }
}

// passphrase=VALUE and streamid=VALUE (also "passphrase VALUE" as options are listed).
void maskNamedValues(std::string& line) {
  for (const std::string_view name :
       {std::string_view("passphrase"), std::string_view("streamid")}) {
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (!startsWithNoCase(line, at, name)) continue;
      std::size_t value = at + name.size();
      if (value >= line.size() || (line[value] != '=' && line[value] != ' ' && line[value] != ':'))
        continue;
      while (value < line.size() &&
             (line[value] == '=' || line[value] == ' ' || line[value] == ':'))
        ++value;
      std::size_t end = value;
      while (end < line.size() && !endsAddress(line[end]) && line[end] != '&') ++end;
      if (end > value) line.replace(value, end - value, masked);
      at = value + masked.size();
    }
  }
}

thread_local FFmpegLogThreadWatch* threadWatch = nullptr;
thread_local std::function<void(std::string_view)>* threadWatcher = nullptr;

void route(void* context, int level, const char* format, va_list arguments) {
  std::function<void(std::string_view)>* watcher = threadWatcher;
  if (level > av_log_get_level() && !watcher) return;
  thread_local int printPrefix = 1;
  char buffer[1024];
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(context, level, format, copy, buffer, sizeof buffer, &printPrefix);
  va_end(copy);
  std::string_view text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return;
  if (watcher) {
    try {
      (*watcher)(text);
    } catch (...) {
      // A watcher's failure is its own; the line is still logged.
    }
  }
  if (level > av_log_get_level()) return;
  const std::string line = maskedFFmpegLine(text);
  const auto& log = watcher ? VorlanticLog::video() : VorlanticLog::outputs();
  if (level <= AV_LOG_ERROR)
    log.error("FFmpeg: {}", line);
  else if (level <= AV_LOG_WARNING)
    log.default_("FFmpeg: {}", line);
  else  // the encoders' statistics and the protocols' chatter
    log.debug("FFmpeg: {}", line);
}

}  // namespace

void installFFmpegLogRouting() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(route); });
}

FFmpegLogThreadWatch::FFmpegLogThreadWatch(std::function<void(std::string_view)> watcher)
    : watcher_(std::move(watcher)), previous_(threadWatch) {
  installFFmpegLogRouting();
  threadWatch = this;
  threadWatcher = watcher_ ? &watcher_ : nullptr;
}

FFmpegLogThreadWatch::~FFmpegLogThreadWatch() {
  threadWatch = previous_;
  threadWatcher = previous_ && previous_->watcher_ ? &previous_->watcher_ : nullptr;
}

FFmpegLogSecrets::FFmpegLogSecrets(std::vector<std::string> secrets) {
  secrets.erase(std::remove_if(secrets.begin(), secrets.end(),
                               [](const std::string& s) { return s.empty(); }),
                secrets.end());
  // Longest first, so that a secret inside another is not masked in part.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  token_ = r.nextToken++;
  r.secrets.emplace(token_, std::move(secrets));
}

FFmpegLogSecrets::~FFmpegLogSecrets() {
  if (token_ == 0) return;
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  r.secrets.erase(token_);
}

FFmpegLogSecrets::FFmpegLogSecrets(FFmpegLogSecrets&& other) noexcept : token_(other.token_) {
  other.token_ = 0;
}

FFmpegLogSecrets& FFmpegLogSecrets::operator=(FFmpegLogSecrets&& other) noexcept {
  if (this != &other) {
    FFmpegLogSecrets gone(std::move(*this));
    token_ = other.token_;
    other.token_ = 0;
  }
  return *this;
}

std::string maskedFFmpegLine(std::string_view text) {
  std::string line(text);
  {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    for (const auto& [token, secrets] : r.secrets)
      for (const std::string& secret : secrets) replaceAll(line, secret);
  }
  maskAddressKeys(line);
  maskNamedValues(line);
  return line;
}

}  // namespace vorlantic

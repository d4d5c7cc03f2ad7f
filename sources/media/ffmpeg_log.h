#pragma once

// FFmpeg's log lines go to the system log instead of standard error ("outputs" category,
// "video" for lines of a watched receiving thread), with the secrets of every open stream
// transport or receiver masked: its stream key, SRT passphrase and stream ID, and, should
// one slip through unregistered, the last path segment of any rtmp or rtmps address and
// any passphrase or streamid value. FFmpeg takes one log callback per process, so the
// outputs and the sources both route through here.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlantic {

// Idempotent; any thread.
void installFFmpegLogRouting();

// The secrets of one open transport, masked in FFmpeg's lines while the registration
// lives. Empty texts are ignored.
class FFmpegLogSecrets {
 public:
  FFmpegLogSecrets() = default;
  explicit FFmpegLogSecrets(std::vector<std::string> secrets);
  ~FFmpegLogSecrets();
  FFmpegLogSecrets(FFmpegLogSecrets&& other) noexcept;
  FFmpegLogSecrets& operator=(FFmpegLogSecrets&& other) noexcept;
  FFmpegLogSecrets(const FFmpegLogSecrets&) = delete;
  FFmpegLogSecrets& operator=(const FFmpegLogSecrets&) = delete;

 private:
  std::uint64_t token_ = 0;
};

// While it lives, the thread that made it has every FFmpeg line it writes shown to the
// watcher first, unmasked and whatever the log level: a receiver reads FFmpeg's warnings
// that no return value carries. One per thread; not movable.
class FFmpegLogThreadWatch {
 public:
  explicit FFmpegLogThreadWatch(std::function<void(std::string_view line)> watcher);
  ~FFmpegLogThreadWatch();
  FFmpegLogThreadWatch(const FFmpegLogThreadWatch&) = delete;
  FFmpegLogThreadWatch& operator=(const FFmpegLogThreadWatch&) = delete;

 private:
  std::function<void(std::string_view)> watcher_;
  FFmpegLogThreadWatch* previous_;
};

// One line with the registered secrets and the fallback patterns replaced by "<private>".
std::string maskedFFmpegLine(std::string_view line);

}  // namespace vorlantic

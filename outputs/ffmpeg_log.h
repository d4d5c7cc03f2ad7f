#pragma once

// FFmpeg's log lines go to the system log ("outputs" category) instead of standard
// error, with the secrets of every open stream transport masked: its stream key, SRT
// passphrase and stream ID, and, should one slip through unregistered, the last path
// segment of any rtmp or rtmps address and any passphrase or streamid value.

#include <cstdint>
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

// One line with the registered secrets and the fallback patterns replaced by "<private>".
std::string maskedFFmpegLine(std::string_view line);

}  // namespace vorlantic

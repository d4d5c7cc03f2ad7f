#include "outputs/streaming/vorlantic_stream_transport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "sources/media/ffmpeg_log.h"
#include "platform/log.h"

namespace vorlantic {
namespace {

constexpr std::string_view domainRole = "StreamTransport";

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// FFmpeg finds its protocol by the scheme as written, and knows only lower case ones:
// "RTMP://host/live" would be "Protocol not found".
std::string withLowercaseScheme(std::string address) {
  const std::size_t end = address.find("://");
  if (end == std::string::npos) return address;
  std::transform(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(end),
                 address.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return address;
}

std::string ffmpegMessage(int status) {
  char buffer[64] = {};
  av_strerror(status, buffer, sizeof buffer);
  return buffer;
}

// "srt://host:port" with nothing else, or empty.
std::string composedSRTAddress(std::string_view address) {
  if (address.size() < 6 || lowercased(address.substr(0, 6)) != "srt://") return {};
  std::string_view rest = address.substr(6);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view tail =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (!tail.empty() && tail != "/") return {};
  if (authority.find('@') != std::string_view::npos) return {};
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (after.empty() || after.front() != ':') return {};
    port = after.substr(1);
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) return {};
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host == "[]" || port.empty() || port.size() > 5) return {};
  int number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return {};
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return {};
  std::string hostText(host);
  if (hostText.find(':') != std::string::npos && hostText.front() != '[')
    hostText = "[" + hostText + "]";
  return "srt://" + hostText + ":" + std::to_string(number);
}

// The certificates RTMPS trusts: the system's, plus those of VORLANTIC_EXTRA_CA_FILE,
// written together into one private file (FFmpeg's TLS takes a single CA file); none
// when the variable is not set, so the system's trust applies as it is.
std::optional<std::string> rtmpsTrustFile() {
  const char* extra = std::getenv("VORLANTIC_EXTRA_CA_FILE");
  if (extra == nullptr || *extra == '\0') return std::nullopt;
  struct Written {
    std::string source;
    std::string path;
    ~Written() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  };
  static std::mutex mutex;
  static Written written;
  std::lock_guard guard(mutex);
  if (written.source == extra && !written.path.empty()) return written.path;

  std::ostringstream bundle;
  for (const char* system :
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
    std::ifstream in(system, std::ios::binary);
    if (in) {
      bundle << in.rdbuf() << '\n';
      break;
    }
  }
  std::ifstream in(extra, std::ios::binary);
  if (!in) {
    VorlanticLog::outputs().error("The extra certificate file could not be read: {}",
                                  VorlanticLog::Private(extra));
    return std::nullopt;
  }
  bundle << in.rdbuf() << '\n';
  const std::string text = bundle.str();

  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  std::string pattern = (folder / "vorlantic-ca-XXXXXX").string();
  const int descriptor = ::mkstemp(pattern.data());  // created 0600
  if (descriptor < 0) return std::nullopt;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(descriptor, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(descriptor);
  if (done < text.size()) {
    ::unlink(pattern.c_str());
    return std::nullopt;
  }
  if (!written.path.empty()) ::unlink(written.path.c_str());
  written.source = extra;
  written.path = pattern;
  return written.path;
}

int interrupted(void* opaque) {
  return static_cast<const std::atomic<bool>*>(opaque)->load(std::memory_order_acquire) ? 1 : 0;
}

bool setExtradata(AVCodecParameters* parameters, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return false;
  auto* data = static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (data == nullptr) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  parameters->extradata = data;
  parameters->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

StreamTransportError::StreamTransportError(int code, int ffmpegStatus, bool srt)
    : SystemError(std::string(domainRole), code,
                  descriptionForCode(code, srt) +
                      (ffmpegStatus != 0 ? " (" + ffmpegMessage(ffmpegStatus) + ")" : "")) {
  if (ffmpegStatus != 0) transportStatus_ = ffmpegMessage(ffmpegStatus);
}

std::string StreamTransportError::descriptionForCode(int code, bool srt) {
  switch (code) {
    case 1:
      return "The destination address must be rtmp://, rtmps:// or srt://host:port, with an SRT "
             "stream ID and "
             "passphrase in their own fields.";
    case 2:
      return "The streaming muxer could not be created.";
    case 3:
      return "The stream could not be described to the destination.";
    case 4:
      return srt ? "The destination could not be reached, or refused this stream ID or passphrase."
                 : "The destination could not be reached.";
    case 5:
      return "The destination refused the stream.";
    case 6:
      return "The destination stopped accepting the stream.";
    case 7:
      return "Streaming to this destination was stopped.";
    case 8:
      return "The destination is not connected.";
    case 9:
      return "An SRT passphrase must be 10 to 80 characters long.";
    default:
      return "The destination failed.";
  }
}

struct VorlanticStreamTransport::Impl {
  AVFormatContext* context = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::int64_t epochNanoseconds = 0;
  bool hasEpoch = false;
  // Sound that came before the first picture (the encoder's picture lags its sound):
  // written after that picture, from its time on, so that the stream does not begin
  // with a picture and no sound.
  std::deque<std::pair<std::int64_t, std::vector<std::uint8_t>>> earlySound;
  FFmpegLogSecrets secrets;

  // More than the longest wait for a keyframe there can be: some seconds of AAC.
  static constexpr std::size_t maximumEarlySoundPackets = 512;
};

VorlanticStreamTransport::VorlanticStreamTransport(std::string serverURL, std::string streamKey,
                                                   std::string passphrase,
                                                   std::int64_t latencyMilliseconds)
    : serverURL_(withLowercaseScheme(trimmed(serverURL))),
      streamKey_(std::move(streamKey)),
      passphrase_(std::move(passphrase)),
      latencyMilliseconds_(std::clamp<std::int64_t>(latencyMilliseconds, 20, 10000)),
      protocol_(Protocol::unsupported),
      impl_(std::make_unique<Impl>()) {
  installFFmpegLogRouting();
  const std::string lower = lowercased(serverURL_);
  if (lower.starts_with("rtmp://") || lower.starts_with("rtmps://"))
    protocol_ = Protocol::rtmp;
  else if (lower.starts_with("srt://"))
    protocol_ = Protocol::srt;
}

VorlanticStreamTransport::~VorlanticStreamTransport() { close(); }

std::string VorlanticStreamTransport::composedURL() const {
  switch (protocol_) {
    case Protocol::rtmp:
      if (streamKey_.empty()) return serverURL_;
      if (serverURL_.ends_with('/')) return serverURL_ + streamKey_;
      return serverURL_ + "/" + streamKey_;
    case Protocol::srt:
      return composedSRTAddress(serverURL_);
    case Protocol::unsupported:
      break;
  }
  return {};
}

bool VorlanticStreamTransport::isConnected() const { return impl_->context != nullptr; }

std::optional<std::int64_t> VorlanticStreamTransport::epochNanoseconds() const {
  if (!impl_->hasEpoch) return std::nullopt;
  return impl_->epochNanoseconds;
}

void VorlanticStreamTransport::cancel() { cancelled_.store(true, std::memory_order_release); }

void VorlanticStreamTransport::connect(const VorlanticStreamTransportConfiguration& configuration) {
  Impl& s = *impl_;
  if (s.context != nullptr) return;
  const bool srt = protocol_ == Protocol::srt;
  if (cancelled_.load(std::memory_order_acquire)) throw StreamTransportError(7, 0, srt);
  const std::string address = composedURL();
  if (address.empty()) throw StreamTransportError(1, 0, srt);
  if (srt && !passphrase_.empty() && (passphrase_.size() < 10 || passphrase_.size() > 80))
    throw StreamTransportError(9, 0, srt);

  FFmpegLogSecrets secrets({streamKey_, passphrase_});
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, srt ? "mpegts" : "flv", address.c_str()) <
          0 ||
      context == nullptr)
    throw StreamTransportError(2, 0, srt);
  context->interrupt_callback.callback = interrupted;
  context->interrupt_callback.opaque = &cancelled_;
  context->max_interleave_delta = 1'000'000;
  if (srt) context->max_delay = 700'000;

  const AVRational timeBase = srt ? AVRational{1, 90000} : AVRational{1, 1000};
  AVStream* video = avformat_new_stream(context, nullptr);
  AVStream* audio = video == nullptr ? nullptr : avformat_new_stream(context, nullptr);
  bool described = video != nullptr && audio != nullptr;
  if (described) {
    video->time_base = timeBase;
    AVCodecParameters* v = video->codecpar;
    v->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codec_id = configuration.videoCodec == StreamTransportVideoCodec::hevc ? AV_CODEC_ID_HEVC
                                                                              : AV_CODEC_ID_H264;
    v->width = configuration.width;
    v->height = configuration.height;
    v->format = 0;  // 4:2:0 planar
    described = setExtradata(v, configuration.videoParameterSets);
  }
  if (described) {
    audio->time_base = timeBase;
    AVCodecParameters* a = audio->codecpar;
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = AV_CODEC_ID_AAC;
    a->sample_rate = configuration.sampleRate;
    a->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&a->ch_layout, 2);
    described = setExtradata(a, configuration.audioStreamConfiguration);
  }
  if (!described) {
    avformat_free_context(context);
    throw StreamTransportError(3, 0, srt);
  }

  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", "10000000", 0);
  av_dict_set(&options, "send_buffer_size", "2097152", 0);
  if (srt) {
    av_dict_set(&options, "mode", "caller", 0);
    av_dict_set(&options, "latency", std::to_string(latencyMilliseconds_ * 1000).c_str(), 0);
    av_dict_set(&options, "connect_timeout", "5000", 0);
    if (!passphrase_.empty()) av_dict_set(&options, "passphrase", passphrase_.c_str(), 0);
    if (!streamKey_.empty()) av_dict_set(&options, "streamid", streamKey_.c_str(), 0);
    // libsrt drops what it has not sent when the socket closes; the trailer's flush
    // of the last muxed second would be lost. Closing waits for it at most 1 s.
    av_dict_set(&options, "linger", "1", 0);
  } else {
    av_dict_set(&options, "rtmp_live", "live", 0);
    // FFmpeg's TLS checks nothing unless asked: the key must only go to the server
    // whose certificate, for this host, a trusted authority signed.
    if (lowercased(serverURL_).starts_with("rtmps://")) {
      av_dict_set(&options, "tls_verify", "1", 0);
      if (const auto trust = rtmpsTrustFile()) av_dict_set(&options, "ca_file", trust->c_str(), 0);
    }
  }
  const int opened = avio_open2(&context->pb, address.c_str(), AVIO_FLAG_WRITE,
                                &context->interrupt_callback, &options);
  if (opened >= 0) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
      VorlanticLog::outputs().default_("Vorlantic: the streaming transport ignored option {}",
                                       entry->key);
  }
  av_dict_free(&options);
  if (opened < 0) {
    avformat_free_context(context);
    throw StreamTransportError(cancelled_.load(std::memory_order_acquire) ? 7 : 4, opened, srt);
  }
  const int header = avformat_write_header(context, nullptr);
  if (header < 0) {
    avio_closep(&context->pb);
    avformat_free_context(context);
    throw StreamTransportError(cancelled_.load(std::memory_order_acquire) ? 7 : 5, header, srt);
  }
  s.context = context;
  s.videoStream = video;
  s.audioStream = audio;
  s.hasEpoch = false;
  s.epochNanoseconds = 0;
  s.earlySound.clear();
  s.secrets = std::move(secrets);
}

std::int64_t VorlanticStreamTransport::timestamp(std::int64_t nanoseconds, int timeBaseNumerator,
                                                 int timeBaseDenominator) const {
  const std::int64_t fromZero = std::max<std::int64_t>(0, nanoseconds - impl_->epochNanoseconds);
  return av_rescale_q(fromZero, AVRational{1, 1'000'000'000},
                      AVRational{timeBaseNumerator, timeBaseDenominator});
}

void VorlanticStreamTransport::writeVideoPacket(std::span<const std::uint8_t> data,
                                                std::int64_t presentationNanoseconds,
                                                std::int64_t decodeNanoseconds, bool isKeyframe) {
  Impl& s = *impl_;
  const bool srt = protocol_ == Protocol::srt;
  if (s.context == nullptr || s.videoStream == nullptr) throw StreamTransportError(8, 0, srt);
  if (cancelled_.load(std::memory_order_acquire)) throw StreamTransportError(7, 0, srt);
  if (data.empty()) return;
  bool beginsStream = false;
  if (s.hasEpoch) {
    if (presentationNanoseconds < s.epochNanoseconds && decodeNanoseconds < s.epochNanoseconds)
      return;
  } else {
    s.epochNanoseconds = std::min(decodeNanoseconds, presentationNanoseconds);
    s.hasEpoch = true;
    beginsStream = true;
  }
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr || av_new_packet(packet, static_cast<int>(data.size())) < 0) {
    av_packet_free(&packet);
    throw StreamTransportError(6, 0, srt);
  }
  std::memcpy(packet->data, data.data(), data.size());
  const AVRational base = s.videoStream->time_base;
  packet->stream_index = s.videoStream->index;
  packet->pts = timestamp(presentationNanoseconds, base.num, base.den);
  packet->dts = timestamp(decodeNanoseconds, base.num, base.den);
  packet->flags = isKeyframe ? AV_PKT_FLAG_KEY : 0;
  const int status = av_interleaved_write_frame(s.context, packet);
  av_packet_free(&packet);
  if (status < 0)
    throw StreamTransportError(cancelled_.load(std::memory_order_acquire) ? 7 : 6, status, srt);
  if (beginsStream) {
    auto early = std::move(s.earlySound);
    s.earlySound.clear();
    for (const auto& [time, bytes] : early) writeAudioPacket(bytes, time);
  }
}

void VorlanticStreamTransport::writeAudioPacket(std::span<const std::uint8_t> data,
                                                std::int64_t presentationNanoseconds) {
  Impl& s = *impl_;
  const bool srt = protocol_ == Protocol::srt;
  if (s.context == nullptr || s.audioStream == nullptr) throw StreamTransportError(8, 0, srt);
  if (cancelled_.load(std::memory_order_acquire)) throw StreamTransportError(7, 0, srt);
  if (data.empty()) return;
  // The stream begins with video: sound waits for its first picture (a bounded while),
  // and sound older than its time zero is for nobody.
  if (!s.hasEpoch) {
    if (s.earlySound.size() >= Impl::maximumEarlySoundPackets) s.earlySound.pop_front();
    s.earlySound.emplace_back(presentationNanoseconds,
                              std::vector<std::uint8_t>(data.begin(), data.end()));
    return;
  }
  if (presentationNanoseconds < s.epochNanoseconds) return;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr || av_new_packet(packet, static_cast<int>(data.size())) < 0) {
    av_packet_free(&packet);
    throw StreamTransportError(6, 0, srt);
  }
  std::memcpy(packet->data, data.data(), data.size());
  const AVRational base = s.audioStream->time_base;
  packet->stream_index = s.audioStream->index;
  packet->pts = timestamp(presentationNanoseconds, base.num, base.den);
  packet->dts = packet->pts;
  packet->flags = AV_PKT_FLAG_KEY;
  const int status = av_interleaved_write_frame(s.context, packet);
  av_packet_free(&packet);
  if (status < 0)
    throw StreamTransportError(cancelled_.load(std::memory_order_acquire) ? 7 : 6, status, srt);
}

std::int64_t VorlanticStreamTransport::writtenByteCount() const {
  if (impl_->context == nullptr || impl_->context->pb == nullptr) return 0;
  return avio_tell(impl_->context->pb);
}

void VorlanticStreamTransport::close() {
  Impl& s = *impl_;
  if (s.context == nullptr) return;
  if (!cancelled_.load(std::memory_order_acquire)) av_write_trailer(s.context);
  avio_closep(&s.context->pb);
  avformat_free_context(s.context);
  s.context = nullptr;
  s.videoStream = nullptr;
  s.audioStream = nullptr;
  s.hasEpoch = false;
  s.secrets = FFmpegLogSecrets();
}

}  // namespace vorlantic

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <poll.h>

#include <future>
#include <numbers>

#include <cmath>
#include <thread>

#include "outputs/encoding/aac_program_encoder.h"
#include "outputs/encoding/h264_program_encoder.h"
#include "sources/media/ffmpeg_log.h"
#include "outputs/streaming/stream_destination_session.h"
#include "outputs/streaming/vorlantic_stream_transport.h"
#include "outputs/tests/peers.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using testsupport::PeerProcess;

std::optional<int> transportCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const StreamTransportError& error) {
    EXPECT_EQ(error.domain(), "fi.quolbaxen.Vorlantic.StreamTransport");
    return error.code();
  }
  return std::nullopt;
}

TEST(VorlanticStreamTransport, ComposesTheAddressFFmpegOpens) {
  struct Case {
    std::string address, key, composed;
  };
  for (const auto& c : std::vector<Case>{
           {" rtmp://server/app \n", "abc", "rtmp://server/app/abc"},
           {"rtmp://server/app/", "abc", "rtmp://server/app/abc"},
           {"  rtmp://server/app  ", "", "rtmp://server/app"},
           {"RTMPS://server/app", "k", "rtmps://server/app/k"},
           {" RTMP://Server/Live ", "k", "rtmp://Server/Live/k"},
           {"SRT://server:9000", "", "srt://server:9000"},
           {"srt://[::1]:9000", "id", "srt://[::1]:9000"},
           {"srt://server:9000/", "", "srt://server:9000"},
           {"srt://server:9000?streamid=x", "", ""},
           {"srt://server", "", ""},
           {"srt://server:0", "", ""},
           {"srt://server:70000", "", ""},
           {"srt://server:9000/live", "", ""},
           {"srt://user@server:9000", "", ""},
           {"http://server/app", "abc", ""},
       }) {
    VorlanticStreamTransport transport(c.address, c.key);
    EXPECT_EQ(transport.composedURL(), c.composed) << c.address;
    if (c.composed.empty()) {
      EXPECT_EQ(transportCode([&] { transport.connect({}); }), 1) << c.address;
    }
  }
  EXPECT_EQ(VorlanticStreamTransport("srt://h:1", "").protocol(),
            VorlanticStreamTransport::Protocol::srt);
  EXPECT_EQ(VorlanticStreamTransport(" rtmps://h/a", "").protocol(),
            VorlanticStreamTransport::Protocol::rtmp);
  EXPECT_EQ(VorlanticStreamTransport("udp://h:1", "").protocol(),
            VorlanticStreamTransport::Protocol::unsupported);
}

TEST(VorlanticStreamTransport, ClampsTheLatencyAndChecksThePassphraseFirst) {
  EXPECT_EQ(VorlanticStreamTransport("srt://h:1", "", "", 5).latencyMilliseconds(), 20);
  EXPECT_EQ(VorlanticStreamTransport("srt://h:1", "", "", 20000).latencyMilliseconds(), 10000);
  // The configuration is empty, so a passphrase that passes fails next with code 3.
  for (const auto& [length, code] :
       std::vector<std::pair<int, int>>{{9, 9}, {81, 9}, {10, 3}, {80, 3}, {0, 3}}) {
    VorlanticStreamTransport transport("srt://127.0.0.1:9", "",
                                       std::string(static_cast<std::size_t>(length), 'p'));
    EXPECT_EQ(transportCode([&] { transport.connect({}); }), code) << length;
  }
}

TEST(VorlanticStreamTransport, ErrorsCarryTheSentenceAndFFmpegsMessage) {
  const StreamTransportError refused(4, AVERROR(ECONNREFUSED));
  EXPECT_EQ(refused.description(), "The destination could not be reached. (Connection refused)");
  EXPECT_EQ(refused.transportStatus(), "Connection refused");
  EXPECT_EQ(StreamTransportError(4, 0, true).description(),
            "The destination could not be reached, or refused this stream ID or passphrase.");
  EXPECT_FALSE(StreamTransportError(7).transportStatus().has_value());
  EXPECT_EQ(StreamTransportError(42).description(), "The destination failed.");
  VorlanticStreamTransport transport("rtmp://127.0.0.1:1/app", "key");
  EXPECT_EQ(transportCode([&] { transport.writeAudioPacket(std::vector<std::uint8_t>{1}, 0); }), 8);
  EXPECT_EQ(transportCode([&] { transport.connect({}); }), 3);  // no parameter sets
}

TEST(FFmpegLog, MasksTheSecretsOfOpenTransportsAndAnyAddressKey) {
  FFmpegLogSecrets secrets({"s3cr3t-key", "pass-phrase-1"});
  EXPECT_EQ(maskedFFmpegLine("opening s3cr3t-key with pass-phrase-1"),
            "opening <private> with <private>");
  EXPECT_EQ(maskedFFmpegLine("Cannot open rtmp://host/live/other-key: refused"),
            "Cannot open rtmp://host/live/<private> refused");
  EXPECT_EQ(maskedFFmpegLine("srt: passphrase=abcdefghijk&streamid=x1"),
            "srt: passphrase=<private>&streamid=<private>");
  EXPECT_EQ(maskedFFmpegLine("plain line"), "plain line");
}

TEST(VorlanticStreamTransport, CancelStopsAConnectToAServerThatNeverAnswers) {
  // A listener that accepts and says nothing: the RTMP handshake waits for it.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(listener, 1);
  const int port = ntohs(address.sin_port);

  VorlanticStreamTransportConfiguration configuration;
  configuration.videoParameterSets = {1, 100, 0, 30, 0xFF, 0xE0, 0};
  configuration.audioStreamConfiguration = {0x11, 0x90};
  VorlanticStreamTransport transport("rtmp://127.0.0.1:" + std::to_string(port) + "/live", "key");
  std::optional<int> code;
  std::string description;
  std::thread connecting([&] {
    try {
      transport.connect(configuration);
    } catch (const StreamTransportError& error) {
      code = error.code();
      description = error.description();
    }
  });
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
  const int accepted = ::accept(listener, nullptr, nullptr);
  transport.cancel();
  connecting.join();
  ::close(accepted);
  ::close(listener);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(description.rfind("Streaming to this destination was stopped.", 0), 0u);
  EXPECT_FALSE(transport.isConnected());
  transport.close();
}

// ---- Real peers ----

constexpr std::int64_t secondNs = 1'000'000'000;

// Program picture and sound for a short stream: a moving bar at 25 fps and a 440 Hz
// tone with one click, encoded as a stream group would.
class ProgramStreamer {
 public:
  static constexpr int sampleRate = 48000;

  explicit ProgramStreamer(std::int64_t startNanoseconds = 5 * secondNs)
      : start_(startNanoseconds),
        video_(settings()),
        audio_(ProgramAudioEncoderSettings{sampleRate, 128}),
        picture_(160, 96) {}

  // The stream's description once its first packet brought the parameter sets.
  VorlanticStreamTransportConfiguration configuration(const EncodedVideoPacket& first) {
    VorlanticStreamTransportConfiguration made;
    made.width = 160;
    made.height = 96;
    made.framesPerSecond = 25;
    made.videoParameterSets = first.parameterSets.value();
    made.sampleRate = sampleRate;
    made.audioStreamConfiguration = audio_.streamConfiguration();
    return made;
  }

  static ProgramVideoEncoderSettings settings() {
    ProgramVideoEncoderSettings s;
    s.width = 160;
    s.height = 96;
    s.frameRate = FrameRate{25, 1};
    s.bitrateKilobitsPerSecond = 400;
    s.keyframeIntervalSeconds = 1.0;
    s.prioritisesLatency = false;  // as streams encode
    return s;
  }

  H264ProgramEncoder& videoEncoder() { return video_; }
  std::int64_t startNanoseconds() const { return start_; }
  std::int64_t clickFrame() const { return start_ * sampleRate / secondNs + sampleRate * 6 / 10; }

  // Frames [0, count) in real time: each video packet and the sound up to it.
  void run(int count, const std::function<void(const EncodedVideoPacket&)>& onVideo,
           const std::function<void(const EncodedAudioPacket&)>& onAudio) {
    const auto begin = std::chrono::steady_clock::now();
    for (int i = frame_; i < count; ++i) {
      // A live sender's pace: the receiving peer is a real FFmpeg on the real clock.
      std::this_thread::sleep_until(begin + std::chrono::milliseconds(40 * (i - frame_)));
      encodeFrame(i, onVideo);
      const std::int64_t untilFrame = (start_ + (i + 1) * 40'000'000LL) * sampleRate / secondNs;
      while (audioFrame_ < untilFrame) {
        for (const auto& made : encodeSound()) onAudio(made);
      }
    }
    frame_ = count;
  }

  // The frames still inside the encoder.
  void finish(const std::function<void(const EncodedVideoPacket&)>& onVideo) {
    video_.completeFrames();
    for (const auto& packet : held_) onVideo(packet);
    held_.clear();
  }

 private:
  void encodeFrame(int index, const std::function<void(const EncodedVideoPacket&)>& onVideo) {
    picture_.movingBar(index);
    video_.encode(picture_.view(),
                  MediaSampleTiming{MediaTimestamp(start_ + index * 40'000'000LL),
                                    MediaDuration(40'000'000), static_cast<std::uint64_t>(index)},
                  [this](H264ProgramEncoder::Result result) {
                    if (auto* packet = std::get_if<EncodedVideoPacket>(&result))
                      held_.push_back(std::move(*packet));
                  });
    for (const auto& packet : held_) onVideo(packet);
    held_.clear();
  }

  std::vector<EncodedAudioPacket> encodeSound() {
    std::vector<float> left(480), right(480);
    for (int i = 0; i < 480; ++i) {
      const std::int64_t frame = audioFrame_ + i;
      float value = 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 *
                                                       static_cast<double>(frame) / sampleRate));
      if (frame >= clickFrame() && frame < clickFrame() + 4) value = 0.95f;
      left[static_cast<std::size_t>(i)] = value;
      right[static_cast<std::size_t>(i)] = value;
    }
    auto packets = audio_.encode(left, right, audioFrame_);
    audioFrame_ += 480;
    return packets;
  }

  std::int64_t start_;
  H264ProgramEncoder video_;
  AACProgramEncoder audio_;
  testsupport::TestPicture picture_;
  std::vector<EncodedVideoPacket> held_;
  int frame_ = 0;
  std::int64_t audioFrame_ =
      start_ * sampleRate / secondNs - 4800;  // sound from before the picture
};

std::int64_t ns(const MediaTime& time) { return time.value; }

struct Streamed {
  std::optional<std::int64_t> firstSoundFrame;  // of the first sound packet the stream kept
};

Streamed streamThrough(StreamTransport& transport, ProgramStreamer& streamer, int frames) {
  Streamed streamed;
  const auto onVideo = [&](const EncodedVideoPacket& packet) {
    if (!transport.isConnected()) transport.connect(streamer.configuration(packet));
    transport.writeVideoPacket(packet.data, ns(packet.presentationTime), ns(packet.decodeTime),
                               packet.isKeyframe);
  };
  streamer.run(frames, onVideo, [&](const EncodedAudioPacket& packet) {
    if (!transport.isConnected()) return;
    if (!streamed.firstSoundFrame && packet.presentationNanoseconds >= streamer.startNanoseconds())
      streamed.firstSoundFrame = packet.startFrame;
    transport.writeAudioPacket(packet.data, packet.presentationNanoseconds);
  });
  streamer.finish(onVideo);
  return streamed;
}

bool havePeers(std::initializer_list<const char*> programs) {
  for (const char* program : programs)
    if (!testsupport::programExists(program)) return false;
  return true;
}

std::string probe(const std::filesystem::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1 '" + file.string() + "'");
}

// What every received stream must be: H.264 High without reordering, AAC LC 48 kHz
// stereo, the frames sent from time zero, and a clean decode.
void expectReceivedStream(const std::filesystem::path& file, int frames) {
  const std::string video = probe(file,
                                  "-select_streams v:0 -count_frames -show_entries "
                                  "stream=codec_name,profile,has_b_frames,nb_read_frames");
  EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
  EXPECT_NE(video.find("profile=High"), std::string::npos) << video;
  EXPECT_NE(video.find("has_b_frames=0"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << video;
  const std::string sound = probe(
      file, "-select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels");
  EXPECT_NE(sound.find("codec_name=aac"), std::string::npos) << sound;
  EXPECT_NE(sound.find("profile=LC"), std::string::npos) << sound;
  EXPECT_NE(sound.find("sample_rate=48000"), std::string::npos) << sound;
  EXPECT_NE(sound.find("channels=2"), std::string::npos) << sound;
  const std::string times =
      probe(file, "-select_streams v:0 -show_entries packet=pts_time -read_intervals %+#3");
  EXPECT_EQ(times.rfind("pts_time=0.000000\npts_time=0.040000\npts_time=0.080000", 0), 0u) << times;
  EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"),
            "");
}

TEST(VorlanticStreamTransport, StreamsToAnRTMPServer) {
  if (!havePeers({"ffmpeg", "ffprobe"}))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed as the RTMP server";
  testsupport::TemporaryFolder folder;
  const int port = testsupport::freePort();
  const auto received = folder.path() / "received.flv";
  PeerProcess server({"timeout", "20", "ffmpeg", "-v", "error", "-listen", "1", "-i",
                      "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key", "-c", "copy", "-y",
                      received.string()},
                     folder.path() / "server.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(port));
  ProgramStreamer streamer;
  // Written in capitals, as operators paste addresses; the scheme connects all the same.
  VorlanticStreamTransport transport(" RTMP://127.0.0.1:" + std::to_string(port) + "/live ", "key");
  const Streamed streamed = streamThrough(transport, streamer, 38);
  EXPECT_TRUE(transport.isConnected());
  // Time zero is the first picture; later times are rounded on the stream's 1/1000.
  EXPECT_EQ(transport.epochNanoseconds(), streamer.startNanoseconds());
  EXPECT_EQ(transport.timestamp(streamer.startNanoseconds() + 33'333'333, 1, 90000), 3000);
  EXPECT_EQ(transport.timestamp(streamer.startNanoseconds() + 33'333'333, 1, 1000), 33);
  EXPECT_GT(transport.writtenByteCount(), 10000);
  transport.close();
  EXPECT_EQ(
      transportCode([&] { transport.writeVideoPacket(std::vector<std::uint8_t>{1}, 0, 0, true); }),
      8);
  ASSERT_EQ(server.waitFor(15s), 0) << testsupport::readText(folder.path() / "server.log");
  expectReceivedStream(received, 38);

  // The click decodes at its own time, to within a few samples.
  ASSERT_TRUE(streamed.firstSoundFrame.has_value());
  const auto pcm = folder.path() / "sound.f32";
  testsupport::commandOutput("ffmpeg -v error -i '" + received.string() +
                             "' -map 0:a -ac 1 -f f32le -y '" + pcm.string() + "'");
  const std::string samples = testsupport::readText(pcm);
  const auto* values = reinterpret_cast<const float*>(samples.data());
  const std::size_t count = samples.size() / sizeof(float);
  ASSERT_GT(count, 36000u);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (std::fabs(values[i]) > std::fabs(values[peak])) peak = i;
  const auto expected = static_cast<double>(streamer.clickFrame() - *streamed.firstSoundFrame);
  EXPECT_NEAR(static_cast<double>(peak), expected, 4.0);
}

TEST(VorlanticStreamTransport, SoundThatComesBeforeTheFirstPictureStartsWithIt) {
  if (!havePeers({"ffmpeg", "ffprobe"}))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed as the RTMP server";
  testsupport::TemporaryFolder folder;
  const int port = testsupport::freePort();
  const auto received = folder.path() / "received.flv";
  PeerProcess server({"timeout", "20", "ffmpeg", "-v", "error", "-listen", "1", "-i",
                      "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key", "-c", "copy", "-y",
                      received.string()},
                     folder.path() / "server.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(port));
  ProgramStreamer streamer;
  VorlanticStreamTransport transport("rtmp://127.0.0.1:" + std::to_string(port) + "/live", "key");
  // As a destination does: the sound that waited while it connected is written first,
  // before the first picture (which the encoder gives out after its sound).
  std::vector<EncodedAudioPacket> waiting;
  const auto onVideo = [&](const EncodedVideoPacket& packet) {
    if (!transport.isConnected()) {
      transport.connect(streamer.configuration(packet));
      for (const auto& sound : waiting)
        transport.writeAudioPacket(sound.data, sound.presentationNanoseconds);
      waiting.clear();
    }
    transport.writeVideoPacket(packet.data, ns(packet.presentationTime), ns(packet.decodeTime),
                               packet.isKeyframe);
  };
  const auto onAudio = [&](const EncodedAudioPacket& packet) {
    if (!transport.isConnected()) return waiting.push_back(packet);
    transport.writeAudioPacket(packet.data, packet.presentationNanoseconds);
  };
  streamer.run(38, onVideo, onAudio);
  streamer.finish(onVideo);
  transport.close();
  ASSERT_EQ(server.waitFor(15s), 0) << testsupport::readText(folder.path() / "server.log");
  expectReceivedStream(received, 38);
  const double soundStart = std::atof(
      probe(received, "-select_streams a:0 -show_entries packet=pts_time -read_intervals %+#1")
          .substr(9)
          .c_str());
  // Within one AAC packet of the first picture, not where the waiting sound ended.
  EXPECT_LT(soundStart, 0.03);
}

TEST(VorlanticStreamTransport, StreamsToAnSRTListenerWithThePassphraseAndIsRefusedWithAnother) {
  if (!havePeers({"ffmpeg", "ffprobe"}))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed as the SRT listener";
  testsupport::TemporaryFolder folder;
  const std::string passphrase = "correct-horse-battery";
  const int port = testsupport::freePort();
  const auto received = folder.path() / "received.ts";
  const std::string listen =
      "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener&passphrase=" + passphrase;
  {
    PeerProcess server({"timeout", "20", "ffmpeg", "-v", "error", "-i", listen, "-c", "copy", "-f",
                        "mpegts", "-y", (folder.path() / "refused.ts").string()},
                       folder.path() / "refused.log");
    ASSERT_TRUE(testsupport::waitForUDPListener(port));
    ProgramStreamer streamer;
    VorlanticStreamTransport transport("srt://127.0.0.1:" + std::to_string(port), "stream-id",
                                       "wrong passphrase", 200);
    const auto code = transportCode([&] { streamThrough(transport, streamer, 1); });
    EXPECT_EQ(code, 4);
  }
  PeerProcess server({"timeout", "20", "ffmpeg", "-v", "error", "-i", listen, "-c", "copy", "-f",
                      "mpegts", "-y", received.string()},
                     folder.path() / "server.log");
  ASSERT_TRUE(testsupport::waitForUDPListener(port));
  ProgramStreamer streamer;
  VorlanticStreamTransport transport("srt://127.0.0.1:" + std::to_string(port) + "/", "stream-id",
                                     passphrase, 200);
  streamThrough(transport, streamer, 38);
  transport.close();
  ASSERT_EQ(server.waitFor(15s), 0) << testsupport::readText(folder.path() / "server.log");
  const std::string video = probe(
      received, "-select_streams v:0 -count_frames -show_entries stream=codec_name,nb_read_frames");
  EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=38"), std::string::npos) << video;
  const std::string sound =
      probe(received, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels");
  EXPECT_NE(sound.find("codec_name=aac"), std::string::npos) << sound;
  EXPECT_NE(sound.find("sample_rate=48000"), std::string::npos) << sound;
  EXPECT_EQ(
      testsupport::commandOutput("ffmpeg -v error -i '" + received.string() + "' -f null - 2>&1"),
      "");
}

TEST(VorlanticStreamTransport, RTMPSTrustsOnlyCertificatesItCanVerify) {
  if (!havePeers({"ffmpeg", "ffprobe", "socat", "openssl"}))
    GTEST_SKIP() << "ffmpeg, ffprobe, socat and openssl are needed as the RTMPS server";
  testsupport::TemporaryFolder folder;
  const auto certificate = folder.path() / "server.pem";
  const auto key = folder.path() / "server.key";
  testsupport::commandOutput(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -addext basicConstraints=critical,CA:TRUE -keyout '" +
      key.string() + "' -out '" + certificate.string() + "'");
  ASSERT_TRUE(std::filesystem::exists(certificate));
  const int rtmpPort = testsupport::freePort();
  const int tlsPort = testsupport::freePort();
  const auto received = folder.path() / "received.flv";
  PeerProcess server({"timeout", "20", "ffmpeg", "-v", "error", "-listen", "1", "-i",
                      "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/key", "-c", "copy",
                      "-y", received.string()},
                     folder.path() / "server.log");
  PeerProcess tls({"timeout", "25", "socat",
                   "OPENSSL-LISTEN:" + std::to_string(tlsPort) +
                       ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + certificate.string() +
                       ",key=" + key.string(),
                   "TCP:127.0.0.1:" + std::to_string(rtmpPort)},
                  folder.path() / "socat.log");
  const int refusingPort = testsupport::freePort();
  PeerProcess refusing({"timeout", "25", "socat",
                        "OPENSSL-LISTEN:" + std::to_string(refusingPort) +
                            ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + certificate.string() +
                            ",key=" + key.string(),
                        "TCP:127.0.0.1:" + std::to_string(testsupport::freePort())},
                       folder.path() / "refusing.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(rtmpPort));
  ASSERT_TRUE(testsupport::waitForTCPListener(tlsPort));
  ASSERT_TRUE(testsupport::waitForTCPListener(refusingPort));
  const std::string address = "rtmps://127.0.0.1:" + std::to_string(tlsPort) + "/live";
  testsupport::ScopedEnvironment environment;
  environment.set("VORLANTIC_EXTRA_CA_FILE", std::nullopt);
  ProgramStreamer streamer;
  {
    VorlanticStreamTransport refused("rtmps://127.0.0.1:" + std::to_string(refusingPort) + "/live",
                                     "key");
    EXPECT_EQ(transportCode([&] { streamThrough(refused, streamer, 1); }), 4);
  }
  environment.set("VORLANTIC_EXTRA_CA_FILE", certificate.string());
  ProgramStreamer trusted;
  VorlanticStreamTransport transport(address, "key");
  streamThrough(transport, trusted, 38);
  transport.close();
  ASSERT_EQ(server.waitFor(15s), 0) << testsupport::readText(folder.path() / "server.log");
  expectReceivedStream(received, 38);
}

TEST(StreamDestinationSession, ReconnectsToASecondServerWhoseStreamStartsWithAKeyframe) {
  if (!havePeers({"ffmpeg", "ffprobe"}))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed as the RTMP servers";
  testsupport::TemporaryFolder folder;
  const int port = testsupport::freePort();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key";
  const auto serve = [&](const std::string& name) {
    return std::make_unique<PeerProcess>(
        std::vector<std::string>{"timeout", "20", "ffmpeg", "-v", "error", "-listen", "1", "-i",
                                 url, "-c", "copy", "-y",
                                 (folder.path() / (name + ".flv")).string()},
        folder.path() / (name + ".log"));
  };
  auto first = serve("first");
  ASSERT_TRUE(testsupport::waitForTCPListener(port));

  ProgramStreamer streamer;
  StreamDestinationCredentials credentials;
  credentials.destination.id = Uuid::random();
  credentials.destination.name = "Loopback";
  credentials.destination.serverURL = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  credentials.streamKey = "key";
  auto session = StreamDestinationSession::make(credentials, StreamReconnectBackoff{0.3, 15.0},
                                                [&] { streamer.videoEncoder().requestKeyframe(); });
  bool started = false;
  const auto onVideo = [&](const EncodedVideoPacket& packet) {
    if (!started) session->start(streamer.configuration(packet));
    started = true;
    session->enqueue(packet);
  };
  const auto onAudio = [&](const EncodedAudioPacket& packet) { session->enqueue(packet); };
  streamer.run(20, onVideo, onAudio);
  first->kill();
  auto second = serve("second");
  ASSERT_TRUE(testsupport::waitForTCPListener(port));
  streamer.run(70, onVideo, onAudio);
  const auto status = session->status();
  EXPECT_TRUE(status.state.is<StreamDestinationState::Publishing>());
  EXPECT_GE(status.reconnectCount, 1u);
  std::promise<void> stopped;
  session->stop([&] { stopped.set_value(); });
  ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second->waitFor(15s), 0) << testsupport::readText(folder.path() / "second.log");
  const auto file = folder.path() / "second.flv";
  const std::string frame =
      probe(file, "-select_streams v:0 -show_entries frame=key_frame -read_intervals %+#1");
  EXPECT_EQ(frame, "key_frame=1\n");
  EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"),
            "");
}

}  // namespace
}  // namespace vorlantic

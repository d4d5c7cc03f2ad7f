#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include "model/sources/network_listening.h"
#include "model/sources/url_text.h"

extern char** environ;

namespace vorlantic {
namespace sources_network_listening_test {
namespace {

using Transport = NetworkInputTransport;
using Direction = NetworkInputDirection;
using Clash = NetworkListeningClash;

NetworkInputSettings listening(Transport transport, std::optional<std::int64_t> port = {}) {
  NetworkInputSettings settings;
  settings.transport = transport;
  settings.direction = Direction::listen;
  settings.port = port;
  return settings;
}

NetworkInputSettings listeningSRT(std::optional<std::string> streamID,
                                  std::optional<std::int64_t> port = {}) {
  NetworkInputSettings settings = listening(Transport::srt, port);
  settings.srtStreamID = std::move(streamID);
  return settings;
}

NetworkInputSettings connecting(Transport transport, std::optional<std::string> url) {
  NetworkInputSettings settings;
  settings.transport = transport;
  settings.direction = Direction::connect;
  settings.url = std::move(url);
  return settings;
}

TEST(SourcesNetworkListening, Clashes) {
  struct Case {
    const char* what;
    NetworkInputSettings settings;
    std::vector<NamedNetworkInput> others;
    std::optional<Clash> clash;
  };
  const Case cases[] = {
      {"RTMP default port and 1935",
       listening(Transport::rtmp),
       {{"Stage", listening(Transport::rtmp, 1935)}},
       Clash{Clash::SharedRTMPPort{"Stage", 1935}}},
      {"RTMP on other ports",
       listening(Transport::rtmp, 2000),
       {{"Stage", listening(Transport::rtmp)}},
       std::nullopt},
      {"SRT stream IDs equal after trimming",
       listeningSRT(" cam "),
       {{"Door", listeningSRT("cam", 9000)}},
       Clash{Clash::SharedSRTPort{"Door", 9000, false}}},
      {"SRT different stream IDs",
       listeningSRT("cam1"),
       {{"Door", listeningSRT("cam2")}},
       std::nullopt},
      {"SRT blank and absent stream ID",
       listeningSRT("  "),
       {{"Door", listeningSRT({})}},
       Clash{Clash::SharedSRTPort{"Door", 9000, true}}},
      {"SRT only this one has a stream ID",
       listeningSRT("cam"),
       {{"Door", listeningSRT({})}},
       std::nullopt},
      {"SRT only the other has a stream ID",
       listeningSRT({}),
       {{"Door", listeningSRT("cam")}},
       std::nullopt},
      {"SRT on other ports", listeningSRT({}, 9001), {{"Door", listeningSRT({})}}, std::nullopt},
      {"connecting SRT never clashes",
       connecting(Transport::srt, "srt://h:9000"),
       {{"Door", connecting(Transport::srt, "srt://h:9000")}, {"Hall", listeningSRT({})}},
       std::nullopt},
      {"other transport on the same port",
       listening(Transport::rtmp, 9000),
       {{"Door", listeningSRT({}, 9000)}},
       std::nullopt},
      {"listening RTSP is no clash",
       listening(Transport::rtsp),
       {{"Cam", listening(Transport::rtsp)}},
       std::nullopt},
      {"a connecting other is skipped",
       listening(Transport::rtmp),
       {{"Pull", connecting(Transport::rtmp, {})}},
       std::nullopt},
      {"first match wins",
       listening(Transport::rtmp),
       {{"Other port", listening(Transport::rtmp, 1936)},
        {"First", listening(Transport::rtmp)},
        {"Second", listening(Transport::rtmp)}},
       Clash{Clash::SharedRTMPPort{"First", 1935}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listeningClash(c.settings, c.others), c.clash) << c.what;
  }
}

TEST(SourcesNetworkListening, ClashTexts) {
  EXPECT_EQ((Clash{Clash::SharedRTMPPort{"Stage", 1935}}).text(),
            "\u201CStage\u201D also listens on port 1935. RTMP takes one input on a port, so "
            "only one of them can receive.");
  EXPECT_EQ((Clash{Clash::SharedSRTPort{"Door", 9000, true}}).text(),
            "\u201CDoor\u201D also has no stream ID on port 9000, so only one of them can "
            "receive.");
  EXPECT_EQ((Clash{Clash::SharedSRTPort{"Door", 9000, false}}).text(),
            "\u201CDoor\u201D has the same stream ID on port 9000, so only one of them can "
            "receive.");
}

TEST(SourcesNetworkListening, NextFreeRTMPPort) {
  struct Case {
    const char* what;
    std::int64_t from;
    std::vector<NamedNetworkInput> others;
    std::int64_t port;
  };
  const Case cases[] = {
      {"taken 1935 and 1936",
       1935,
       {{"a", listening(Transport::rtmp)},
        {"b", listening(Transport::rtmp, 1936)},
        {"pull", connecting(Transport::rtmp, {})},
        {"srt", listening(Transport::srt, 1937)}},
       1937},
      {"start is free", 1940, {{"a", listening(Transport::rtmp)}}, 1940},
      {"above the range", 70000, {}, 65535},
      {"top taken", 70000, {{"a", listening(Transport::rtmp, 65535)}}, 65535},
      {"below the range", 5, {{"a", listening(Transport::rtmp, 5)}}, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextFreeRTMPPort(c.from, c.others), c.port) << c.what;
  }
}

TEST(SourcesNetworkListening, OnAFreeRTMPPort) {
  const std::vector<NamedNetworkInput> others{{"a", listening(Transport::rtmp)},
                                              {"b", listening(Transport::rtmp, 1936)},
                                              {"c", listeningSRT({})}};
  auto moved = listening(Transport::rtmp);
  moved.streamKey = "k";
  auto expected = moved;
  expected.port = 1937;
  EXPECT_EQ(onAFreeRTMPPort(moved, others), expected);

  const auto clashFree = listening(Transport::rtmp, 2000);
  EXPECT_EQ(onAFreeRTMPPort(clashFree, others), clashFree);
  const auto srt = listeningSRT({});
  ASSERT_TRUE(listeningClash(srt, others));
  EXPECT_EQ(onAFreeRTMPPort(srt, others), srt);
}

TEST(SourcesNetworkListening, SharesSRTPortAndEffectivePort) {
  EXPECT_TRUE(sharesSRTPort(listeningSRT({})));
  EXPECT_FALSE(sharesSRTPort(connecting(Transport::srt, {})));
  EXPECT_FALSE(sharesSRTPort(listening(Transport::rtmp)));
  EXPECT_EQ(effectivePort(listening(Transport::rtmp)), 1935);
  EXPECT_EQ(effectivePort(listeningSRT({}, 9100)), 9100);
}

NetworkRelayAddress relayAddress() {
  return NetworkRelayAddress{std::string(32, 'a'),
                             std::string(64, 'b'),
                             "relay.example.net",
                             8890,
                             1935,
                             std::string(32, 'c'),
                             std::string(32, 'd'),
                             "0123456789abcdef0123456789abcdef",
                             std::string(32, 'f')};
}

TEST(SourcesNetworkListening, ReceiverEndpoints) {
  using Options = std::map<std::string, std::string>;
  using Change = void (*)(NetworkInputSettings&);
  struct Case {
    const char* what;
    NetworkInputSettings settings;
    Change change;
    std::optional<NetworkReceiverEndpoint> endpoint;
  };
  const auto none = [](NetworkInputSettings&) {};
  const std::string internetURL =
      "srt://relay.example.net:8890?mode=caller&latency=500000"
      "&streamid=read:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:read:0123456789abcdef0123456789abcdef"
      "&passphrase=ffffffffffffffffffffffffffffffff&pbkeylen=16";
  const Case cases[] = {
      {"RTMP with blanks around the key", listening(Transport::rtmp, 2000),
       [](NetworkInputSettings& s) { s.streamKey = "  abc123 \n"; },
       NetworkReceiverEndpoint{"rtmp://0.0.0.0:2000/live/abc123", Options{{"listen", "1"}}}},
      {"RTMP without a key", listening(Transport::rtmp), none,
       NetworkReceiverEndpoint{"rtmp://0.0.0.0:1935/live/", Options{{"listen", "1"}}}},
      {"RTSP", connecting(Transport::rtsp, " rtsp://cam.local/stream1 "), none,
       NetworkReceiverEndpoint{"rtsp://cam.local/stream1", Options{{"rtsp_transport", "tcp"}}}},
      {"RTSP without a URL", connecting(Transport::rtsp, {}), none,
       NetworkReceiverEndpoint{"", Options{{"rtsp_transport", "tcp"}}}},
      {"SRT caller with credentials", connecting(Transport::srt, "srt://host:9000"),
       [](NetworkInputSettings& s) {
         s.srtStreamID = " live/cam:1 ";
         s.srtPassphrase = "correct-horse";
       },
       NetworkReceiverEndpoint{"srt://host:9000?mode=caller&latency=500000&streamid=live/cam:1"
                               "&passphrase=correct-horse&pbkeylen=16",
                               {}}},
      {"SRT caller without credentials", connecting(Transport::srt, "srt://host:9000"), none,
       NetworkReceiverEndpoint{"srt://host:9000?mode=caller&latency=500000", {}}},
      {"SRT caller with a query and latency", connecting(Transport::srt, "srt://h:1?maxbw=-1"),
       [](NetworkInputSettings& s) {
         s.latencyMilliseconds = 200;
         s.srtStreamID = "cam";
       },
       NetworkReceiverEndpoint{"srt://h:1?maxbw=-1&mode=caller&latency=200000&streamid=cam", {}}},
      {"SRT caller without a URL", connecting(Transport::srt, {}), none,
       NetworkReceiverEndpoint{"?mode=caller&latency=500000", {}}},
      {"internet", listening(Transport::srt),
       [](NetworkInputSettings& s) {
         s.direction = Direction::internet;
         s.srtStreamID = "own";
         s.srtPassphrase = "own passphrase";
         s.relay = NetworkRelaySettings{NetworkRelayRegion::falkenstein, relayAddress()};
       },
       NetworkReceiverEndpoint{internetURL, {}}},
      {"internet without an address", listening(Transport::srt),
       [](NetworkInputSettings& s) {
         s.direction = Direction::internet;
         s.relay = NetworkRelaySettings{NetworkRelayRegion::falkenstein, std::nullopt};
       },
       NetworkReceiverEndpoint{}},
      {"internet without a relay", listening(Transport::srt),
       [](NetworkInputSettings& s) { s.direction = Direction::internet; },
       NetworkReceiverEndpoint{}},
      {"listening SRT goes through the shared listener", listeningSRT("cam"), none, std::nullopt},
  };
  for (const Case& c : cases) {
    NetworkInputSettings settings = c.settings;
    c.change(settings);
    EXPECT_EQ(receiverEndpoint(settings), c.endpoint) << c.what;
  }
}

TEST(SourcesNetworkListening, LatencyTooLargeForMicrosecondsGivesNoEndpoint) {
  const std::int64_t largest = std::numeric_limits<std::int64_t>::max() / 1000;
  NetworkInputSettings settings = connecting(Transport::srt, "srt://h:9000");
  settings.latencyMilliseconds = largest;
  const auto endpoint = receiverEndpoint(settings);
  ASSERT_TRUE(endpoint);
  EXPECT_NE(endpoint->url.find("latency=" + std::to_string(largest * 1000)), std::string::npos);

  for (const std::int64_t latency : {largest + 1, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()}) {
    settings.latencyMilliseconds = latency;
    EXPECT_EQ(receiverEndpoint(settings), std::nullopt) << latency;
    NetworkInputSettings rtmp = listening(Transport::rtmp);
    rtmp.latencyMilliseconds = latency;
    EXPECT_EQ(receiverEndpoint(rtmp), std::nullopt) << latency;
  }
}

TEST(SourcesNetworkListening, QueryValueEncoding) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"a b", "a%20b"},
      {"a&b=c", "a%26b%3Dc"},
      {"+?#%", "%2B%3F%23%25"},
      {"live/cam:1@host", "live/cam:1@host"},
      {"!$'()*,;-._~", "!$'()*,;-._~"},
      {"\u00e9", "%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(percentEncodedQueryValue(c.text), c.encoded) << c.text;
}

TEST(SourcesNetworkListening, SRTCredentialQuery) {
  NetworkInputSettings settings = connecting(Transport::srt, "srt://h:9000");
  EXPECT_TRUE(srtCredentialQuery(settings).empty());
  settings.srtStreamID = " a b&c=d/e:f ";
  EXPECT_EQ(srtCredentialQuery(settings), std::vector<std::string>{"streamid=a%20b%26c%3Dd/e:f"});
  settings.srtStreamID = " ";
  settings.srtPassphrase = "pass+word?";
  EXPECT_EQ(srtCredentialQuery(settings),
            (std::vector<std::string>{"passphrase=pass%2Bword%3F", "pbkeylen=16"}));
}

// A credential can never add or change an option of the URL: what FFmpeg would not read
// back exactly travels as an option of its own, and the URL keeps only the fixed items.
TEST(SourcesNetworkListening, CredentialsCannotAddOrChangeOptions) {
  NetworkInputSettings settings = connecting(Transport::srt, "srt://host:9000");
  settings.srtStreamID = "cam&mode=listener";
  settings.srtPassphrase = "secret words+latency=1";
  const auto endpoint = receiverEndpoint(settings);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->url, "srt://host:9000?mode=caller&latency=500000&pbkeylen=16");
  EXPECT_EQ(endpoint->options,
            (std::map<std::string, std::string>{{"passphrase", "secret words+latency=1"},
                                                {"streamid", "cam&mode=listener"}}));

  // Longer than FFmpeg keeps of a query value.
  settings.srtStreamID = std::string(256, 's');
  settings.srtPassphrase.reset();
  EXPECT_EQ(receiverEndpoint(settings)->options.at("streamid"), std::string(256, 's'));
  settings.srtStreamID = std::string(255, 's');
  EXPECT_TRUE(receiverEndpoint(settings)->options.empty());

  // A relay address edited in the file cannot move the host or add items.
  NetworkInputSettings internet = listening(Transport::srt);
  internet.direction = Direction::internet;
  NetworkRelayAddress address = relayAddress();
  address.host = "evil:1?mode=listener&x=";
  address.readPassphrase = "p&latency=1";
  internet.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, address};
  const auto relayed = receiverEndpoint(internet);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->url.substr(0, relayed->url.find('?')),
            "srt://evil%3A1%3Fmode%3Dlistener%26x%3D:8890");
  EXPECT_EQ(relayed->options.at("passphrase"), "p&latency=1");
  EXPECT_EQ(relayed->url.find("passphrase"), std::string::npos);

  // The stream key is one path segment; a query or further segments are escaped.
  NetworkInputSettings rtmp = listening(Transport::rtmp, 1936);
  rtmp.streamKey = "key?slist=other/x #y";
  EXPECT_EQ(receiverEndpoint(rtmp)->url, "rtmp://0.0.0.0:1936/live/key%3Fslist%3Dother%2Fx%20%23y");
}

// ---- FFmpeg as the peer ----

class Process {
 public:
  // With errorLines, the program's standard error can be read line by line.
  explicit Process(std::vector<std::string> arguments, bool errorLines = false) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int errorPipe[2] = {-1, -1};
    if (errorLines && pipe2(errorPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (errorLines) posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (errorLines) {
      close(errorPipe[1]);
      errors_ = fdopen(errorPipe[0], "r");
    }
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (discarder_.joinable()) discarder_.join();
    if (errors_) fclose(errors_);
  }
  bool started() const { return pid_ > 0; }

  // Reads standard error until a line holds fragment (false when it ends first), then
  // keeps reading it so that the program never blocks on a full pipe.
  bool waitForErrorLine(const std::string& fragment) {
    if (!errors_) return false;
    bool found = false;
    char line[4096];
    while (!found && fgets(line, sizeof line, errors_))
      found = std::string(line).find(fragment) != std::string::npos;
    discarder_ = std::thread([file = errors_] {
      char rest[4096];
      while (fgets(rest, sizeof rest, file)) {
      }
    });
    return found;
  }

 private:
  pid_t pid_ = -1;
  FILE* errors_ = nullptr;
  std::thread discarder_;
};

bool hasProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::uint16_t> freeUDPPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::optional<std::uint16_t> port;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Whether a UDP socket is bound to the loopback port, read from the kernel's table so that
// the check never takes the port itself.
bool udpPortBound(std::uint16_t port) {
  std::FILE* table = std::fopen("/proc/net/udp", "r");
  if (!table) return false;
  char line[512];
  char local[32];
  bool bound = false;
  bool header = true;  // the first line names the columns
  while (!bound && std::fgets(line, sizeof line, table)) {
    if (std::exchange(header, false)) continue;
    unsigned address = 0;
    unsigned localPort = 0;
    if (std::sscanf(line, " %*d: %31s", local) == 1 &&
        std::sscanf(local, "%8X:%4X", &address, &localPort) == 2)
      bound = localPort == port;
  }
  std::fclose(table);
  return bound;
}

std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What ffprobe reads from the endpoint: the codec of its video stream, or empty.
std::string probed(const NetworkReceiverEndpoint& endpoint) {
  std::string command =
      "ffprobe -v error -analyzeduration 500000 -select_streams v:0 -show_entries "
      "stream=codec_name -of default=noprint_wrappers=1:nokey=1";
  for (const auto& [name, value] : endpoint.options) command += " -" + name + " " + quoted(value);
  command += " " + quoted(endpoint.url) + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output.substr(0, output.find('\n'));
}

TEST(SourcesNetworkListening, FFmpegReadsTheCallerEndpointWithItsPassphrase) {
  if (!hasProgram("ffmpeg") || !hasProgram("ffprobe")) GTEST_SKIP() << "FFmpeg is not installed";
  // One passphrase that stays in the URL (":", "/" and "@" are read literally) and one
  // that FFmpeg could not read back from it.
  for (const std::string passphrase : {"plain:pass/word@1", "two words&mode=listener+%41"}) {
    const auto port = freeUDPPort();
    ASSERT_TRUE(port);
    const std::string listener = "srt://127.0.0.1:" + std::to_string(*port) + "?mode=listener";
    Process sender({"ffmpeg", "-hide_banner", "-loglevel", "debug", "-re", "-f", "lavfi", "-i",
                    "testsrc=size=64x64:rate=10", "-t", "60", "-c:v", "mpeg2video", "-f", "mpegts",
                    "-passphrase", passphrase, listener},
                   true);
    ASSERT_TRUE(sender.started());
    // FFmpeg says when it opens the output; the listening socket is bound right after.
    ASSERT_TRUE(sender.waitForErrorLine("Opening an output file: " + listener));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!udpPortBound(*port) && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    ASSERT_TRUE(udpPortBound(*port));

    NetworkInputSettings settings =
        connecting(Transport::srt, "srt://127.0.0.1:" + std::to_string(*port));
    settings.srtPassphrase = passphrase;
    const auto endpoint = receiverEndpoint(settings);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(probed(*endpoint), "mpeg2video") << endpoint->url;
  }
}

}  // namespace
}  // namespace sources_network_listening_test
}  // namespace vorlantic

#include "sources/network/network_stream_ending.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/error.h"

namespace vorlantic::network_stream_ending_test {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(OpeningBurst, SoundOnlyIsDroppedForThreeSeconds) {
  OpeningBurst burst;
  EXPECT_FALSE(burst.admit(0, 100 * kMs, false));
  EXPECT_FALSE(burst.admit(20 * kMs, 120 * kMs, false));
  EXPECT_FALSE(burst.admit(2999 * kMs, 3099 * kMs, false));
  EXPECT_TRUE(burst.admit(3000 * kMs, 3100 * kMs, false));
  EXPECT_TRUE(burst.isOver);
  EXPECT_TRUE(burst.admit(0, 0, false));
}

TEST(OpeningBurst, Pictures) {
  struct Frame {
    std::int64_t stream, arrival;
    bool isVideo, admitted;
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    int pacedAtEnd;
  };
  const Case cases[] = {
      {"a steady stream: remembered, two dropped, the third paced one used",
       {{0, 0, true, false},
        {40, 40, true, false},
        {80, 80, true, false},
        {120, 120, true, true},
        {130, 125, false, true}},
       3},
      {"a burst arriving together is never paced",
       {{0, 0, true, false}, {40, 0, true, false}, {80, 0, true, false}, {120, 0, true, false}},
       0},
      {"a timestamp that does not advance breaks the run",
       {{0, 0, true, false}, {40, 40, true, false}, {80, 80, true, false}, {80, 120, true, false}},
       0},
      {"a step more than twice the arrival step is not paced",
       {{0, 0, true, false}, {40, 40, true, false}, {161, 100, true, false}},
       0},
      {"exactly twice the arrival step is paced", {{0, 0, true, false}, {80, 40, true, false}}, 1},
      {"sound waits for the pictures' end of the burst",
       {{0, 0, true, false},
        {5, 5, false, false},
        {40, 40, true, false},
        {80, 80, true, false},
        {120, 120, true, true},
        {125, 125, false, true}},
       3},
      {"a sender that never settles is admitted after 3 s",
       {{0, 0, true, false}, {40, 0, true, false}, {80, 3000, true, true}},
       0},
  };
  for (const Case& c : cases) {
    OpeningBurst burst;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& f = c.frames[i];
      EXPECT_EQ(burst.admit(f.stream * kMs, f.arrival * kMs, f.isVideo), f.admitted)
          << c.what << ", sample " << i;
    }
    EXPECT_EQ(burst.pacedFrames, c.pacedAtEnd) << c.what;
  }
}

TEST(NetworkStreamEnding, Reasons) {
  struct Case {
    std::optional<int> code;
    double timeout;
    NetworkStreamEnding::Case ending;
    const char* reason;
  };
  const Case cases[] = {
      {std::nullopt, 3.0, NetworkStreamEnding::ClosedBySender{},
       "the stream came to its end (the sender closed it, or its connection did)"},
      {-1414092869, 3.0, NetworkStreamEnding::NothingArrived{3}, "nothing arrived for 3 s"},
      {-1414092869, 2.5, NetworkStreamEnding::NothingArrived{3}, "nothing arrived for 3 s"},
      {-ECONNRESET, 3.0, NetworkStreamEnding::ConnectionLost{}, "the connection was lost"},
      {-ETIMEDOUT, 3.0, NetworkStreamEnding::ConnectionLost{}, "the connection was lost"},
      {-EACCES, 3.0, NetworkStreamEnding::Unreadable{-13}, "it could not be read (error -13)"},
      {-54, 3.0, NetworkStreamEnding::Unreadable{-54}, "it could not be read (error -54)"},
  };
  for (const Case& c : cases) {
    const std::optional<SystemError> error =
        c.code ? std::optional<SystemError>(SystemError("NetworkReceiver", *c.code, "x"))
               : std::nullopt;
    const NetworkStreamEnding ending(error ? &*error : nullptr, c.timeout);
    EXPECT_EQ(ending.value(), c.ending) << c.reason;
    EXPECT_EQ(ending.reason(), c.reason);
  }
}

TEST(NetworkStreamEnding, ConnectionCodesAreLinuxErrnoValues) {
  EXPECT_EQ(NetworkStreamEnding::connectionCodes(),
            (std::set<int>{-5, -32, -100, -101, -102, -103, -104, -110, -112, -113}));
}

TEST(NetworkStreamEnding, Durations) {
  const std::pair<double, const char*> cases[] = {
      {-4, "0 s"},           {59.4, "59 s"},       {59.5, "1 min 0 s"},  {125, "2 min 5 s"},
      {3599, "59 min 59 s"}, {3600, "1 h 00 min"}, {3900, "1 h 05 min"}, {9000, "2 h 30 min"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(NetworkStreamEnding::duration(seconds), text) << seconds;
}

TEST(NetworkStreamEnding, JournalLine) {
  const NetworkStreamEnding ending(NetworkStreamEnding::NothingArrived{3});
  EXPECT_EQ(ending.journalLine("Camera 2", 125),
            "Camera 2 [NETWORK]: stream ended after 2 min 5 s live: nothing arrived for 3 s");
}

TEST(NetworkStreamJournalEntry, Lines) {
  using Info = VorlanticNetworkReceiverStreamInfo;
  struct Case {
    Info info;
    const char* text;
  };
  const Case cases[] = {
      {{"h264", 1920, 1080, 50, "aac", 48000, 2},
       "Camera 2 [NETWORK]: H.264 1920\u00d71080 at 50 fps, AAC 48 kHz stereo"},
      {{}, "Camera 2 [NETWORK]: nothing decodable"},
      {{"h264", 0, 1080, 25, {}, 0, 0}, "Camera 2 [NETWORK]: H.264 (no picture yet) at 25 fps"},
      {{"hevc", 1280, 720, 0, {}, 0, 0}, "Camera 2 [NETWORK]: HEVC 1280\u00d7720"},
      {{"hevc", 1280, 720, 300, {}, 0, 0}, "Camera 2 [NETWORK]: HEVC 1280\u00d7720"},
      {{"h264", 640, 360, 29.97, {}, 0, 0}, "Camera 2 [NETWORK]: H.264 640\u00d7360 at 30 fps"},
      {{{}, 0, 0, 0, "opus", 44100, 1}, "Camera 2 [NETWORK]: Opus 44 kHz mono"},
      {{{}, 0, 0, 0, "ac3", 48000, 6}, "Camera 2 [NETWORK]: ac3 48 kHz 6 channels"},
      {{"mpeg2video", 720, 576, 25, "mp3", 48000, 2},
       "Camera 2 [NETWORK]: mpeg2video 720\u00d7576 at 25 fps, MP3 48 kHz stereo"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NetworkStreamJournalEntry::text("Camera 2", c.info), c.text);
  EXPECT_EQ(NetworkStreamJournalEntry::text("Camera 2", {"h264", 0, 0, 50, {}, 0, 0}, 1280, 720),
            "Camera 2 [NETWORK]: H.264 1280\u00d7720 at 50 fps");
}

TEST(NetworkPlayoutJournalEntry, Lines) {
  EXPECT_EQ(NetworkPlayoutJournalEntry::text("Phone", 80, true),
            "Phone: Vorlantic Cam on this network, played 80 ms after SRT's window");
  EXPECT_EQ(NetworkPlayoutJournalEntry::text("Phone", 120, false),
            "Phone: played 120 ms after SRT's window");
}

}  // namespace
}  // namespace vorlantic::network_stream_ending_test

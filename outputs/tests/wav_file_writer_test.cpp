#include "outputs/recording/wav_file_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/program_audio_queue.h"
#include "outputs/tests/peers.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"

namespace vorlantic::wav_file_writer_test {
namespace {

using Outcome = MovieFileWriter::AppendOutcome;
using Kind = MovieFileWriter::FinishOutcome::Kind;

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
std::uint64_t le64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le32(b, at) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string tag(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}
std::int32_t sample24(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::int32_t v = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
  return (v & 0x800000) ? v - 0x1000000 : v;
}

TEST(WAVFileWriter, TheHeaderAfterOneSecondAt48kHz) {
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Mic.wav";
  WAVFileWriter writer(url, 48000, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
  const auto initial = bytesOf(url);
  ASSERT_EQ(initial.size(), 104u);
  EXPECT_EQ(le32(initial, 4), 96u);
  EXPECT_EQ(le32(initial, 100), 0u);

  std::vector<float> left(48000, 0.5f), right(48000, -0.5f);
  EXPECT_EQ(writer.appendAudio(left, right, 480), Outcome::appended);
  const auto finished = writer.finish();
  EXPECT_EQ(finished.kind, Kind::finished);
  const auto b = bytesOf(url);
  ASSERT_EQ(b.size(), 104u + 288000u);
  struct Field {
    std::size_t offset;
    std::uint64_t value;
    int size;
  };
  EXPECT_EQ(tag(b, 0), "RIFF");
  EXPECT_EQ(tag(b, 8), "WAVE");
  EXPECT_EQ(tag(b, 12), "JUNK");
  EXPECT_EQ(tag(b, 48), "fmt ");
  EXPECT_EQ(tag(b, 96), "data");
  for (const Field& f : std::vector<Field>{{4, 288096, 4},
                                           {16, 28, 4},
                                           {20, 0, 8},
                                           {28, 0, 8},
                                           {36, 0, 8},
                                           {44, 0, 4},
                                           {52, 40, 4},
                                           {56, 0xFFFE, 2},
                                           {58, 2, 2},
                                           {60, 48000, 4},
                                           {64, 288000, 4},
                                           {68, 6, 2},
                                           {70, 24, 2},
                                           {72, 22, 2},
                                           {74, 24, 2},
                                           {76, 3, 4},
                                           {100, 288000, 4}}) {
    const std::uint64_t read = f.size == 2   ? le16(b, f.offset)
                               : f.size == 4 ? le32(b, f.offset)
                                             : le64(b, f.offset);
    EXPECT_EQ(read, f.value) << "offset " << f.offset;
  }
  const std::vector<std::uint8_t> guid(b.begin() + 80, b.begin() + 96);
  EXPECT_EQ(guid, (std::vector<std::uint8_t>{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}));
  EXPECT_EQ(sample24(b, 104), 4194304);   // 0.5, rounded half away from zero
  EXPECT_EQ(sample24(b, 107), -4194304);  // right after left
}

TEST(WAVFileWriter, SamplesBecome24BitValues) {
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Table.wav";
  WAVFileWriter writer(url, 48000, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
  const std::vector<float> left = {1.5f, 1.0f, -1.0f, -2.0f, NAN, 0.5f, INFINITY};
  ASSERT_EQ(writer.appendAudio(left, left, 0), Outcome::appended);
  ASSERT_EQ(writer.finish().kind, Kind::finished);
  const auto b = bytesOf(url);
  const std::vector<std::array<std::uint8_t, 3>> expected = {
      {0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0x7F}, {0x01, 0x00, 0x80}, {0x01, 0x00, 0x80},
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x40}, {0x00, 0x00, 0x00}};
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(b[104 + i * 6 + k], expected[i][k]) << i;
}

TEST(WAVFileWriter, BlocksArePlacedByTheirFrameNumbers) {
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Placed.wav";
  WAVFileWriter writer(url, 48000, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
  std::vector<float> block(100, 0.25f);
  ASSERT_EQ(writer.appendAudio(block, block, 1000), Outcome::appended);
  EXPECT_EQ(writer.sessionStartNanoseconds(), ProgramAudioTiming::nanoseconds(1000, 48000));
  // 10 frames before the next expected one: only the rest is written.
  ASSERT_EQ(writer.appendAudio(block, block, 1090), Outcome::appended);
  EXPECT_EQ(writer.statistics().discardedAudioFrameCount, 10);
  EXPECT_EQ(writer.nextFrame(), 1190);
  // Wholly covered: dropped and counted whole.
  EXPECT_EQ(writer.appendAudio(block, block, 1000), Outcome::dropped);
  EXPECT_EQ(writer.statistics().discardedAudioFrameCount, 110);
  EXPECT_EQ(writer.dataByteCount(), 190u * 6);
  // 3 s later: three one-second chunks of silence, then the block.
  ASSERT_EQ(writer.appendAudio(block, block, 1190 + 144000), Outcome::appended);
  EXPECT_EQ(writer.statistics().silenceFilledFrameCount, 144000);
  EXPECT_EQ(writer.statistics().unfilledAudioGapCount, 0u);
  EXPECT_EQ(writer.dataByteCount(), (190u + 144000u + 100u) * 6);
  ASSERT_EQ(writer.finish().kind, Kind::finished);
  const auto b = bytesOf(url);
  EXPECT_EQ(sample24(b, 104 + 190 * 6), 0);
  EXPECT_EQ(sample24(b, 104 + (190 + 144000) * 6), 2097152);
}

TEST(WAVFileWriter, AJumpBeyondAnHourIsCountedNotFilled) {
  testsupport::TemporaryFolder folder;
  WAVFileWriter writer(folder.path() / "Jump.wav", 48000, 1.0,
                       WAVFileWriter::inputRecordingRIFFDataLimit);
  std::vector<float> block(100, 0.25f);
  ASSERT_EQ(writer.appendAudio(block, block, 0), Outcome::appended);
  const std::int64_t hour = 3600LL * 48000;
  ASSERT_EQ(writer.appendAudio(block, block, 100 + hour + 1), Outcome::appended);
  EXPECT_EQ(writer.statistics().unfilledAudioGapCount, 1u);
  EXPECT_EQ(writer.statistics().silenceFilledFrameCount, 0);
  EXPECT_EQ(writer.dataByteCount(), 200u * 6);
  EXPECT_EQ(writer.nextFrame(), 200 + hour + 1);
  // A shorter gap is still filled.
  ASSERT_EQ(writer.appendAudio(block, block, 200 + hour + 1 + 4800), Outcome::appended);
  EXPECT_EQ(writer.statistics().silenceFilledFrameCount, 4800);
}

TEST(WAVFileWriter, AnOwnerBegunSessionPlacesTheFirstBlock) {
  testsupport::TemporaryFolder folder;
  WAVFileWriter writer(folder.path() / "Begun.wav", 48000, 1.0,
                       WAVFileWriter::inputRecordingRIFFDataLimit);
  writer.beginSession(1'000'010'417);  // 48000.5 frames: rounded to the nearest
  EXPECT_EQ(writer.nextFrame(), 48001);
  writer.beginSession(5'000'000'000);
  EXPECT_EQ(writer.nextFrame(), 48001);
  std::vector<float> block(10, 0.1f);
  ASSERT_EQ(writer.appendAudio(block, block, 48011), Outcome::appended);
  EXPECT_EQ(writer.statistics().silenceFilledFrameCount, 10);
}

TEST(WAVFileWriter, ItTurnsIntoRF64PastTheLimit) {
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Long.wav";
  WAVFileWriter writer(url, 48000, 0.0, 600);
  std::vector<float> block(50, 0.0f);
  ASSERT_EQ(writer.appendAudio(block, block, 0), Outcome::appended);  // 300 bytes
  EXPECT_FALSE(writer.isRF64());
  ASSERT_EQ(writer.appendAudio(block, block, 50), Outcome::appended);  // 600: not yet
  EXPECT_FALSE(writer.isRF64());
  ASSERT_EQ(writer.appendAudio(block, block, 100), Outcome::appended);  // 900
  EXPECT_TRUE(writer.isRF64());
  ASSERT_EQ(writer.finish().kind, Kind::finished);
  const auto b = bytesOf(url);
  ASSERT_EQ(b.size(), 104u + 900u);
  EXPECT_EQ(tag(b, 0), "RF64");
  EXPECT_EQ(tag(b, 12), "ds64");
  EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32(b, 100), 0xFFFFFFFFu);
  EXPECT_EQ(le64(b, 20), 996u);
  EXPECT_EQ(le64(b, 28), 900u);
  EXPECT_EQ(le64(b, 36), 150u);
  EXPECT_EQ(le32(b, 44), 0u);
  EXPECT_EQ(tag(b, 48), "fmt ");  // the rest stays
}

TEST(WAVFileWriter, TheLengthsAreRewrittenAtTheInterval) {
  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Growing.wav";
  WAVFileWriter writer(url, 48000, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
  std::vector<float> block(480, 0.0f);
  writer.appendAudio(block, block, 0);  // the first append always refreshes
  EXPECT_EQ(le32(bytesOf(url), 100), 2880u);
  writer.appendAudio(block, block, 480);
  EXPECT_EQ(le32(bytesOf(url), 100), 2880u);
  time.fastForwardBy(std::chrono::seconds(1));
  writer.appendAudio(block, block, 960);
  EXPECT_EQ(le32(bytesOf(url), 100), 3u * 2880u);
}

TEST(WAVFileWriter, AnEmptyRecordingIsRemovedAndFinishRunsOnce) {
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Empty.wav";
  WAVFileWriter writer(url, 48000, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
  EXPECT_TRUE(std::filesystem::exists(url));
  EXPECT_EQ(writer.appendAudio({}, {}, 0), Outcome::dropped);
  EXPECT_EQ(writer.finish().kind, Kind::empty);
  EXPECT_FALSE(std::filesystem::exists(url));
  const auto again = writer.finish();
  EXPECT_EQ(again.kind, Kind::failed);
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->description(), "The audio recording was already finished.");
  std::vector<float> block(4, 0.0f);
  EXPECT_EQ(writer.appendAudio(block, block, 0), Outcome::failed);
}

TEST(WAVFileWriter, AFileThatCannotBeCreatedSaysSo) {
  testsupport::TemporaryFolder folder;
  try {
    WAVFileWriter writer(folder.path() / "missing" / "x.wav", 48000, 1.0, 1000);
    FAIL();
  } catch (const WAVFileWriterError& error) {
    EXPECT_EQ(error.description(), "The audio recording file could not be created.");
  }
}

TEST(WAVFileWriter, AppendingAllocatesNothingOnceTheScratchHasGrown) {
  testsupport::TemporaryFolder folder;
  WAVFileWriter writer(folder.path() / "Steady.wav", 48000, 1.0,
                       WAVFileWriter::inputRecordingRIFFDataLimit);
  std::vector<float> block(480, 0.3f);
  writer.appendAudio(block, block, 0);
  std::int64_t frame = 480;
  EXPECT_NO_ALLOCATION({
    for (int i = 0; i < 500; ++i, frame += 480) writer.appendAudio(block, block, frame);
  });
  EXPECT_EQ(writer.dataByteCount(), 501u * 480u * 6u);
}

TEST(WAVFileWriter, FFprobeReadsItAs24BitPCM) {
  if (!testsupport::programExists("ffprobe")) GTEST_SKIP() << "no ffprobe";
  testsupport::TemporaryFolder folder;
  const auto url = folder.path() / "Probe.wav";
  {
    WAVFileWriter writer(url, 48000, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
    std::vector<float> left(48000), right(48000);
    for (std::size_t i = 0; i < left.size(); ++i)
      left[i] = right[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 48000.0f);
    writer.appendAudio(left, right, 0);
    writer.appendAudio(left, right, 48000);
    ASSERT_EQ(writer.finish().kind, Kind::finished);
  }
  const std::string out = testsupport::commandOutput(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration -of "
      "default=nw=1 '" +
      url.string() + "'");
  EXPECT_NE(out.find("codec_name=pcm_s24le"), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=48000"), std::string::npos) << out;
  EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
  EXPECT_NE(out.find("duration=2.000000"), std::string::npos) << out;
}

}  // namespace
}  // namespace vorlantic::wav_file_writer_test

#include "outputs/recording/cut_piece_exporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "outputs/tests/peers.h"
#include "platform/tests/test_support.h"

namespace vorlantic::cut_piece_exporter_test {
namespace {

namespace fs = std::filesystem;

// A movie as the recorders write it: fragmented QuickTime, H.264 with 2 s GOPs at
// 50 frames a second and 24-bit PCM sound.
fs::path recording(const fs::path& folder, const std::string& name = "Show.mov", int seconds = 10) {
  const fs::path movie = folder / name;
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=50 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t " +
      std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -g 100 -bf 0 -pix_fmt yuv420p -c:a pcm_s24le -ac 2 "
      "-movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 '" +
      movie.string() + "' 2>&1";
  EXPECT_EQ(testsupport::commandOutput(command), "");
  return movie;
}

struct Probe {
  std::int64_t videoFrames = 0;
  double videoSeconds = 0;
  double audioSeconds = 0;
};

// What a player gets: frames decoded with the edit list applied, and the tracks' lengths.
Probe probe(const fs::path& movie) {
  Probe p;
  const std::string frames = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of csv=p=0 '" +
      movie.string() + "'");
  p.videoFrames = std::atoll(frames.c_str());
  const std::string decoded = testsupport::commandOutput(
      "ffmpeg -v error -i '" + movie.string() +
      "' -map 0:a:0 -f null - -progress pipe:1 2>/dev/null | grep out_time_us | tail -1");
  const auto at = decoded.find('=');
  if (at != std::string::npos) p.audioSeconds = std::atof(decoded.c_str() + at + 1) / 1e6;
  p.videoSeconds = static_cast<double>(p.videoFrames) / 50.0;
  return p;
}

class CutPieceExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::programExists("ffmpeg") || !testsupport::programExists("ffprobe"))
      GTEST_SKIP() << "no ffmpeg";
  }
  testsupport::TemporaryFolder folder;
  std::atomic<bool> cancelled{false};
};

TEST(CutPieceExporterNames, BaseNamesAreNumberedToTheWidthOfTheCount) {
  EXPECT_EQ(CutPieceExporter::fileBaseNames("/r/Show 2025-03-07 18-05-09.mov", 3),
            (std::vector<std::string>{"Show 2025-03-07 18-05-09 01", "Show 2025-03-07 18-05-09 02",
                                      "Show 2025-03-07 18-05-09 03"}));
  const auto many = CutPieceExporter::fileBaseNames("/r/X.mov", 120);
  ASSERT_EQ(many.size(), 120u);
  EXPECT_EQ(many.front(), "X 001");
  EXPECT_EQ(many.back(), "X 120");
  EXPECT_TRUE(CutPieceExporter::fileBaseNames("/r/X.mov", 0).empty());
}

TEST_F(CutPieceExporterTest, NoPiecesTouchNoFile) {
  const fs::path out = folder.path() / "out";
  fs::create_directory(out);
  EXPECT_TRUE(
      CutPieceExporter::export_(folder.path() / "none.mov", {}, out, nullptr, cancelled).empty());
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(CutPieceExporterTest, EachPieceStartsAtZeroAndLastsItsLength) {
  const fs::path movie = recording(folder.path());
  const fs::path out = folder.path() / "out";
  fs::create_directory(out);
  const std::vector<CutPiece> pieces = {{1, 0, 3.3}, {2, 3.3, 5.0}, {3, 5.0, 10.0}};
  std::vector<CutPieceExporter::Progress> reports;
  const auto written = CutPieceExporter::export_(
      movie, pieces, out, [&](const CutPieceExporter::Progress& p) { reports.push_back(p); },
      cancelled);
  ASSERT_EQ(written,
            (std::vector<fs::path>{out / "Show 01.mov", out / "Show 02.mov", out / "Show 03.mov"}));
  const std::vector<std::int64_t> expectedFrames = {165, 85, 250};
  for (std::size_t i = 0; i < written.size(); ++i) {
    const Probe p = probe(written[i]);
    const double length = pieces[i].endSeconds - pieces[i].startSeconds;
    EXPECT_NEAR(static_cast<double>(p.videoFrames), static_cast<double>(expectedFrames[i]), 1)
        << written[i];
    EXPECT_NEAR(p.audioSeconds, length, 0.02) << written[i];
    const std::string start = testsupport::commandOutput(
        "ffprobe -v error -show_entries stream=start_time -of csv=p=0 '" + written[i].string() +
        "'");
    EXPECT_EQ(start.substr(0, 8), "0.000000") << start;
  }
  ASSERT_FALSE(reports.empty());
  for (std::int64_t k = 1; k <= 3; ++k) {
    std::vector<double> fractions;
    for (const auto& r : reports)
      if (r.piece == k) {
        EXPECT_EQ(r.of, 3);
        fractions.push_back(r.fraction);
      }
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  }
  // Nothing hidden is left.
  for (const auto& entry : fs::directory_iterator(out))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(CutPieceExporterTest, ClashingNamesGoOnToTheNextNumber) {
  const fs::path movie = recording(folder.path(), "X.mov", 2);
  std::ofstream(folder.path() / "X 01.mov") << "kept";
  std::ofstream(folder.path() / "X 01 2.mov") << "kept";
  const auto written =
      CutPieceExporter::export_(movie, {{1, 0.5, 1.5}}, folder.path(), nullptr, cancelled);
  ASSERT_EQ(written, (std::vector<fs::path>{folder.path() / "X 01 3.mov"}));
  std::ifstream kept(folder.path() / "X 01.mov");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
}

TEST_F(CutPieceExporterTest, CancellingRemovesThePartialFileAndKeepsFinishedPieces) {
  const fs::path movie = recording(folder.path(), "C.mov", 4);
  const fs::path out = folder.path() / "out";
  fs::create_directory(out);
  try {
    CutPieceExporter::export_(
        movie, {{1, 0, 1}, {2, 1, 4}}, out,
        [&](const CutPieceExporter::Progress& p) {
          if (p.piece == 2) cancelled = true;
        },
        cancelled);
    FAIL() << "not cancelled";
  } catch (const CutPieceExportCancelled&) {
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"C 01.mov"});
}

TEST_F(CutPieceExporterTest, AFailureInTheSecondPieceKeepsTheFirst) {
  const fs::path movie = recording(folder.path(), "F.mov", 3);
  const fs::path out = folder.path() / "out";
  // Something at the second piece's partial path that cannot be removed or written.
  fs::create_directories(out / ".F 02.mov.partial.mov" / "held");
  EXPECT_THROW(
      CutPieceExporter::export_(movie, {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}}, out, nullptr, cancelled),
      SystemError);
  EXPECT_TRUE(fs::exists(out / "F 01.mov"));
  EXPECT_FALSE(fs::exists(out / "F 02.mov"));
  EXPECT_FALSE(fs::exists(out / "F 03.mov"));
}

TEST_F(CutPieceExporterTest, AFileWithoutPictureOrSoundCannotBeCopied) {
  const fs::path subtitles = folder.path() / "s.srt";
  std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
  const fs::path movie = folder.path() / "Text.mkv";
  testsupport::commandOutput("ffmpeg -v error -y -i '" + subtitles.string() + "' '" +
                             movie.string() + "'");
  ASSERT_TRUE(fs::exists(movie));
  try {
    CutPieceExporter::export_(movie, {{1, 0, 1}}, folder.path(), nullptr, cancelled);
    FAIL();
  } catch (const CutPieceExportError& error) {
    EXPECT_EQ(error.description(), "This recording cannot be copied into pieces.");
  }
  EXPECT_FALSE(fs::exists(folder.path() / "Text 01.mov"));
  EXPECT_FALSE(fs::exists(folder.path() / ".Text 01.mov.partial.mov"));
}

}  // namespace
}  // namespace vorlantic::cut_piece_exporter_test

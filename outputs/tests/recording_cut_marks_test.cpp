#include "outputs/recording/recording_cut_marks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "model/journal/show_journal.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/cut_mark_toast.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace recording_cut_marks_test {

using Clock = std::chrono::system_clock;

CutMark markAt(double seconds, std::uint8_t idByte = 0) {
  Uuid::Bytes bytes{};
  bytes[15] = idByte;
  bytes[0] = 0xab;
  return CutMark{Uuid(bytes), seconds, Clock::from_time_t(1741378500)};
}

std::vector<double> secondsOf(const RecordingCutMarks& value) {
  std::vector<double> seconds;
  for (const CutMark& mark : value.marks) seconds.push_back(mark.seconds);
  return seconds;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CutMarkSidecarTest, IsNamedAfterTheMovieWithoutItsLastExtension) {
  EXPECT_EQ(RecordingCutMarks::sidecarURL("/r/Finale.mov"), "/r/Finale.cutmarks.json");
  EXPECT_EQ(RecordingCutMarks::sidecarURL("/r/Take 3.final.mov"), "/r/Take 3.final.cutmarks.json");
  EXPECT_EQ(RecordingCutMarks::sidecarURL("/r/Notes"), "/r/Notes.cutmarks.json");
  EXPECT_TRUE(RecordingCutMarks::isSidecarName("Finale.cutmarks.json"));
  EXPECT_FALSE(RecordingCutMarks::isSidecarName("Notes.cutmarks.JSON"));
}

TEST(CutMarkSidecarTest, WritesSortedKeysUpperCaseIdsAndWholeSecondUTCDates) {
  RecordingCutMarks value("Finale.mov", {markAt(20.5, 2), markAt(10, 1)});
  value.marks[0].takenAt += std::chrono::milliseconds(700);  // written in whole seconds
  const std::string text = RecordingCutMarks::encode(value);
  EXPECT_EQ(text,
            "{\n"
            "  \"marks\": [\n"
            "    {\n"
            "      \"id\": \"AB000000-0000-0000-0000-000000000001\",\n"
            "      \"seconds\": 10.0,\n"
            "      \"takenAt\": \"2025-03-07T20:15:00Z\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"AB000000-0000-0000-0000-000000000002\",\n"
            "      \"seconds\": 20.5,\n"
            "      \"takenAt\": \"2025-03-07T20:15:00Z\"\n"
            "    }\n"
            "  ],\n"
            "  \"recordingFileName\": \"Finale.mov\",\n"
            "  \"version\": 1\n"
            "}\n");
  value.trimStartSeconds = 12;
  value.trimEndSeconds = 25;
  const RecordingCutMarks read = RecordingCutMarks::decode(RecordingCutMarks::encode(value));
  EXPECT_EQ(read.trimStartSeconds, 12);
  EXPECT_EQ(read.trimEndSeconds, 25);
  EXPECT_EQ(read.marks[0].takenAt, Clock::from_time_t(1741378500));
  EXPECT_THROW(RecordingCutMarks::encode(RecordingCutMarks("x", {markAt(std::nan(""), 1)})),
               EncodingError);
}

struct ReadCase {
  const char* name;
  const char* text;
  bool readable;
};

class CutMarkSidecarReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CutMarkSidecarReadTest, AcceptsOrRejectsTheWholeFile) {
  const ReadCase& c = GetParam();
  if (c.readable) {
    EXPECT_NO_THROW(RecordingCutMarks::decode(c.text)) << c.text;
  } else {
    EXPECT_THROW(RecordingCutMarks::decode(c.text), DecodingError) << c.text;
  }
}

#define MARK(taken) \
  "{\"id\":\"ab000000-0000-0000-0000-000000000001\",\"seconds\":3,\"takenAt\":\"" taken "\"}"

INSTANTIATE_TEST_SUITE_P(
    Files, CutMarkSidecarReadTest,
    ::testing::Values(
        ReadCase{"plain",
                 R"({"version":1,"recordingFileName":"a.mov","marks":[)" MARK(
                     "2025-03-07T20:15:00Z") "]}",
                 true},
        ReadCase{"offset",
                 R"({"version":1,"recordingFileName":"a.mov","marks":[)" MARK(
                     "2025-03-07T22:15:00+02:00") "]}",
                 true},
        ReadCase{"fraction",
                 R"({"version":1,"recordingFileName":"a.mov","marks":[)" MARK(
                     "2025-03-07T20:15:00.5Z") "]}",
                 false},
        ReadCase{"noZone",
                 R"({"version":1,"recordingFileName":"a.mov","marks":[)" MARK(
                     "2025-03-07T20:15:00") "]}",
                 false},
        ReadCase{"nullTrims", R"({"version":7,"recordingFileName":"a.mov","marks":[],
                                   "trimEndSeconds":null,"extra":true})",
                 true},
        ReadCase{"noVersion", R"({"recordingFileName":"a.mov","marks":[]})", false},
        ReadCase{"noMarks", R"({"version":1,"recordingFileName":"a.mov"})", false},
        ReadCase{"textTrim", R"({"version":1,"recordingFileName":"a.mov","marks":[],
                                  "trimStartSeconds":"3"})",
                 false},
        ReadCase{"badId",
                 R"({"version":1,"recordingFileName":"a.mov","marks":[{"id":"x","seconds":1,
                    "takenAt":"2025-03-07T20:15:00Z"}]})",
                 false},
        ReadCase{"notJSON", "{", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutMarkSidecarTest, KeepsAnUnknownVersionAndTheFilesOrder) {
  const RecordingCutMarks
      read = RecordingCutMarks::decode(R"({"version":7,"recordingFileName":"a.mov","trimEndSeconds":null,"marks":[)" MARK(
          "2025-03-07T22:15:00+02:00") ","
                                       R"({"id":"AB000000-0000-0000-0000-000000000002",
      "seconds":1,"takenAt":"2025-03-07T20:15:00Z"}]})");
  EXPECT_EQ(read.version, 7);
  EXPECT_EQ(secondsOf(read), (std::vector<double>{3, 1}));
  EXPECT_EQ(read.marks[0].takenAt, Clock::from_time_t(1741378500));
  EXPECT_FALSE(read.trimEndSeconds);
  EXPECT_NE(RecordingCutMarks::encode(read).find("\"version\": 7"), std::string::npos);
}

TEST(RecordingCutMarksTest, AddsKeepingTheSpacingAndTheOrder) {
  RecordingCutMarks value("a.mov", {markAt(10.03, 1)});
  EXPECT_EQ(value.add(10.0), RecordingCutMarks::Addition(RecordingCutMarks::AlreadyMarked{1}));
  RecordingCutMarks spaced("a.mov", {markAt(10.0, 1)});
  const auto added = spaced.add(10.04);
  ASSERT_TRUE(std::holds_alternative<RecordingCutMarks::Added>(added));
  EXPECT_EQ(std::get<RecordingCutMarks::Added>(added).number, 2);
  const auto first = spaced.add(2);
  ASSERT_TRUE(std::holds_alternative<RecordingCutMarks::Added>(first));
  EXPECT_EQ(std::get<RecordingCutMarks::Added>(first).number, 1);
  EXPECT_EQ(secondsOf(spaced), (std::vector<double>{2, 10, 10.04}));
}

struct MoveCase {
  std::vector<double> marks;
  std::size_t which;
  double to;
  std::optional<double> length;
  std::optional<double> placed;
};

class RecordingCutMarksMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(RecordingCutMarksMoveTest, StaysBetweenItsNeighboursAndWithinTheRecording) {
  const MoveCase& c = GetParam();
  std::vector<CutMark> marks;
  for (std::size_t i = 0; i < c.marks.size(); ++i)
    marks.push_back(markAt(c.marks[i], static_cast<std::uint8_t>(i + 1)));
  RecordingCutMarks value("a.mov", marks);
  const RecordingCutMarks before = value;
  const auto moved = value.move(marks[c.which].id, c.to, c.length);
  if (!c.placed) {
    EXPECT_FALSE(moved);
    EXPECT_EQ(value, before);
    return;
  }
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->first, static_cast<std::int64_t>(c.which) + 1);
  EXPECT_DOUBLE_EQ(moved->second, *c.placed);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, RecordingCutMarksMoveTest,
    ::testing::Values(MoveCase{{10}, 0, 5000, std::nullopt, 5000},
                      MoveCase{{10}, 0, 5000, 120.0, 120}, MoveCase{{10}, 0, -3, std::nullopt, 0},
                      MoveCase{{10, 10.02, 10.05}, 1, 11, std::nullopt, std::nullopt},
                      MoveCase{{10, 20, 30}, 1, 29.99, std::nullopt, 29.96},
                      MoveCase{{10, 20, 30}, 1, 1, std::nullopt, 10.04}));

TEST(RecordingCutMarksTest, RemovesByIdAndTellsTheNumber) {
  RecordingCutMarks value("a.mov", {markAt(1, 1), markAt(2, 2)});
  EXPECT_EQ(value.remove(markAt(0, 2).id), 2);
  EXPECT_EQ(value.remove(markAt(0, 9).id), std::nullopt);
  EXPECT_EQ(secondsOf(value), std::vector<double>{1});
}

struct PiecesCase {
  std::vector<double> marks;
  std::optional<double> trimStart;
  std::optional<double> trimEnd;
  double length;
  std::vector<std::pair<double, double>> pieces;
};

class RecordingCutMarksPiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(RecordingCutMarksPiecesTest, CutsTheKeptPartAtTheMarks) {
  const PiecesCase& c = GetParam();
  std::vector<CutMark> marks;
  for (double s : c.marks) marks.push_back(markAt(s, static_cast<std::uint8_t>(marks.size() + 1)));
  RecordingCutMarks value("a.mov", marks);
  value.trimStartSeconds = c.trimStart;
  value.trimEndSeconds = c.trimEnd;
  std::vector<CutPiece> expected;
  for (const auto& [a, b] : c.pieces)
    expected.push_back(CutPiece{static_cast<std::int64_t>(expected.size()) + 1, a, b});
  EXPECT_EQ(value.pieces(c.length), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, RecordingCutMarksPiecesTest,
    ::testing::Values(
        PiecesCase{{10, 20}, std::nullopt, std::nullopt, 30, {{0, 10}, {10, 20}, {20, 30}}},
        PiecesCase{{10, 20}, 12.0, std::nullopt, 30, {{12, 20}, {20, 30}}},
        PiecesCase{{10, 10.02}, std::nullopt, std::nullopt, 30, {{0, 10}, {10.02, 30}}},
        PiecesCase{{}, 20.0, 10.0, 30, {}}, PiecesCase{{}, std::nullopt, std::nullopt, 0.03, {}}));

TEST(RecordingCutMarksTest, AMarkAtOrOutsideTheTrimCutsNothing) {
  RecordingCutMarks value("a.mov", {markAt(10, 1), markAt(12, 2), markAt(15, 3)});
  value.trimStartSeconds = 12;
  EXPECT_FALSE(value.cuts(value.marks[0], 30));
  EXPECT_FALSE(value.cuts(value.marks[1], 30));
  EXPECT_TRUE(value.cuts(value.marks[2], 30));
}

TEST(CutMarkTimeTest, FormatsWholeSecondsAndHundredths) {
  EXPECT_EQ(CutMarkTime::format(3725.9), "01:02:05");
  EXPECT_EQ(CutMarkTime::format(-4), "00:00:00");
  EXPECT_EQ(CutMarkTime::format(360000), "100:00:00");
  EXPECT_EQ(CutMarkTime::format(std::nan("")), "00:00:00");
  EXPECT_EQ(CutMarkTime::formatPrecise(61.005), "00:01:01.01");
  EXPECT_EQ(CutMarkTime::formatPrecise(0.994), "00:00:00.99");
  EXPECT_EQ(CutMarkTime::formatPrecise(0.995), "00:00:01.00");
}

TEST(CutMarkTimeTest, ParsesTheOperatorsEntries) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1:05", 65}, {" 1:02:03.5 ", 3723.5}, {"75:00", 4500}, {"90", 90},
      {"1:60", {}}, {"1:60:00", {}},         {":30", {}},     {"1:-5", {}},
      {"1::2", {}}, {"1:2:3:4", {}},         {"1: 30", {}},   {"", {}},
      {"-1", {}},   {"1.5:00", {}},          {"\t2.25", 2.25}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(CutMarkTime::parse(text), expected) << text;
}

TEST(CutMarkJournalEntryTest, NamesTheMarkTheTimeAndTheFile) {
  EXPECT_EQ(CutMarkJournalEntry::added(3, 727, "Finale.mov"),
            "Cut mark 3 added at 00:12:07 to Finale.mov");
  EXPECT_EQ(CutMarkJournalEntry::moved(2, 65.4, "Finale.mov"),
            "Cut mark 2 moved to 00:01:05 in Finale.mov");
  EXPECT_EQ(CutMarkJournalEntry::removed(1, "Finale.mov"), "Cut mark 1 removed from Finale.mov");
  EXPECT_EQ(CutMarkJournalEntry::trimmed(12.0, std::nullopt, "Finale.mov"),
            "Finale.mov trimmed to 00:00:12 \u2013 the end");
  EXPECT_EQ(CutMarkJournalEntry::trimmed(std::nullopt, std::nullopt, "Finale.mov"),
            "Finale.mov trimmed to the start \u2013 the end");
}

TEST(LiveCutMarkStoreTest, TellsObserversOnlyOfChanges) {
  LiveCutMarkStore store;
  std::vector<std::optional<LiveCutMarkStore::Live>> seen;
  Subscription token = store.live.subscribe(
      MainQueue::shared(),
      [&](const std::optional<LiveCutMarkStore::Live>& v) { seen.push_back(v); });
  MainQueue::shared().runUntilIdle();
  ASSERT_EQ(seen.size(), 1u);  // the value at subscription
  store.publish(std::nullopt);
  LiveCutMarkStore::Live live{"/r/a.mov", RecordingCutMarks("a.mov")};
  store.publish(live);
  store.publish(live);
  live.marks.marks.push_back(markAt(3, 1));
  store.publish(live);
  MainQueue::shared().runUntilIdle();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], live);
}

class CutMarkSidecarWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)ShowJournal::shared().buffer().drain(); }
  void waitForWriter() {
    writer.queue().sync([] {});
  }

  testsupport::TemporaryFolder folder;
  CutMarkSidecarWriter writer;
  std::filesystem::path movie = folder.path() / "Finale.mov";
  std::filesystem::path sidecar = folder.path() / "Finale.cutmarks.json";
};

TEST_F(CutMarkSidecarWriterTest, TheLastValueSubmittedIsTheOneOnDisk) {
  writer.write(RecordingCutMarks("Finale.mov", {markAt(1, 1)}), movie);
  writer.write(RecordingCutMarks("Finale.mov", {markAt(1, 1), markAt(2, 2)}), movie);
  waitForWriter();
  EXPECT_EQ(RecordingCutMarks::decode(readFile(sidecar)).marks.size(), 2u);
}

TEST_F(CutMarkSidecarWriterTest, RemovesTheSidecarOnlyWhenTheMovieIsMissing) {
  writer.write(RecordingCutMarks("Finale.mov", {markAt(1, 1)}), movie);
  writer.removeIfRecordingIsMissing(movie);
  waitForWriter();
  EXPECT_FALSE(std::filesystem::exists(sidecar));
  std::ofstream(movie) << "movie";
  writer.write(RecordingCutMarks("Finale.mov", {markAt(1, 1)}), movie);
  writer.removeIfRecordingIsMissing(movie);
  writer.removeIfRecordingIsMissing(folder.path() / "Other.mov");
  waitForWriter();
  EXPECT_TRUE(std::filesystem::exists(sidecar));
  const auto drained = ShowJournal::shared().buffer().drain();
  EXPECT_TRUE(drained.lines.empty());
}

TEST_F(CutMarkSidecarWriterTest, AFolderThatCannotBeWrittenIsJournaled) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::filesystem::path locked = folder.path() / "locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  writer.write(RecordingCutMarks("Finale.mov", {markAt(1, 1)}), locked / "Finale.mov");
  waitForWriter();
  ::chmod(locked.c_str(), 0700);
  bool journaled = false;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    if (line.level == JournalLevel::error &&
        line.text == "Cut marks could not be saved beside Finale.mov")
      journaled = true;
  EXPECT_TRUE(journaled);
}

TEST_F(CutMarkSidecarWriterTest, AMissingFolderIsJournaled) {
  writer.write(RecordingCutMarks("Finale.mov", {markAt(1, 1)}),
               folder.path() / "gone" / "Finale.mov");
  waitForWriter();
  bool journaled = false;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    if (line.level == JournalLevel::error &&
        line.text == "Cut marks could not be saved beside Finale.mov")
      journaled = true;
  EXPECT_TRUE(journaled);
}

TEST(CutMarkToastTest, EachOutcomeHasItsTextAndTone) {
  using Controller = RecordingOutputController;
  using Tone = OperatorToast::Tone;
  const std::pair<Controller::CutMarkOutcome, CutMarkToast::Toast> cases[] = {
      {Controller::Added{3, 3725.9}, {"Cut mark 3 at 01:02:05", Tone::done}},
      {Controller::Added{1, 0.4}, {"Cut mark 1 at 00:00:00", Tone::done}},
      {Controller::AlreadyMarked{12}, {"Cut mark 12 is already here", Tone::done}},
      {Controller::NotRecording{}, {"No cut mark: Program is not recording", Tone::refused}}};
  for (const auto& [outcome, toast] : cases) EXPECT_EQ(CutMarkToast::toast(outcome), toast);
}

}  // namespace recording_cut_marks_test
}  // namespace vorlantic

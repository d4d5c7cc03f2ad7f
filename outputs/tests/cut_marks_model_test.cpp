#include "outputs/recording/cut_marks_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/tests/peers.h"
#include "outputs/tests/recording_test_home.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic::cut_marks_model_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Model = CutMarksModel;

void makeMovie(const fs::path& movie, int seconds, int rate = 10) {
  const std::string out = testsupport::commandOutput(
      "ffmpeg -v error -y -f lavfi -i color=c=gray:size=32x32:rate=" + std::to_string(rate) +
      " -f lavfi -i sine=sample_rate=48000 -t " + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -g " + std::to_string(2 * rate) +
      " -bf 0 -pix_fmt yuv420p -c:a pcm_s24le -ac 2 '" + movie.string() + "' 2>&1");
  EXPECT_EQ(out, "");
}

class CutMarksModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useTemporaryHome();
    if (!testsupport::programExists("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    (void)ShowJournal::shared().buffer().drain();
    fs::create_directory(recordings);
  }

  std::shared_ptr<Model> makeModel() { return Model::make(recordingOutput, defaults, player); }

  bool pump(const std::function<bool()>& until) { return MainQueue::shared().runUntil(until, 60s); }

  // Opened on the folder, with every length read.
  std::shared_ptr<Model> opened() {
    auto model = makeModel();
    auto reads = std::make_shared<std::size_t>(0);
    Subscription reading = model->lengthRead().subscribe(MainQueue::shared(),
                                                         [reads](const std::string&) { ++*reads; });
    model->open(recordings);
    EXPECT_TRUE(pump([&] { return !model->isScanning() && *reads >= model->recordings().size(); }));
    return model;
  }

  Model::Entry entryFor(Model& model, const std::string& name) {
    for (const auto& entry : model.entries())
      if (entry.recordingURL.filename() == name) return entry;
    ADD_FAILURE() << "no entry " << name;
    return {};
  }

  std::vector<std::string> journalTexts() {
    cutMarkWriter->queue().sync([] {});
    std::vector<std::string> texts;
    for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
      texts.push_back(line.text);
    return texts;
  }

  testsupport::TemporaryFolder folder;
  fs::path recordings = folder.path() / "Recordings";
  UserDefaults defaults{folder.path() / "settings.json"};
  std::shared_ptr<LiveOutputRegistry> registry = std::make_shared<LiveOutputRegistry>();
  std::shared_ptr<CutMarkSidecarWriter> cutMarkWriter = std::make_shared<CutMarkSidecarWriter>();
  std::shared_ptr<RecordingOutputController> recordingOutput =
      std::make_shared<RecordingOutputController>(registry, cutMarkWriter);
  std::shared_ptr<HeadlessRecordingPlayer> player =
      std::make_shared<HeadlessRecordingPlayer>(registry);
};

TEST_F(CutMarksModelTest, TheFolderChosenStaysAndTheStoredOneIsShownFirst) {
  const fs::path other = folder.path() / "Other";
  fs::create_directory(other);
  {
    auto model = makeModel();
    model->open(recordings);
    EXPECT_EQ(model->folder(), recordings);
    model->choose(other);
    model->open(recordings);
    EXPECT_EQ(model->folder(), other);
  }
  auto later = makeModel();
  later->open(recordings);
  EXPECT_EQ(later->folder(), other);
}

TEST_F(CutMarksModelTest, ChoosingEmptiesTheListAtOnceAndTheLatestScanWins) {
  makeMovie(recordings / "A.mov", 1);
  auto model = opened();
  ASSERT_EQ(model->recordings().size(), 1u);
  model->selection = model->entries()[0].id();
  const fs::path other = folder.path() / "Other";
  fs::create_directory(other);
  makeMovie(other / "B.mov", 1);
  model->choose(other);
  EXPECT_TRUE(model->recordings().empty());
  EXPECT_FALSE(model->selection);
  EXPECT_TRUE(model->isScanning());
  makeMovie(other / "C.mov", 1);
  model->refresh();
  ASSERT_TRUE(pump([&] { return !model->isScanning(); }));
  EXPECT_EQ(model->recordings().size(), 2u);
}

TEST_F(CutMarksModelTest, AddingMarksIsClampedToTheRecording) {
  makeMovie(recordings / "Long.mov", 300, 1);
  auto model = opened();
  const Model::Entry entry = entryFor(*model, "Long.mov");
  ASSERT_NEAR(*model->duration(entry), 300.0, 0.5);
  const double length = *model->duration(entry);
  struct Case {
    double at;
    double placed;
  };
  for (const Case& c : std::vector<Case>{{-2, 0}, {500, length}, {100, 100}}) {
    const auto addition = model->addMark(entry, c.at);
    ASSERT_TRUE(addition);
    const auto* added = std::get_if<RecordingCutMarks::Added>(&*addition);
    ASSERT_TRUE(added) << c.at;
    EXPECT_DOUBLE_EQ(added->mark.seconds, c.placed);
  }
  (void)journalTexts();
  const auto near = model->addMark(entry, 100.03);
  ASSERT_TRUE(near);
  EXPECT_EQ(std::get<RecordingCutMarks::AlreadyMarked>(*near).number, 2);
  EXPECT_TRUE(journalTexts().empty());
  // Saved beside the movie.
  const auto sidecar = RecordingCutMarks::decode(
      *readWholeFile(RecordingCutMarks::sidecarURL(recordings / "Long.mov"), "test", "sidecar"));
  EXPECT_EQ(sidecar.marks.size(), 3u);
}

TEST_F(CutMarksModelTest, TrimsAreKeptApartAndClearedAtTheEnds) {
  makeMovie(recordings / "Long.mov", 300, 1);
  auto model = opened();
  const Model::Entry entry = entryFor(*model, "Long.mov");
  const double length = *model->duration(entry);
  auto trims = [&] {
    const auto& marks = model->recordings()[0].marks;
    return std::make_pair(marks.trimStartSeconds, marks.trimEndSeconds);
  };
  using Edge = Model::TrimEdge;
  model->setTrim(Edge::end, entry, 50);
  model->setTrim(Edge::start, entry, 100);
  EXPECT_NEAR(*trims().first, 49.96, 1e-9);
  model->clearTrim(entry);
  model->setTrim(Edge::start, entry, 20);
  model->setTrim(Edge::end, entry, 10);
  EXPECT_NEAR(*trims().second, 20.04, 1e-9);
  model->setTrim(Edge::start, entry, 0);
  EXPECT_FALSE(trims().first);
  model->setTrim(Edge::end, entry, length + 5);
  EXPECT_FALSE(trims().second);
  (void)journalTexts();
  model->setTrim(Edge::end, entry, std::nullopt);  // already clear
  EXPECT_TRUE(journalTexts().empty());
  model->setTrim(Edge::start, entry, 12);
  EXPECT_EQ(journalTexts(),
            std::vector<std::string>{"Long.mov trimmed to 00:00:12 \u2013 the end"});
}

TEST_F(CutMarksModelTest, UnknownLengthsRefuseTrimsAndExports) {
  std::ofstream(recordings / "Broken.mov") << "not a movie";
  auto model = opened();
  const Model::Entry entry = entryFor(*model, "Broken.mov");
  EXPECT_FALSE(model->duration(entry));
  EXPECT_EQ(model->exportRefusal(entry), "Add a mark, or trim the recording, to export it");
  ASSERT_TRUE(model->addMark(entry, 5000));
  const Model::Entry marked = entryFor(*model, "Broken.mov");
  EXPECT_DOUBLE_EQ(marked.marks.marks[0].seconds, 5000);  // no upper limit
  EXPECT_EQ(model->exportRefusal(marked), "Reading the recording's length…");
  model->setTrim(Model::TrimEdge::start, marked, 3);
  EXPECT_FALSE(model->recordings()[0].marks.trimStartSeconds);
}

TEST_F(CutMarksModelTest, TheRunningRecordingIsListedFirstAndRefreshesWhenItEnds) {
  makeMovie(recordings / "Earlier.mov", 1);
  auto model = opened();
  const fs::path running = recordings / "Now.mov";
  recordingOutput->liveCutMarks().publish(
      LiveCutMarkStore::Live{running, RecordingCutMarks("Now.mov")});
  auto entries = model->entries();
  ASSERT_EQ(entries.size(), 1u + 1u);
  EXPECT_TRUE(entries[0].isRecording);
  EXPECT_FALSE(model->addMark(entries[0], 3));
  EXPECT_EQ(model->exportRefusal(entries[0]), "Export once the recording has stopped");
  EXPECT_FALSE(model->duration(entries[0]));
  model->selection = entries[0].id();
  model->playerFollowsSelection();
  EXPECT_FALSE(player->movie());
  // The movie is finished into the folder; the store empties and the list follows.
  makeMovie(running, 1);
  MainQueue::shared().runUntilIdle();
  recordingOutput->liveCutMarks().publish(std::nullopt);
  ASSERT_TRUE(pump([&] { return model->recordings().size() == 2 && !model->isScanning(); }));
  entries = model->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].isRecording || entries[1].isRecording);
  model->selection = entryFor(*model, "Now.mov").id();
  model->playerFollowsSelection();
  EXPECT_EQ(player->movie(), running);
  model->playerFollowsSelection();
  EXPECT_EQ(player->openCount(), 1);
}

TEST_F(CutMarksModelTest, ThePlayerMutesWhenAnOutputGoesOnAir) {
  makeMovie(recordings / "A.mov", 1);
  auto model = opened();
  model->selection = model->entries()[0].id();
  model->playerFollowsSelection();
  EXPECT_FALSE(player->isMuted());
  const Uuid token = registry->register_(LiveOutputRegistry::Kind::stream, "Streaming");
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(player->isMuted());
  registry->unregister(token);
}

TEST_F(CutMarksModelTest, ExportsThePiecesAndRefusesASecondExport) {
  makeMovie(recordings / "Show.mov", 4);
  auto model = opened();
  Model::Entry entry = entryFor(*model, "Show.mov");
  model->addMark(entry, 2);
  entry = entryFor(*model, "Show.mov");
  const fs::path out = folder.path() / "Pieces";
  fs::create_directory(out);
  EXPECT_EQ(model->exportFolderSuggestion(entry), recordings);
  (void)journalTexts();
  model->export_(entry, out);
  EXPECT_EQ(model->exportRefusal(entry), "Another export is running");
  EXPECT_EQ(model->exportFolderSuggestion(entry), out);
  ASSERT_TRUE(pump([&] { return !model->isExporting(); }));
  const auto status = model->exportStatus();
  ASSERT_TRUE(status && status->outcome);
  EXPECT_EQ(*status->outcome,
            (Model::ExportStatus::Outcome{Model::ExportStatus::Finished{out, 2}}));
  EXPECT_EQ(status->count, 2);
  EXPECT_TRUE(fs::exists(out / "Show 01.mov"));
  EXPECT_TRUE(fs::exists(out / "Show 02.mov"));
  const auto texts = journalTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(
      texts.back().rfind("Exported 2 piece(s) of Show.mov at its cut marks in " + out.string(), 0),
      0u)
      << texts.back();
  model->dismissExport();
  EXPECT_FALSE(model->exportStatus());
}

TEST_F(CutMarksModelTest, CancellingEndsTheExportAsCancelled) {
  makeMovie(recordings / "Long.mov", 60, 25);
  auto model = opened();
  Model::Entry entry = entryFor(*model, "Long.mov");
  for (int s = 5; s < 60; s += 5) model->addMark(entry, s);
  entry = entryFor(*model, "Long.mov");
  const fs::path out = folder.path() / "Pieces";
  fs::create_directory(out);
  (void)journalTexts();
  model->export_(entry, out);
  model->cancelExport();
  ASSERT_TRUE(pump([&] { return !model->isExporting(); }));
  const auto status = model->exportStatus();
  ASSERT_TRUE(status && status->outcome);
  EXPECT_EQ(*status->outcome, (Model::ExportStatus::Outcome{Model::ExportStatus::Cancelled{}}));
  const auto texts = journalTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Export of Long.mov cancelled"), texts.end());
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_NE(e.path().filename().string()[0], '.') << "a partial file stayed";
}

TEST(CutMarkRowTest, Identifiers) {
  CutMark mark{*Uuid::parse("0b7f1c2e-3f1a-4c55-9d1e-6f1a2b3c4d5e"), 1, {}};
  EXPECT_EQ((CutMarkRow{CutMarkRow::Piece{{3, 0, 1}}}).id(), "piece-3");
  EXPECT_EQ((CutMarkRow{CutMarkRow::Mark{1, mark}}).id(),
            "mark-0B7F1C2E-3F1A-4C55-9D1E-6F1A2B3C4D5E");
}

}  // namespace
}  // namespace vorlantic::cut_marks_model_test

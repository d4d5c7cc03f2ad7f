#include "model/document/show_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "model/file/show_file_codec.h"
#include "model/show/show_validation_error.h"
#include "model/tests/document_test_support.h"
#include "platform/file_io.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace {

using documenttesting::contents;
using documenttesting::Harness;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path fixture(int schema) {
  return testsupport::testFixtures("model") / "legacy" /
         ("schema-" + std::to_string(schema) + ".vorlantic");
}

ShowInput mediaInput(std::string name, std::vector<std::string> files) {
  MediaFileInputSettings media;
  for (auto& file : files) media.items.push_back({Uuid::random(), std::move(file)});
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = media;
  return input;
}

template <class F>
ShowDocumentError documentError(F&& run) {
  try {
    run();
  } catch (const ShowDocumentError& error) {
    return error;
  }
  ADD_FAILURE() << "no ShowDocumentError";
  return ShowDocumentError(ShowDocumentError::openFailed, "", "", nullptr);
}

struct ShowDocumentTest : ::testing::Test {
  TemporaryFolder temporary;
  Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
};

TEST_F(ShowDocumentTest, ANewDocumentIsUntitled) {
  EXPECT_EQ(document->name(), "Untitled");
  EXPECT_EQ(document->show().name, "Untitled Show");
  EXPECT_FALSE(document->fileURL());
  EXPECT_FALSE(document->folderURL());
  EXPECT_FALSE(document->openReport());
  EXPECT_FALSE(document->isDocumentEdited());
  EXPECT_FALSE(document->saveDestinationFolder());
  EXPECT_EQ(document->autosaveScheduler(), AutosaveScheduler{});
  EXPECT_NE(ShowDocument::make(harness.environment())->show().id, document->show().id);
}

TEST_F(ShowDocumentTest, ARepairedLegacyFileIsReportedAndMarkedEditedWhenItsWindowIsMade) {
  const std::string bytes = contents(fixture(7));
  const ShowOpenRepair::Result expected =
      ShowFileCodec::decodeRepairing(bytes, fixture(7).parent_path());
  ASSERT_FALSE(expected.changes.empty());

  document->read(fixture(7));
  EXPECT_EQ(document->show(), expected.show);
  ASSERT_TRUE(document->openReport());
  EXPECT_EQ(document->openReport()->changes, expected.changes);
  EXPECT_EQ(document->folderURL(), fixture(7).parent_path());
  EXPECT_FALSE(document->isDocumentEdited());

  document->makeWindowControllers();
  EXPECT_EQ(harness.presenter->windowsMade.size(), 1u);
  EXPECT_EQ(document->changeCount(), 1);
  EXPECT_EQ(document->autosaveScheduler().firstUnsavedChange, harness.time.now);
  EXPECT_TRUE(document->hasAutosaveTimer());
}

TEST_F(ShowDocumentTest, ACleanFileGivesNoReportAndIsNotMarked) {
  Show show = Show::new_(Uuid::random());
  show.name = "Clean";
  const fs::path file = temporary.path() / "Clean.vorlantic";
  writeFile(file, ShowFileCodec::encode(show, temporary.path()));
  document->read(fixture(7));  // a report that the clean read replaces
  document->read(file);
  EXPECT_EQ(document->show(), show);
  EXPECT_FALSE(document->openReport());
  document->makeWindowControllers();
  EXPECT_FALSE(document->isDocumentEdited());
  EXPECT_FALSE(document->hasAutosaveTimer());
}

TEST_F(ShowDocumentTest, AFailedReadChangesNothing) {
  document->read(fixture(7));
  const Show show = document->show();
  const auto report = document->openReport();
  const auto folder = document->folderURL();

  Show current = Show::new_(Uuid::random());
  current.name = "Newer";
  const nlohmann::json newer = {{"schemaVersion", 117}, {"show", parseJson(encodeJson(current))}};
  nlohmann::json keyless = newer;
  keyless.erase("schemaVersion");
  const struct {
    const char* name;
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {"schema 117", newer.dump(),
       "It was saved by a newer version of Vorlantic (Show format 117); this version reads up to "
       "format 116. Update Vorlantic to open it."},
      {"garbage", "\x01 not a show",
       "The file is damaged or is not a Show: it is not readable JSON."},
      {"no schema version", keyless.dump(),
       "The file is damaged or is not a Show: schemaVersion is missing at the top level."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = temporary.path() / "Bad.vorlantic";
    writeFile(file, c.bytes);
    const ShowDocumentError error = documentError([&] { document->read(file); });
    EXPECT_EQ(error.code(), ShowDocumentError::openFailed);
    EXPECT_EQ(error.title(), "The Show could not be opened.");
    EXPECT_EQ(error.recoverySuggestion(), c.sentence);
    EXPECT_TRUE(error.underlyingError());
    EXPECT_EQ(document->show(), show);
    EXPECT_EQ(document->openReport(), report);
    EXPECT_EQ(document->folderURL(), folder);
  }
  EXPECT_THROW(document->read(temporary.path() / "missing.vorlantic"), SystemError);
  EXPECT_EQ(document->folderURL(), folder);
}

TEST_F(ShowDocumentTest, ReadingBytesLeavesTheFolder) {
  document->read(fixture(7));
  Show show = Show::new_(Uuid::random());
  show.name = "From bytes";
  document->readData(ShowFileCodec::encode(show, std::nullopt));
  EXPECT_EQ(document->show(), show);
  EXPECT_EQ(document->folderURL(), fixture(7).parent_path());
}

TEST(ShowDocumentErrors, DecodingErrorsInWords) {
  using Kind = DecodingError::Kind;
  const CodingPath path{std::string("inputs"), std::int64_t{3}, std::string("name")};
  const struct {
    DecodingError error;
    const char* text;
  } cases[] = {
      {DecodingError(Kind::typeMismatch, path, ""),
       "inputs.[3].name holds the wrong kind of value."},
      {DecodingError(Kind::valueNotFound, path, ""), "a value is missing at inputs.[3].name."},
      {DecodingError(Kind::keyNotFound, {}, "", "schemaVersion"),
       "schemaVersion is missing at the top level."},
      {DecodingError(Kind::dataCorrupted, {}, ""), "it is not readable JSON."},
      {DecodingError(Kind::dataCorrupted, path, ""), "inputs.[3].name could not be read."},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowDocument::describe(c.error), c.text);
}

TEST(ShowDocumentErrors, IdsAreNamed) {
  Show show = Show::new_(Uuid::random());
  ShowInput camera;
  camera.id = Uuid::random();
  camera.name = "Camera 1";
  show.inputs.push_back(camera);
  ShowDataSource scores;
  scores.id = Uuid::random();
  scores.name = "Scores";
  show.dataSources.push_back(scores);
  ShowControlMapping named;
  named.id = Uuid::random();
  named.name = "Go";
  ShowControlMapping unnamed;
  unnamed.id = Uuid::random();
  show.controlMappings = {named, unnamed};
  const std::string text = "Input " + camera.id.string() + ", source " + scores.id.string() + ", " +
                           named.id.string() + " and " + unnamed.id.string() + ", again " +
                           camera.id.string() + ".";
  EXPECT_EQ(ShowDocument::namingThings(text, show),
            "Input \u201CCamera 1\u201D, source \u201CScores\u201D, \u201CGo\u201D and a hotkey, "
            "again \u201CCamera 1\u201D.");
}

TEST_F(ShowDocumentTest, SavingToANewFolderWritesPathsRelativeToIt) {
  const fs::path folder = temporary.path() / "Shows";
  fs::create_directories(folder / "clips");
  Show show = document->show();
  show.name = "Relative";
  show.inputs.push_back(mediaInput("Clips", {(folder / "clips" / "intro.mov").string()}));
  document->setShow(show);
  harness.presenter->savePanelAnswer = folder / "Relative.vorlantic";
  std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("not called"));
  document->save([&](std::exception_ptr result) { failure = result; });
  EXPECT_FALSE(failure);
  const std::string bytes = contents(folder / "Relative.vorlantic");
  EXPECT_NE(bytes.find("\"clips/intro.mov\""), std::string::npos) << bytes;
  EXPECT_EQ(bytes, ShowFileCodec::encode(show, folder));
  EXPECT_EQ(document->folderURL(), folder);
  EXPECT_EQ(document->fileURL(), folder / "Relative.vorlantic");
  EXPECT_EQ(document->name(), "Relative");
  EXPECT_FALSE(document->saveDestinationFolder());
  EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(ShowDocumentTest, AShowThatFailsValidationIsNotSavedAndNoSecretIsQuoted) {
  const fs::path file = temporary.path() / "Show.vorlantic";
  writeFile(file, "what was there");
  const std::string streamKey = "live_sk_8c1f0e22";
  Show show = document->show();
  StreamDestination destination;
  destination.id = Uuid::random();
  destination.name = "Channel";
  destination.streamKey = streamKey;
  show.outputs.stream.destinations.push_back(destination);
  ShowInput web;
  web.id = Uuid::random();
  web.name = "Browser";
  web.source = WebInputSettings{.urlString = streamKey};
  show.inputs.push_back(web);
  document->setShow(show);
  document->setFileURL(file);

  std::exception_ptr failure;
  document->save([&](std::exception_ptr result) { failure = result; });
  ASSERT_TRUE(failure);
  const ShowDocumentError error = documentError([&] { std::rethrow_exception(failure); });
  EXPECT_EQ(error.code(), ShowDocumentError::saveFailed);
  EXPECT_EQ(error.title(), "The Show could not be saved.");
  EXPECT_EQ(error.recoverySuggestion(),
            "Web input \u201CBrowser\u201D has an unusable address: \u2022\u2022\u2022.");
  ASSERT_EQ(harness.journal.size(), 1u);
  EXPECT_EQ(harness.journal[0].level, JournalLevel::error);
  EXPECT_EQ(harness.journal[0].text, "Show could not be saved: " + error.recoverySuggestion());
  EXPECT_EQ(harness.presenter->errors, std::vector<std::string>{error.recoverySuggestion()});
  EXPECT_EQ(contents(file), "what was there");
  EXPECT_FALSE(document->folderURL());
  EXPECT_FALSE(document->saveDestinationFolder());
  for (const std::string& text : {error.recoverySuggestion(), harness.journal[0].text})
    EXPECT_EQ(text.find(streamKey), std::string::npos);
  try {
    std::rethrow_exception(error.underlyingError());
  } catch (const ShowValidationError& validation) {
    EXPECT_NE(std::string(validation.what()).find(streamKey), std::string::npos);
  }
}

TEST_F(ShowDocumentTest, TheDataRepresentationKeepsAbsolutePaths) {
  Show show = document->show();
  const std::string path = (temporary.path() / "clips" / "intro.mov").string();
  show.inputs.push_back(mediaInput("Clips", {path}));
  document->setShow(show);
  document->readData(ShowFileCodec::encode(show, std::nullopt));
  const std::string bytes = document->data();
  EXPECT_EQ(bytes, ShowFileCodec::encode(show, std::nullopt));
  EXPECT_NE(bytes.find(path), std::string::npos);

  show.name = "";
  document->setShow(show);
  const ShowDocumentError error = documentError([&] { document->data(); });
  EXPECT_EQ(error.code(), ShowDocumentError::saveFailed);
  EXPECT_TRUE(harness.journal.empty());
}

TEST_F(ShowDocumentTest, ASaveAppliesTheProvidersCaptureWithoutMarking) {
  const Uuid effectID = Uuid::random();
  Show show = document->show();
  VST3EffectSlot slot;
  slot.id = effectID;
  slot.plugin = {"com.example.reverb", "0123456789ABCDEF0123456789ABCDEF", "Room", "Example", "1",
                 std::nullopt};
  show.audio.mixEffectChains[0].effectChain.effects.push_back(slot);
  document->setShow(show);
  document->setFileURL(temporary.path() / "Captured.vorlantic");

  std::function<void(std::optional<LiveAudioVST3StateCapture>)> pending;
  document->setLiveVST3StateProvider([&](auto completion) { pending = std::move(completion); });
  bool saved = false;
  document->save([&](std::exception_ptr failure) { saved = !failure; });
  ASSERT_TRUE(pending);
  EXPECT_FALSE(saved);  // the platform's save waits for the capture

  LiveAudioVST3StateCapture capture;
  capture.mixStates[AudioMix::master][effectID] = {Data{7, 7}, std::nullopt};
  pending(capture);
  EXPECT_TRUE(saved);
  EXPECT_EQ(document->show().audio.mixEffectChains[0].effectChain.effects[0].componentState,
            (Data{7, 7}));
  EXPECT_FALSE(document->isDocumentEdited());
  const Show written = ShowFileCodec::decodeRepairing(
                           contents(temporary.path() / "Captured.vorlantic"), temporary.path())
                           .show;
  EXPECT_EQ(written.audio.mixEffectChains[0].effectChain.effects[0].componentState, (Data{7, 7}));
}

TEST_F(ShowDocumentTest, TheSaveCommandCommitsTheDraftsFirst) {
  document->setFileURL(temporary.path() / "Drafts.vorlantic");
  document->draftCommits().register_(Uuid::random(), [&] {
    Show show = document->show();
    show.notes = "typed";
    document->setShow(show);
  });
  document->save();
  EXPECT_TRUE(document->draftCommits().pending().empty());
  EXPECT_EQ(ShowFileCodec::decodeRepairing(contents(temporary.path() / "Drafts.vorlantic"),
                                           temporary.path())
                .show.notes,
            "typed");
}

TEST(DraftCommits, CommitAllEmptiesTheRegistryBeforeRunning) {
  DraftCommits drafts;
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  int runs = 0;
  drafts.register_(first, [&] { ++runs; });
  drafts.register_(first, [&] { runs += 10; });  // replaces
  drafts.register_(second, [&] {
    ++runs;
    drafts.register_(second, [&] { runs += 100; });
  });
  drafts.unregister(Uuid::random());
  drafts.commitAll();
  EXPECT_EQ(runs, 11);
  ASSERT_EQ(drafts.pending().size(), 1u);
  drafts.commitAll();
  EXPECT_EQ(runs, 111);
  EXPECT_TRUE(drafts.pending().empty());
}

TEST(ShowDocumentType, TheMimeDeclarationNamesTheExtension) {
  const std::string xml = contents(testsupport::testFixtures("model").parent_path().parent_path() /
                                   "document" / "vorlantic.xml");
  EXPECT_NE(xml.find("<glob pattern=\"*.vorlantic\"/>"), std::string::npos);
  EXPECT_NE(xml.find("shared-mime-info"), std::string::npos);
}

}  // namespace
}  // namespace vorlantic

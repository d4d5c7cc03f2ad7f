#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/error.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

TEST(FileIO, ReplacesAWholeFileAndReadsItBack) {
  testsupport::TemporaryFolder folder;
  const fs::path path = folder.path() / "state.json";
  EXPECT_EQ(readWholeFile(path, "test", "state file"), std::nullopt);

  writeFileAtomically(path, "first", "test", "state file");
  writeFileAtomically(path, std::string(200'000, 'x'), "test", "state file");
  EXPECT_EQ(readWholeFile(path, "test", "state file"), std::string(200'000, 'x'));
  EXPECT_EQ(testsupport::fileMode(path), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(FileIO, FailuresNameTheFileAndTheRole) {
  testsupport::TemporaryFolder folder;
  try {
    writeFileAtomically(folder.path() / "missing" / "state.json", "x", "stateStore", "state file");
    FAIL() << "a missing folder must fail";
  } catch (const SystemError& error) {
    EXPECT_EQ(error.domain(), "fi.quolbaxen.Vorlantic.stateStore");
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(std::string(error.what()).rfind("Could not create a temporary state file: ", 0), 0u)
        << error.what();
  }
  fs::create_directory(folder.path() / "a folder");
  EXPECT_THROW(readWholeFile(folder.path() / "a folder", "stateStore", "state file"), SystemError);
}

TEST(FileIO, AppendsToWhatAnEarlierWriterLeft) {
  testsupport::TemporaryFolder folder;
  const fs::path path = folder.path() / "journal.log";
  {
    AppendingFile file(path, "test", "journal file");
    EXPECT_EQ(file.sizeWhenOpened(), 0);
    file.append("one\n");
  }
  AppendingFile file(path, "test", "journal file");
  EXPECT_EQ(file.sizeWhenOpened(), 4);
  file.append("two\n");
  file.close();
  file.close();  // closed once only
  EXPECT_EQ(readWholeFile(path, "test", "journal file"), "one\ntwo\n");
  EXPECT_EQ(testsupport::fileMode(path), 0600u);
  try {
    AppendingFile missing(folder.path() / "missing" / "journal.log", "journalStore",
                          "journal file");
    FAIL() << "a missing folder must fail";
  } catch (const SystemError& error) {
    EXPECT_EQ(error.domain(), "fi.quolbaxen.Vorlantic.journalStore");
    EXPECT_EQ(std::string(error.what()).rfind("Could not open the journal file: ", 0), 0u);
  }
}

TEST(FileIO, CreatesPrivateFoldersWithTheirParents) {
  testsupport::TemporaryFolder folder;
  const fs::path nested = folder.path() / "a" / "b";
  createFolderIfNeeded(nested, "test");
  createFolderIfNeeded(nested, "test");
  EXPECT_EQ(testsupport::fileMode(folder.path() / "a"), 0700u);
  EXPECT_EQ(testsupport::fileMode(nested), 0700u);
  writeFileAtomically(folder.path() / "file", "x", "test", "file");
  try {
    createFolderIfNeeded(folder.path() / "file", "folderStore");
    FAIL() << "a file is no folder";
  } catch (const SystemError& error) {
    EXPECT_EQ(error.code(), ENOTDIR);
    EXPECT_EQ(std::string(error.what()).rfind("Could not create the folder ", 0), 0u);
  }
}

}  // namespace
}  // namespace vorlantic

#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What readWholeFile refused the file with, or "read" when it read it.
std::string refusal(const fs::path& path, std::size_t maxBytes = defaultReadLimit) {
  try {
    (void)readWholeFile(path, "test", "show file", maxBytes);
    return "read";
  } catch (const FileRefusedError& error) {
    EXPECT_EQ(error.what(), "Could not read the show file: " + error.reason());
    return error.reason();
  }
}

TEST(FileIO, RefusesWhatIsNoRegularFileWithoutWaitingForAWriter) {
  testsupport::TemporaryFolder folder;
  const fs::path fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(refusal(fifo), "Not a regular file");  // no writer: opening would wait
  {
    // A writer that never writes: reading would wait.
    FileDescriptor writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(writer.get(), 0);
    EXPECT_EQ(refusal(fifo), "Not a regular file");
  }
  EXPECT_EQ(refusal("/dev/zero"), "Not a regular file");  // endless
  EXPECT_EQ(refusal("/dev/null"), "Not a regular file");
  try {
    (void)readWholeFile(fifo, "stateStore", "state file");
    FAIL() << "a FIFO must be refused";
  } catch (const FileRefusedError& error) {
    EXPECT_EQ(error.domain(), "fi.quolbaxen.Vorlantic.stateStore");
    EXPECT_EQ(error.code(), EINVAL);
  }
}

TEST(FileIO, RefusesAFileLargerThanTheLimitBeforeReadingIt) {
  testsupport::TemporaryFolder folder;
  const fs::path sparse = folder.path() / "sparse";
  {
    FileDescriptor fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(::ftruncate(fd.get(), off_t{1} << 40), 0);  // a terabyte of holes
  }
  EXPECT_EQ(refusal(sparse), "Larger than 250 MB, the most a show file may hold");

  const fs::path exact = folder.path() / "exact";
  writeFileAtomically(exact, std::string(1000, 'x'), "test", "file");
  EXPECT_EQ(refusal(exact, 1000), "read");
  EXPECT_EQ(refusal(exact, 999), "Larger than 999 bytes, the most a show file may hold");
  EXPECT_EQ(refusal(exact, 2'000'000), "read");
}

TEST(FileIO, ReadsAtMostTheLimitOfAFileWhoseSizeIsUnknown) {
  // The kernel's files give their size as 0 and their text only when read.
  const fs::path maps = "/proc/self/maps";
  EXPECT_EQ(fs::file_size(maps), 0u);
  EXPECT_EQ(refusal(maps, 16), "Larger than 16 bytes, the most a show file may hold");
  EXPECT_EQ(refusal(maps), "read");
}

}  // namespace
}  // namespace vorlantic

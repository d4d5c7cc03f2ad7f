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

}  // namespace
}  // namespace vorlantic

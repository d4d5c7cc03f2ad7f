#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake_file_system.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

const FileSystem& disk() { return FileSystem::standard(); }

TEST(FileSystem, EntriesTellKindsWithoutFollowingTheLastLink) {
  testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  std::ofstream(root / "b.txt") << "bb";
  fs::create_directory(root / "a");
  fs::create_symlink(root / "b.txt", root / "link");
  ASSERT_EQ(::mkfifo((root / ".pipe").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::optional<FileEntry::Kind> kind;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"b.txt", FileEntry::Kind::file, 2}, {"a", FileEntry::Kind::folder, 0},
      {"link", FileEntry::Kind::other, 0}, {".pipe", FileEntry::Kind::other, 0},
      {"nothing", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<FileEntry> entry = disk().entry(root / c.name);
    ASSERT_EQ(entry.has_value(), c.kind.has_value()) << c.name;
    if (!entry) continue;
    EXPECT_EQ(entry->kind, *c.kind) << c.name;
    EXPECT_EQ(entry->bytes, c.bytes) << c.name;
  }
  std::error_code error;
  EXPECT_FALSE(fileEntry(root / "nothing", error));
  EXPECT_EQ(error.value(), ENOENT);

  EXPECT_EQ(disk().entryNames(root), (std::vector<std::string>{".pipe", "a", "b.txt", "link"}));
  EXPECT_TRUE(disk().entryNames(root / "nothing").empty());
  EXPECT_TRUE(folderEntryNames(root / "nothing", error).empty());
  EXPECT_EQ(error.value(), ENOENT);

  bool isDirectory = false;
  EXPECT_TRUE(disk().fileExists(root / "link", isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_TRUE(disk().fileExists(root / "a", isDirectory));
  EXPECT_TRUE(isDirectory);
  EXPECT_FALSE(disk().fileExists(root / "nothing", isDirectory));
  EXPECT_TRUE(disk().isWritableFile(root));
  EXPECT_TRUE(disk().availableBytes(root).has_value());
  EXPECT_FALSE(disk().availableBytes(root / "nothing").has_value());
  EXPECT_EQ(disk().resolvedPath(root / "a" / ".." / "link"), fs::canonical(root / "b.txt"));
  EXPECT_EQ(disk().resolvedPath(root / "link" / "not" / "yet"),
            fs::canonical(root / "b.txt") / "not" / "yet");
}

TEST(FileSystem, ChangesReportTheSystemsStatus) {
  testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  EXPECT_FALSE(makeFolder(root / "one", fs::perms::owner_all));
  EXPECT_EQ(makeFolder(root / "one", fs::perms::owner_all).value(), EEXIST);
  EXPECT_EQ(makeFolder(root / "x" / "y", fs::perms::owner_all).value(), ENOENT);
  EXPECT_FALSE(makeFolders(root / "x" / "y"));

  std::ofstream(root / "from") << "1";
  std::ofstream(root / "taken") << "2";
  EXPECT_EQ(moveWithoutReplacing(root / "from", root / "taken").value(), EEXIST);
  EXPECT_FALSE(moveWithoutReplacing(root / "from", root / "moved"));
  EXPECT_EQ(moveWithoutReplacing(root / "from", root / "again").value(), ENOENT);
  EXPECT_FALSE(moveReplacing(root / "moved", root / "taken"));
  EXPECT_FALSE(disk().entry(root / "moved"));
  EXPECT_EQ(disk().entry(root / "taken")->bytes, 1);

  EXPECT_FALSE(setPermissions(root / "taken", fs::perms::owner_read));
  EXPECT_EQ(fs::status(root / "taken").permissions(), fs::perms::owner_read);
  EXPECT_EQ(removeFile(root / "x").value(), EISDIR);
  EXPECT_FALSE(removeFile(root / "taken"));
  EXPECT_EQ(removeFile(root / "taken").value(), ENOENT);
  EXPECT_FALSE(removeAll(root / "x"));
  EXPECT_EQ(disk().entryNames(root), std::vector<std::string>{"one"});
}

TEST(FakeFileSystem, AnswersFromItsTable) {
  FakeFileSystem fake;
  fake.entries = {{"/", FileEntry::folder()},
                  {"/srv", FileEntry::folder()},
                  {"/srv/b.mov", FileEntry::file(3)},
                  {"/srv/a", FileEntry::folder()}};
  fake.writable = {"/srv"};
  EXPECT_EQ(fake.entryNames("/"), std::vector<std::string>{"srv"});
  EXPECT_EQ(fake.entryNames("/srv"), (std::vector<std::string>{"a", "b.mov"}));
  EXPECT_EQ(fake.entry("/srv/b.mov"), FileEntry::file(3));
  EXPECT_FALSE(fake.entry("/srv/c"));
  bool isDirectory = false;
  EXPECT_TRUE(fake.fileExists("/srv/a", isDirectory));
  EXPECT_TRUE(isDirectory);
  EXPECT_TRUE(fake.isWritableFile("/srv"));
  EXPECT_FALSE(fake.isWritableFile("/srv/a"));
  EXPECT_EQ(fake.resolvedPath("/srv/../x"), fs::path("/srv/../x"));
  EXPECT_FALSE(fake.availableBytes("/srv"));
}

}  // namespace
}  // namespace vorlantic

#include "model/document/last_show_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/tests/document_test_support.h"
#include "platform/file_io.h"

namespace vorlantic {
namespace {

using documenttesting::contents;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

const Date kStamp = Date(std::chrono::seconds(1740852245));  // 2025-03-01T18:04:05Z

Show namedShow(std::string name) {
  Show show = Show::new_(Uuid::random());
  show.name = std::move(name);
  return show;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(LastShowMetadata, BytesListTheKeysInOrderWithAnISODate) {
  LastShowMetadata metadata{"Evening news", "/shows/Evening news.vorlantic", kStamp};
  EXPECT_EQ(metadata.encoded(),
            "{\n"
            "  \"autosavedAt\": \"2025-03-01T18:04:05Z\",\n"
            "  \"originPath\": \"/shows/Evening news.vorlantic\",\n"
            "  \"showName\": \"Evening news\"\n"
            "}\n");
  metadata.originPath.reset();
  EXPECT_EQ(
      metadata.encoded(),
      "{\n  \"autosavedAt\": \"2025-03-01T18:04:05Z\",\n  \"showName\": \"Evening news\"\n}\n");
  EXPECT_EQ(LastShowMetadata::decoded(metadata.encoded()), metadata);
}

TEST(LastShowMetadata, DatesAreWholeSecondsInUTC) {
  EXPECT_EQ(iso8601(kStamp + std::chrono::milliseconds(999)), "2025-03-01T18:04:05Z");
  const struct {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      {"2025-03-01T18:04:05Z", kStamp},           {"2025-03-01T20:04:05+02:00", kStamp},
      {"2025-03-01T13:04:05-05:00", kStamp},      {"2025-02-30T18:04:05Z", std::nullopt},
      {"2025-03-01 18:04:05Z", std::nullopt},     {"2025-03-01T18:04:05", std::nullopt},
      {"2025-03-01T18:04:05+2:00", std::nullopt}, {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseISO8601(c.text), c.date) << c.text;
}

TEST(LastShowMetadata, AnythingElseFailsToDecode) {
  for (const char* bytes :
       {"", "[]", "{\"showName\": \"A\"}", "{\"showName\": \"A\", \"autosavedAt\": 3}",
        "{\"showName\": \"A\", \"autosavedAt\": \"soon\"}"})
    EXPECT_THROW(LastShowMetadata::decoded(bytes), DecodingError) << bytes;
}

TEST(LastShowStore, WritesTheShowWithAbsolutePathsAndItsMetadata) {
  TemporaryFolder temporary;
  LastShowStore store(temporary.path() / "data" / "Vorlantic" / "LastShow");
  Show show = namedShow("Rehearsal");
  MediaFileInputSettings media;
  media.items.push_back({Uuid::random(), (temporary.path() / "clips" / "intro.mov").string()});
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Clips";
  input.source = media;
  show.inputs.push_back(input);

  store.write(show, temporary.path() / "Rehearsal.vorlantic", kStamp);

  const std::string bytes = contents(store.showFileURL());
  EXPECT_EQ(bytes, ShowFileCodec::encode(show, std::nullopt));
  EXPECT_NE(bytes.find((temporary.path() / "clips" / "intro.mov").string()), std::string::npos);
  EXPECT_EQ(ShowFileCodec::decodeRepairing(bytes, std::nullopt).show.inputs, show.inputs);
  EXPECT_EQ(
      LastShowMetadata::decoded(contents(store.metadataFileURL())),
      (LastShowMetadata{"Rehearsal", (temporary.path() / "Rehearsal.vorlantic").string(), kStamp}));
  EXPECT_EQ(store.currentMetadata(), LastShowMetadata::decoded(contents(store.metadataFileURL())));
}

TEST(LastShowStore, FoldersAre0700AndFiles0600WhateverTheUmask) {
  TemporaryFolder temporary;
  const fs::path data = temporary.path() / "data";
  LastShowStore store(data / "Vorlantic" / "LastShow");
  const mode_t previous = ::umask(0);
  store.write(namedShow("Rehearsal"), std::nullopt, kStamp);
  ::umask(previous);
  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(data / "Vorlantic"), 0700u);
  EXPECT_EQ(modeOf(store.directoryURL()), 0700u);
  EXPECT_EQ(modeOf(store.showFileURL()), 0600u);
  EXPECT_EQ(modeOf(store.metadataFileURL()), 0600u);
  // A folder that already exists keeps its mode.
  EXPECT_EQ(modeOf(temporary.path()), 0700u);
}

TEST(LastShowStore, AnExistingFolderIsNoErrorAndAFileInItsPlaceIs) {
  TemporaryFolder temporary;
  LastShowStore store(temporary.path() / "LastShow");
  store.createDirectoryIfNeeded();
  store.createDirectoryIfNeeded();
  EXPECT_TRUE(fs::is_directory(store.directoryURL()));

  std::ofstream(temporary.path() / "blocked") << "x";
  LastShowStore blocked(temporary.path() / "blocked" / "LastShow");
  EXPECT_THROW(blocked.write(namedShow("A"), std::nullopt, kStamp), SystemError);
}

TEST(LastShowStore, AnInvalidShowIsNotWritten) {
  TemporaryFolder temporary;
  LastShowStore store(temporary.path() / "LastShow");
  store.write(namedShow("Kept"), std::nullopt, kStamp);
  EXPECT_THROW(store.write(namedShow("  "), std::nullopt, kStamp), ShowValidationError);
  EXPECT_EQ(store.currentMetadata()->showName, "Kept");
}

TEST(LastShowStore, WithoutTheMetadataFileTheShowFileSpeaks) {
  TemporaryFolder temporary;
  LastShowStore store(temporary.path() / "LastShow");
  EXPECT_FALSE(store.currentMetadata());
  EXPECT_FALSE(store.derivedMetadata());
  store.write(namedShow("Rehearsal"), temporary.path() / "Rehearsal.vorlantic", kStamp);

  for (const char* damage : {"", "{not json", "{\"showName\": \"Other\"}"}) {
    SCOPED_TRACE(damage);
    if (*damage) {
      std::ofstream(store.metadataFileURL(), std::ios::trunc) << damage;
    } else {
      fs::remove(store.metadataFileURL());
    }
    const std::optional<LastShowMetadata> metadata = store.currentMetadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->showName, "Rehearsal");
    EXPECT_FALSE(metadata->originPath);
    struct stat info {};
    ASSERT_EQ(::stat(store.showFileURL().c_str(), &info), 0);
    EXPECT_EQ(metadata->autosavedAt, Date(std::chrono::duration_cast<Date::duration>(
                                         std::chrono::seconds(info.st_mtim.tv_sec) +
                                         std::chrono::nanoseconds(info.st_mtim.tv_nsec))));
  }
}

TEST(LastShowStore, WithoutTheShowFileNothingIsOffered) {
  TemporaryFolder temporary;
  LastShowStore store(temporary.path() / "LastShow");
  store.write(namedShow("Rehearsal"), std::nullopt, kStamp);
  fs::remove(store.showFileURL());
  EXPECT_TRUE(fs::exists(store.metadataFileURL()));
  EXPECT_FALSE(store.currentMetadata());

  std::ofstream(store.showFileURL()) << "garbage";
  fs::remove(store.metadataFileURL());
  EXPECT_FALSE(store.currentMetadata());
}

TEST(LastShowStore, QueuedWritesEndInOrderOnTheCompletionQueue) {
  TemporaryFolder temporary;
  LastShowStore store(temporary.path() / "LastShow");
  std::vector<std::string> ended;
  for (const char* name : {"First", "  ", "Third"}) {
    store.save(namedShow(name), std::nullopt, kStamp, MainQueue::shared(),
               [&ended, name](std::exception_ptr failure) {
                 ended.push_back(std::string(name) + (failure ? ": failed" : ": written"));
               });
  }
  ASSERT_TRUE(
      MainQueue::shared().runUntil([&] { return ended.size() == 3; }, std::chrono::seconds(20)));
  EXPECT_EQ(ended, (std::vector<std::string>{"First: written", "  : failed", "Third: written"}));
  EXPECT_EQ(store.currentMetadata()->showName, "Third");
}

}  // namespace
}  // namespace vorlantic

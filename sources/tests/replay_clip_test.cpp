#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "model/outputs/replay_settings.h"
#include "platform/testing/temporary_folder.h"
#include "sources/replay/replay_clip.h"

namespace vorlantic {
namespace replay_clip_test {

ReplayClip clip(const std::filesystem::path& file, double duration = 12) {
  ReplayClip made;
  made.id = Uuid::random();
  made.bucketID = ReplayBucketDefinition::defaultBucketID();
  made.url = file;
  made.capturedAt = std::chrono::system_clock::now();
  made.durationSeconds = duration;
  made.byteCount = 4096;
  made.shortfallSeconds = 0.5;
  return made;
}

void touch(const std::filesystem::path& file) { std::ofstream(file) << "movie"; }

TEST(ReplayClipManifest, ReadsBackWhatItWroteWithTrimsLeftOutWhenAbsent) {
  testsupport::TemporaryFolder folder("replay-manifest");
  auto first = clip(folder.path() / "2025-03-01 14-05-09 10s 3F2A9C1B.mp4");
  first.trimStartSeconds = 2.5;
  auto second = clip(folder.path() / "b.mov");
  touch(first.url);
  touch(second.url);
  ReplayClipManifest{{first, second}}.write(folder.path());

  const auto loaded = ReplayClipManifest::load(folder.path());
  ASSERT_EQ(loaded.size(), 2u);
  // Stored times keep microseconds at least.
  EXPECT_NEAR(std::chrono::duration<double>(loaded[0].capturedAt - first.capturedAt).count(), 0,
              1e-5);
  auto same = loaded[0];
  same.capturedAt = first.capturedAt;
  EXPECT_EQ(same, first);

  std::ifstream text(folder.path() / "clips.json");
  const auto document = nlohmann::json::parse(text);
  const auto& object = document.at("clips").at(0);
  EXPECT_FALSE(object.contains("trimEndSeconds"));
  EXPECT_EQ(object.at("trimStartSeconds"), 2.5);
  EXPECT_EQ(object.at("id"), first.id.string());
  // A percent-escaped file URL, and seconds since 2001.
  EXPECT_EQ(object.at("url").get<std::string>().rfind("file:///", 0), 0u);
  EXPECT_NE(object.at("url").get<std::string>().find("14-05-09%2010s%203F2A9C1B.mp4"),
            std::string::npos);
  EXPECT_NEAR(
      object.at("capturedAt").get<double>(),
      std::chrono::duration<double>(first.capturedAt.time_since_epoch()).count() - 978'307'200.0,
      1e-3);
}

TEST(ReplayClipManifest, LoadsOnlyClipsWhoseFilesArePlainFilesOfTheFolder) {
  testsupport::TemporaryFolder folder("replay-manifest");
  testsupport::TemporaryFolder elsewhere("replay-manifest-copy");
  const auto kept = clip(folder.path() / "kept.mp4");
  touch(kept.url);
  std::filesystem::create_directory(folder.path() / "sub");
  struct Case {
    const char* name;
    std::string url;
  };
  const Case refused[] = {
      {"a deleted file", ReplayClipStore::fileURL(folder.path() / "deleted.mp4")},
      {"the folder itself", "file://" + folder.path().string() + "/."},
      {"the folder above", "file://" + folder.path().string() + "/.."},
      {"a folder in it", ReplayClipStore::fileURL(folder.path() / "sub")},
      {"an empty name", "file://" + folder.path().string() + "/"},
  };
  nlohmann::json list = nlohmann::json::parse(ReplayClipManifest{{kept}}.encoded());
  for (const Case& c : refused) {
    auto object = list["clips"][0];
    object["id"] = Uuid::random().string();
    object["url"] = c.url;
    list["clips"].push_back(object);
  }
  std::ofstream(folder.path() / "clips.json") << list.dump();
  const auto loaded = ReplayClipManifest::load(folder.path());
  ASSERT_EQ(loaded.size(), 1u) << list.dump();
  EXPECT_EQ(loaded[0].id, kept.id);

  // A copied folder finds its files in the copy.
  std::filesystem::copy(folder.path(), elsewhere.path() / "copy",
                        std::filesystem::copy_options::recursive);
  const auto copied = ReplayClipManifest::load(elsewhere.path() / "copy");
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].url, elsewhere.path() / "copy" / "kept.mp4");
}

TEST(ReplayClipManifest, AListThatCannotBeDecodedLoadsEmpty) {
  testsupport::TemporaryFolder folder("replay-manifest");
  const auto one = clip(folder.path() / "one.mp4");
  touch(one.url);
  const auto good = nlohmann::json::parse(ReplayClipManifest{{one}}.encoded());
  struct Case {
    const char* name;
    std::string text;
  };
  auto without = good;
  without["clips"][0].erase("byteCount");
  auto wrongKind = good;
  wrongKind["clips"][0]["durationSeconds"] = "12";
  auto fraction = good;
  fraction["clips"][0]["byteCount"] = 1.5;
  auto extra = good;
  extra["clips"][0]["unknown"] = true;
  const Case cases[] = {
      {"a clip without byteCount", without.dump()},
      {"a duration as text", wrongKind.dump()},
      {"a fractional byte count", fraction.dump()},
      {"not JSON", "{\"clips\": ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder.path() / "clips.json") << c.text;
    EXPECT_TRUE(ReplayClipManifest::load(folder.path()).empty());
  }
  std::ofstream(folder.path() / "clips.json") << extra.dump();
  EXPECT_EQ(ReplayClipManifest::load(folder.path()).size(), 1u) << "unknown keys are ignored";
  std::filesystem::remove(folder.path() / "clips.json");
  EXPECT_TRUE(ReplayClipManifest::load(folder.path()).empty());
}

TEST(ReplayClipStore, LiesInTheDataFolderOrTheTemporaryOne) {
  const char* saved = getenv("XDG_DATA_HOME");
  const std::string restore = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(ReplayClipStore::root(), std::filesystem::path("/srv/data/Vorlantic/Replay"));
  if (saved)
    setenv("XDG_DATA_HOME", restore.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(ReplayClipStore::path(ReplayClipStore::fileURL("/a b/c%d#e.mp4")),
            std::filesystem::path("/a b/c%d#e.mp4"));
  EXPECT_FALSE(ReplayClipStore::path("https://example.com/a.mp4"));
}

TEST(ReplayTrimEdit, KeepsAtLeastATenthAndStoresTheEndsAsNone) {
  struct Case {
    const char* name;
    std::optional<double> in, out;
    ReplayTrimEdit edit;
    std::optional<double> expectedIn, expectedOut;
  };
  using In = ReplayTrimEdit::SetIn;
  using Out = ReplayTrimEdit::SetOut;
  const Case cases[] = {
      {"in point inside", std::nullopt, std::nullopt, {In{3}}, 3.0, std::nullopt},
      {"in past the out point", std::nullopt, 5.0, {In{8}}, 4.9, 5.0},
      {"in at 0", 3.0, std::nullopt, {In{0}}, std::nullopt, std::nullopt},
      {"in below 0", 3.0, std::nullopt, {In{-2}}, std::nullopt, std::nullopt},
      {"out beyond the duration", std::nullopt, 5.0, {Out{20}}, std::nullopt, std::nullopt},
      {"out before the in point", 4.0, std::nullopt, {Out{2}}, 4.0, 4.1},
      {"clear", 1.0, 5.0, {ReplayTrimEdit::Clear{}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = clip("/x.mp4", 12);
    made.trimStartSeconds = c.in;
    made.trimEndSeconds = c.out;
    const auto edited = c.edit.applied(made);
    ASSERT_EQ(edited.trimStartSeconds.has_value(), c.expectedIn.has_value());
    if (c.expectedIn) {
      EXPECT_NEAR(*edited.trimStartSeconds, *c.expectedIn, 1e-9);
    }
    ASSERT_EQ(edited.trimEndSeconds.has_value(), c.expectedOut.has_value());
    if (c.expectedOut) {
      EXPECT_NEAR(*edited.trimEndSeconds, *c.expectedOut, 1e-9);
    }
    EXPECT_EQ(edited.id, made.id);
  }
}

TEST(ReplayTrimJournal, WritesTenthsOfMinutesAndSeconds) {
  EXPECT_EQ(ReplayTrimJournal::time(65.27), "1:05.3");
  EXPECT_EQ(ReplayTrimJournal::time(599.96), "10:00.0");
  EXPECT_EQ(ReplayTrimJournal::time(-1), "0:00.0");
  auto made = clip("/x.mp4", 12);
  made.trimStartSeconds = 2.04;
  const std::string line = ReplayTrimJournal::line(made);
  EXPECT_EQ(line, "Replay clip " + made.label() + " trimmed to 0:02.0 \u2013 0:12.0");
  made.trimStartSeconds.reset();
  EXPECT_EQ(ReplayTrimJournal::line(made), "Replay clip " + made.label() + " trim cleared");
  EXPECT_NEAR(made.playingDurationSeconds(), 12, 1e-9);
}

}  // namespace replay_clip_test
}  // namespace vorlantic

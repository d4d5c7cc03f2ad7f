#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "audio/engine/loudness/media_loudness_cache.h"
#include "audio/tests/media_fixtures.h"
#include "model/coding/coding.h"
#include "platform/tests/test_support.h"

namespace vorlantic::audio {
namespace {

namespace fs = std::filesystem;
using Cache = MediaLoudnessCache;
using Json = nlohmann::json;

std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void setModified(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class LoudnessCache : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
};

TEST_F(LoudnessCache, IdentifierOfAKey) {
  EXPECT_EQ(Cache::identifier({"Music/intro.wav", 812, 905}), "Music/intro.wav|812|905");
  EXPECT_EQ(Cache::identifier({"/a/b.wav", 0, -3}), "/a/b.wav|0|-3");
}

TEST_F(LoudnessCache, RelativePaths) {
  struct Case {
    const char* file;
    std::optional<const char*> folder;
    const char* expected;
  };
  const Case cases[] = {
      {"/Shows/Show/Media/a.wav", "/Shows/Show", "Media/a.wav"},
      {"/Shows/Show/Media/a.wav", "/Shows/Show/", "Media/a.wav"},
      {"/Shows/Show/./Media/../Media/a.wav", "/Shows/Show", "Media/a.wav"},
      {"/Shows/Other/a.wav", "/Shows/Show", "/Shows/Other/a.wav"},
      {"/Show/Media2/a.wav", "/Show/Media", "/Show/Media2/a.wav"},
      {"/Show/Media/a.wav", std::nullopt, "/Show/Media/a.wav"},
      {"/Show/x/../a.wav", std::nullopt, "/Show/a.wav"},
      {"/a.wav", "/", "a.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto folderPath = c.folder ? std::optional<fs::path>(*c.folder) : std::nullopt;
    EXPECT_EQ(Cache::relativePath(c.file, folderPath), c.expected);
  }
}

TEST_F(LoudnessCache, KeyOfAFile) {
  const fs::path show = folder.path() / "Show";
  const fs::path file = show / "Media" / "a.wav";
  writeFile(file, std::string(812, 'x'));
  setModified(file, 905, 0);
  EXPECT_EQ(Cache::Key::make(file, show), (Cache::Key{"Media/a.wav", 812, 905}));
  EXPECT_EQ(Cache::Key::make(file, std::nullopt)->path, file.string());
  EXPECT_FALSE(Cache::Key::make(show / "missing.wav", show));

  // Rounded half away from zero.
  setModified(file, 905, 499'999'999);
  EXPECT_EQ(Cache::Key::make(file, show)->modifiedAt, 905);
  setModified(file, 905, 500'000'000);
  EXPECT_EQ(Cache::Key::make(file, show)->modifiedAt, 906);
}

TEST_F(LoudnessCache, KeysAreCodable) {
  const Cache::Key key{"Media/a.wav", 812, 905};
  const Json json = Json::parse(encodeJson(key));
  EXPECT_EQ(json, (Json{{"path", "Media/a.wav"}, {"byteCount", 812}, {"modifiedAt", 905.0}}));
  EXPECT_EQ(decodeJson<Cache::Key>(std::string_view(json.dump())), key);
  EXPECT_THROW(decodeJson<Cache::Key>(std::string_view(R"({"path":"a","byteCount":1})")),
               DecodingError);
  EXPECT_EQ(std::hash<Cache::Key>()(key), std::hash<Cache::Key>()(Cache::Key{key}));
}

TEST_F(LoudnessCache, WritesAndReadsItsFile) {
  Cache cache;
  cache.directory = folder.path() / "Show" / std::string(Cache::folderName);
  cache.entries["b.wav|2|3"] = {-23.5, -1.25};
  cache.entries["a.wav|1|2"] = {std::nullopt, -200};
  EXPECT_EQ(cache.write(), std::nullopt);
  const std::string text = read(cache.directory / "loudness.json");
  EXPECT_EQ(text,
            "{\n"
            "  \"a.wav|1|2\": {\n"
            "    \"truePeakDBTP\": -200.0\n"
            "  },\n"
            "  \"b.wav|2|3\": {\n"
            "    \"integratedLUFS\": -23.5,\n"
            "    \"truePeakDBTP\": -1.25\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(Cache::read(cache.directory), cache);
}

TEST_F(LoudnessCache, AnUnreadableFileGivesAnEmptyCache) {
  const fs::path directory = folder.path() / "Cache";
  const std::string good = R"({"a|1|2": {"integratedLUFS": -20, "truePeakDBTP": -3}})";
  struct Case {
    const char* name;
    std::optional<std::string> contents;
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"not JSON", "{"},
      {"one entry without a peak",
       R"({"a|1|2": {"integratedLUFS": -20, "truePeakDBTP": -3}, "b|1|2": {"integratedLUFS": -20}})"},
      {"one entry of the wrong type", R"({"a|1|2": {"truePeakDBTP": -3}, "b|1|2": 4})"},
      {"an array", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory);
    if (c.contents) writeFile(directory / "loudness.json", *c.contents);
    const Cache cache = Cache::read(directory);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_EQ(cache.directory, directory);
  }
  writeFile(directory / "loudness.json", good);
  EXPECT_EQ(Cache::read(directory).entries.size(), 1u);
}

TEST_F(LoudnessCache, PruningDropsFilesThatChanged) {
  const fs::path show = folder.path() / "Show";
  const fs::path kept = show / "kept.wav", touched = show / "touched.wav";
  writeFile(kept, "abc");
  writeFile(touched, "abc");
  setModified(touched, 1000, 0);
  Cache cache;
  cache.directory = show / std::string(Cache::folderName);
  for (const auto& file : {kept, touched}) {
    cache.entries[Cache::identifier(*Cache::Key::make(file, show))] = {-20, -3};
  }
  cache.entries["gone.wav|3|4"] = {-20, -3};
  setModified(touched, 2000, 0);
  const std::vector<Cache::Key> keys{*Cache::Key::make(kept, show),
                                     *Cache::Key::make(touched, show)};
  cache.keepingOnly(keys);
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.entries.begin()->first, Cache::identifier(keys[0]));
  cache.keepingOnly({});
  EXPECT_TRUE(cache.entries.empty());
}

TEST_F(LoudnessCache, AFolderThatCannotBeMadeIsLoggedAndOtherwiseIgnored) {
  // A regular file where a folder should be: fails even for a privileged user.
  writeFile(folder.path() / "blocked", "");
  Cache cache;
  cache.directory = folder.path() / "blocked" / "Vorlantic Cache";
  cache.entries["a|1|2"] = {-20, -3};
  const auto logged = cache.write();
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->rfind("Could not write the loudness cache: ", 0), 0u) << *logged;
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_FALSE(fs::exists(cache.directory));
}

TEST_F(LoudnessCache, ApplicationFolderFollowsTheCacheHome) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
  EXPECT_EQ(Cache::applicationFolder(), fs::path("/var/cache/someone/Vorlantic"));
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  EXPECT_EQ(Cache::applicationFolder().filename(), "Vorlantic");
  EXPECT_EQ(Cache::applicationFolder().parent_path().filename(), ".cache");
  if (old) {
    setenv("XDG_CACHE_HOME", old->c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace vorlantic::audio

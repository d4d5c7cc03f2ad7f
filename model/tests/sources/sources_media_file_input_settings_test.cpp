#include <gtest/gtest.h>

#include "model/sources/media_file_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_media_file_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const Uuid firstID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid secondID = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(SourcesMediaFileInputSettings, OnlyItemsReadsWithThePlaybackDefaults) {
  const auto settings = decoded<MediaFileInputSettings>(
      R"({"items":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","filePath":"clips/a.mov"}]})");
  MediaFileInputSettings expected;
  expected.items = {{firstID, "clips/a.mov"}};
  EXPECT_EQ(settings, expected);
  EXPECT_FALSE(settings.folderPath);
  EXPECT_TRUE(settings.restartsPlaylistOnProgramIn && settings.playsOnProgramIn &&
              settings.pausesOnProgramOut && settings.advancesToNextItem);
  EXPECT_FALSE(settings.shufflesFiles || settings.loopsPlaylist || settings.playsContinuously ||
               settings.normalizesLoudness);
  EXPECT_EQ(settings.loudnessTargetLUFS, -16.0);
  EXPECT_EQ(settings.crossfadeDuration, 0.0);
}

TEST(SourcesMediaFileInputSettings, WritesEveryKeyButAnAbsentFolder) {
  MediaFileInputSettings settings;
  EXPECT_EQ(encoded(settings), Json::parse(R"({"items":[],
      "restartsPlaylistOnProgramIn":true,"playsOnProgramIn":true,"pausesOnProgramOut":true,
      "shufflesFiles":false,"loopsPlaylist":false,"advancesToNextItem":true,
      "playsContinuously":false,"normalizesLoudness":false,"loudnessTargetLUFS":-16.0,
      "crossfadeDuration":0.0})"));

  settings.folderPath = "/Volumes/Media";
  settings.items = {{firstID, "a.mov"}, {secondID, "b.wav"}};
  settings.shufflesFiles = true;
  settings.normalizesLoudness = true;
  settings.loudnessTargetLUFS = -23.5;
  settings.crossfadeDuration = 1.25;
  EXPECT_EQ(encoded(settings)["folderPath"], "/Volumes/Media");
  EXPECT_EQ(encoded(settings)["items"][1],
            Json::parse(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","filePath":"b.wav"})"));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
}

TEST(SourcesMediaFileInputSettings, ItemsAreRequiredButMayBeEmpty) {
  EXPECT_EQ(decodingError<MediaFileInputSettings>(R"({"folderPath":"/m"})").kind(),
            Kind::keyNotFound);
  EXPECT_EQ(decodingError<MediaFileInputSettings>(R"({"items":null})").kind(), Kind::valueNotFound);
  const auto settings = decoded<MediaFileInputSettings>(R"({"items":[],"folderPath":null})");
  EXPECT_TRUE(settings.items.empty());
  EXPECT_FALSE(settings.folderPath);
}

TEST(SourcesMediaFileInputSettings, MalformedValuesFailTheRecord) {
  const char* cases[] = {
      R"({"items":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}]})",
      R"({"items":[{"filePath":"a.mov"}]})",
      R"({"items":[{"id":"not-a-uuid","filePath":"a.mov"}]})",
      R"({"items":[],"loopsPlaylist":"true"})",
      R"({"items":[],"loudnessTargetLUFS":"-16"})",
      R"({"items":[],"folderPath":5})",
  };
  for (const char* json : cases) decodingError<MediaFileInputSettings>(json);
}

TEST(SourcesMediaFileInputSettings, ItemOrderMattersForEquality) {
  MediaFileInputSettings a;
  a.items = {{firstID, "a.mov"}, {secondID, "b.mov"}};
  MediaFileInputSettings b = a;
  std::swap(b.items[0], b.items[1]);
  EXPECT_NE(a, b);
  EXPECT_NE((MediaPlaylistItem{firstID, "a.mov"}), (MediaPlaylistItem{secondID, "a.mov"}));
}

}  // namespace
}  // namespace sources_media_file_input_settings_test
}  // namespace vorlantic

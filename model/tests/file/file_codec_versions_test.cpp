// Show file codec: errors, the probe, the schema versions and their thresholds, and the legacy
// fixtures.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/coding/json_nesting.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/file/file_codec_fixtures.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace file_codec_versions_test {
namespace {

using namespace codec_fixtures;

// ---- Errors and the probe ----

TEST(ShowFileCodec, ErrorTexts) {
  EXPECT_EQ(ShowFileError::unsupportedSchemaVersion(117).description(),
            "This Show uses unsupported schema version 117.");
  EXPECT_EQ(ShowFileError::unsupportedSchemaVersion(-1).description(),
            "This Show uses unsupported schema version -1.");
  EXPECT_EQ(ShowFileError::unsupportedSchemaVersion(std::numeric_limits<std::int64_t>::min())
                .description(),
            "This Show uses unsupported schema version -9223372036854775808.");
  EXPECT_EQ(ShowFileError::invalidFile().description(), "This Show file is not valid JSON.");
  EXPECT_EQ(ShowFileError::invalidFile().kind(), ShowFileError::Kind::invalidFile);
}

TEST(ShowFileCodec, VersionsOutsideTheReadRangeAreRefused) {
  const Show show = showWith({});
  for (const std::int64_t version :
       {std::int64_t{117}, std::int64_t{-1}, std::int64_t{1000},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(version);
    const auto error = failure<ShowFileError>([&] { read(bytesOf(fileOf(show, version))); });
    EXPECT_EQ(error.kind(), ShowFileError::Kind::unsupportedSchemaVersion);
    EXPECT_EQ(error.version(), version);
    EXPECT_EQ(failure<ShowFileError>([&] {
                ShowFileCodec::decodeStored(bytesOf(fileOf(show, version)));
              }).version(),
              version);
  }
}

TEST(ShowFileCodec, TheProbeThrowsTheReadersOwnErrors) {
  using Kind = DecodingError::Kind;
  const std::string show = R"("show": {"id": "5E0E0000-0000-4000-8000-000000000001"})";
  const struct {
    std::string bytes;
    Kind kind;
  } cases[] = {
      {"{" + show + "}", Kind::keyNotFound},
      {R"({"schemaVersion": "116", )" + show + "}", Kind::typeMismatch},
      {R"({"schemaVersion": null, )" + show + "}", Kind::valueNotFound},
      {R"({"schemaVersion": true})", Kind::typeMismatch},
      // Never truncated to a version that could be read.
      {R"({"schemaVersion": 16.9})", Kind::dataCorrupted},
      {R"({"schemaVersion": 116.5})", Kind::dataCorrupted},
      {R"({"schemaVersion": 1e30})", Kind::dataCorrupted},
      {R"({"schemaVersion": -1e30})", Kind::dataCorrupted},
      {R"({"schemaVersion": 18446744073709551615})", Kind::dataCorrupted},
      {R"([116])", Kind::typeMismatch},
      {R"({"schemaVersion": 116)", Kind::dataCorrupted},
      {"", Kind::dataCorrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(failure<DecodingError>([&] { read(c.bytes); }).kind(), c.kind);
    EXPECT_EQ(failure<DecodingError>([&] { ShowFileCodec::probeSchemaVersion(c.bytes); }).kind(),
              c.kind);
  }
  const DecodingError missing = failure<DecodingError>([&] { read("{" + show + "}"); });
  EXPECT_EQ(missing.key(), "schemaVersion");
  EXPECT_TRUE(missing.codingPath().empty());
}

TEST(ShowFileCodec, AWholeNumberWrittenWithAFractionIsThatNumber) {
  Json file = fileOf(showWith({}), 116);
  file["schemaVersion"] = 116.0;
  EXPECT_EQ(ShowFileCodec::probeSchemaVersion(bytesOf(file)), 116);
  EXPECT_EQ(read(bytesOf(file)).show, showWith({}));
}

// ---- The version thresholds ----

TEST(ShowFileCodec, CurrentEnvelopesOfEveryVersionReadTheShow) {
  const Show show = showWith({inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}})});
  for (const std::int64_t version : {19, 31, 32, 77, 78, 115, 116}) {
    SCOPED_TRACE(version);
    const ShowOpenRepair::Result result = read(bytesOf(fileOf(show, version)));
    EXPECT_EQ(result.show, show);
    EXPECT_TRUE(result.changes.empty());
    std::int64_t stored = 0;
    EXPECT_EQ(ShowFileCodec::decodeStored(bytesOf(fileOf(show, version)), &stored), show);
    EXPECT_EQ(stored, version);
  }
}

TEST(ShowFileCodec, BusCIsStrippedForNegativeVersionsBeforeTheyAreRefused) {
  // The top level carrying bus C itself is only noticed by the strip.
  Json file = fileOf(showWith({}), -1);
  file["mix"] = "busC";
  EXPECT_EQ(failure<ShowFileError>([&] { read(bytesOf(file)); }).kind(),
            ShowFileError::Kind::invalidFile);
  file["schemaVersion"] = 117;
  EXPECT_EQ(failure<ShowFileError>([&] { read(bytesOf(file)); }).kind(),
            ShowFileError::Kind::unsupportedSchemaVersion);
  file["schemaVersion"] = 19;
  EXPECT_EQ(read(bytesOf(file)).show, showWith({}));
}

TEST(ShowFileCodec, OverlayPlacementIsLiftedUpToSchema31) {
  const Show lifted = read(bytesOf(fileWithPlacementInSettings(31))).show;
  ASSERT_TRUE(lifted.inputs[0].overlayPlacement);
  EXPECT_EQ(lifted.inputs[0].overlayPlacement->priority.value, 3);
  EXPECT_TRUE(lifted.inputs[0].overlayPlacement->isOnAir);
  EXPECT_EQ(ShowFileCodec::decodeStored(bytesOf(fileWithPlacementInSettings(31))), lifted);

  // From schema 32 on the keys in the settings mean nothing.
  EXPECT_FALSE(read(bytesOf(fileWithPlacementInSettings(32))).show.inputs[0].overlayPlacement);
}

TEST(ShowFileCodec, TheRecordingGetsItsSectionUpToSchema77) {
  const Show show = showWith({statisticsCard(1, {Section::disk, Section::meters})});
  const auto sections = [](const Show& s) {
    return s.inputs[0].source.as<StatisticsInputSettings>()->sections;
  };
  EXPECT_EQ(sections(read(bytesOf(fileOf(show, 77))).show),
            (std::vector{Section::recording, Section::disk, Section::meters}));
  EXPECT_EQ(sections(ShowFileCodec::decodeStored(bytesOf(fileOf(show, 77)))),
            (std::vector{Section::recording, Section::disk, Section::meters}));
  EXPECT_EQ(sections(read(bytesOf(fileOf(show, 78))).show),
            (std::vector{Section::disk, Section::meters}));
}

TEST(ShowFileCodec, TheLegacyGlobalDelayIsFoldedIntoTheMembers) {
  Show show = showWith({inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}}),
                        inputOf(2, "Other camera", UVCInputSettings{"usb-cam-2", {}, {}})});
  show.inputs[0].synchronizationDelay.milliseconds = 10;
  ShowSyncTool tool;
  tool.cameraInputIDs = {id(1)};
  show.syncTool = tool;
  Json file = fileOf(show, 116);
  file["show"]["syncTool"]["globalExtraDelayMilliseconds"] = 40;

  const Show read116 = read(bytesOf(file)).show;
  EXPECT_EQ(read116.inputs[0].synchronizationDelay.milliseconds, 50);
  EXPECT_EQ(read116.inputs[1].synchronizationDelay.milliseconds, 0);
  EXPECT_EQ(read116.syncTool->legacyGlobalExtraDelayMilliseconds, 0);
  EXPECT_EQ(ShowFileCodec::decodeStored(bytesOf(file)), read116);
}

TEST(ShowFileCodec, SchemasOfTheCurrentShowLayoutMeetTheirThresholds) {
  // A camera sent to bus C and bus C summed into Master (everything of the old bus C goes
  // up to schema 16; the returns are reset for schema 17), and an overlay whose placement
  // is in its settings.
  ShowInput camera = inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}});
  camera.audio.mixAssignments[AudioMix::busC] = true;
  LocalHTMLOverlaySettings overlay;
  overlay.packageDirectoryPath = "/Shows/Overlays/Score";
  Show show = showWith({camera, inputOf(2, "Score", overlay)});
  show.audio.auxBusReturnsToMaster->values[AudioMix::busC] = true;
  const auto fileAt = [&show](std::int64_t version) {
    Json file = fileOf(show, version);
    Json& settings = file["show"]["inputs"][1]["source"]["settings"];
    settings["priority"] = Json{{"value", 3}};
    settings["isOnAir"] = true;
    file["show"]["inputs"][1].erase("overlayPlacement");
    return file;
  };

  const struct {
    std::int64_t version;
    bool busCKept;
    bool returnsKept;
  } cases[] = {{15, false, false}, {16, false, false}, {17, true, false}, {18, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const Show opened = read(bytesOf(fileAt(c.version))).show;
    EXPECT_EQ(opened.inputs[0].audio.mixAssignments[AudioMix::busC], c.busCKept);
    EXPECT_EQ(opened.audio.auxBusReturnsToMaster->values[AudioMix::busC], c.returnsKept);
    ASSERT_TRUE(opened.inputs[1].overlayPlacement);
    EXPECT_EQ(opened.inputs[1].overlayPlacement->priority.value, 3);
    EXPECT_TRUE(opened.inputs[1].overlayPlacement->isOnAir);
    EXPECT_NO_THROW(opened.validate());
  }
}

TEST(ShowFileCodec, EveryLegacyFixtureOpensToAValidShow) {
  const fs::path folder = testsupport::testFixtures("model") / "legacy";
  for (int version = 0; version <= 8; ++version) {
    SCOPED_TRACE(version);
    std::ifstream file(folder / ("schema-" + std::to_string(version) + ".vorlantic"),
                       std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    std::int64_t stored = -1;
    const Show asStored = ShowFileCodec::decodeStored(bytes, &stored);
    EXPECT_EQ(stored, version);
    const ShowOpenRepair::Result opened = read(bytes, folder);
    EXPECT_EQ(opened.show.id, asStored.id);
    EXPECT_NO_THROW(opened.show.validate());
    // Saving writes the current layout, which reads back as the same show; an old audio
    // output is taken over elsewhere and never written.
    Show expected = opened.show;
    expected.legacyAudioOutput.reset();
    EXPECT_EQ(read(ShowFileCodec::encode(opened.show, folder), folder).show, expected);
  }
}

}  // namespace
}  // namespace file_codec_versions_test
}  // namespace vorlantic

#include "model/show/show_sync_tool.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlantic {
namespace sync_tool_settings_test {
namespace {

using Json = nlohmann::json;

const Uuid A = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid B = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
const Uuid C = *Uuid::parse("00000000-0000-4000-8000-00000000000C");
const Uuid D = *Uuid::parse("00000000-0000-4000-8000-00000000000D");

ShowSyncTool tool(std::optional<Uuid> reference, std::vector<Uuid> cameras,
                  std::vector<Uuid> sounds) {
  ShowSyncTool value;
  value.referenceSoundInputID = reference;
  value.cameraInputIDs = std::move(cameras);
  value.soundInputIDs = std::move(sounds);
  return value;
}

TEST(ShowSyncTool, EmptyObjectDecodesAndEncodesMinimally) {
  const ShowSyncTool empty = decodeJson<ShowSyncTool>(std::string_view("{}"));
  EXPECT_EQ(empty, ShowSyncTool{});
  EXPECT_EQ(parseJson(encodeJson(empty)), Json({{"cameraInputIDs", Json::array()},
                                                {"soundInputIDs", Json::array()},
                                                {"referenceLocked", false}}));
}

TEST(ShowSyncTool, Coding) {
  ShowSyncTool full = tool(C, {A, B}, {D});
  full.referenceLocked = true;
  full.camerasOnly = true;
  full.legacyGlobalExtraDelayMilliseconds = -40;
  const Json fullJson = {
      {"referenceSoundInputID", C.string()},
      {"cameraInputIDs", {A.string(), B.string()}},
      {"soundInputIDs", {D.string()}},
      {"referenceLocked", true},
      {"camerasOnly", true},
      {"globalExtraDelayMilliseconds", -40},
      {"unknown", "ignored"},
  };
  const ShowSyncTool decoded = decodeJson<ShowSyncTool>(fullJson);
  EXPECT_EQ(decoded, full);
  // The legacy delay is read but never written back.
  Json written = fullJson;
  written.erase("globalExtraDelayMilliseconds");
  written.erase("unknown");
  EXPECT_EQ(parseJson(encodeJson(decoded)), written);

  // Lower-case ids read too; nulls count as missing.
  Json lower = {{"referenceSoundInputID", "00000000-0000-4000-8000-00000000000c"},
                {"cameraInputIDs", nullptr},
                {"camerasOnly", nullptr},
                {"globalExtraDelayMilliseconds", nullptr}};
  EXPECT_EQ(decodeJson<ShowSyncTool>(lower), tool(C, {}, {}));

  ShowSyncTool camerasOnlyOff = tool(std::nullopt, {A}, {});
  EXPECT_FALSE(parseJson(encodeJson(camerasOnlyOff)).contains("camerasOnly"));
}

TEST(ShowSyncTool, DecodingFailsOnMalformedValues) {
  const Json cases[] = {
      {{"referenceSoundInputID", "not-a-uuid"}},
      {{"referenceSoundInputID", 3}},
      {{"cameraInputIDs", A.string()}},
      {{"cameraInputIDs", {A.string(), "x"}}},
      {{"soundInputIDs", {nullptr}}},
      {{"referenceLocked", "true"}},
      {{"camerasOnly", 1}},
      {{"globalExtraDelayMilliseconds", 1.5}},
      {{"globalExtraDelayMilliseconds", "5"}},
      Json::array(),
  };
  for (const Json& json : cases)
    EXPECT_THROW(decodeJson<ShowSyncTool>(json), DecodingError) << json.dump();
}

TEST(ShowSyncTool, MembersAndWellFormedness) {
  struct Case {
    const char* name;
    ShowSyncTool tool;
    std::set<Uuid> members;
    bool wellFormed;
  };
  const Case cases[] = {
      {"empty", {}, {}, true},
      {"distinct", tool(C, {A}, {B}), {A, B, C}, true},
      {"no reference", tool(std::nullopt, {A, B}, {C}), {A, B, C}, true},
      {"reference among sounds", tool(C, {A}, {C}), {A, C}, false},
      {"reference among cameras", tool(A, {A}, {}), {A}, false},
      {"camera and sound", tool(std::nullopt, {A}, {A}), {A}, false},
      {"camera twice", tool(std::nullopt, {A, A}, {}), {A}, false},
      {"sound twice", tool(std::nullopt, {}, {B, B}), {B}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tool.memberIDs(), c.members);
    EXPECT_EQ(c.tool.isWellFormed(), c.wellFormed);
    EXPECT_TRUE(c.tool.wellFormed().isWellFormed());
  }
}

TEST(ShowSyncTool, Forgetting) {
  struct Case {
    const char* name;
    ShowSyncTool tool;
    Uuid forgotten;
    ShowSyncTool result;
  };
  ShowSyncTool locked = tool(C, {A}, {B});
  locked.referenceLocked = true;
  locked.camerasOnly = true;
  locked.legacyGlobalExtraDelayMilliseconds = 120;
  ShowSyncTool lockedWithoutReference = locked;
  lockedWithoutReference.referenceSoundInputID.reset();
  const Case cases[] = {
      {"reference", locked, C, lockedWithoutReference},
      {"camera twice", tool(D, {A, B, A, C}, {}), A, tool(D, {B, C}, {})},
      {"in both lists", tool(std::nullopt, {A, B}, {C, A}), A, tool(std::nullopt, {B}, {C})},
      {"not a member", tool(C, {A}, {B}), D, tool(C, {A}, {B})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tool.forgetting(c.forgotten), c.result);
  }
}

TEST(ShowSyncTool, WellFormed) {
  struct Case {
    const char* name;
    ShowSyncTool tool;
    ShowSyncTool result;
  };
  ShowSyncTool switches = tool(C, {A, B, A}, {B, C});
  switches.referenceLocked = true;
  switches.legacyGlobalExtraDelayMilliseconds = 7;
  ShowSyncTool switchesResult = tool(C, {A, B}, {});
  switchesResult.referenceLocked = true;
  switchesResult.legacyGlobalExtraDelayMilliseconds = 7;
  const Case cases[] = {
      {"first wins, reference and cameras beat sounds", tool(C, {A, B, A}, {B, C}),
       tool(C, {A, B}, {})},
      {"reference beats cameras", tool(A, {B, A, C}, {D}), tool(A, {B, C}, {D})},
      {"order kept", tool(std::nullopt, {D, C, D, B}, {A, C, A}),
       tool(std::nullopt, {D, C, B}, {A})},
      {"already well formed", tool(C, {A}, {B}), tool(C, {A}, {B})},
      {"other fields kept", switches, switchesResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tool.wellFormed(), c.result);
  }
}

TEST(ShowSyncTool, EqualityIncludesLegacyDelay) {
  ShowSyncTool first = tool(C, {A}, {B});
  ShowSyncTool second = first;
  EXPECT_EQ(first, second);
  second.legacyGlobalExtraDelayMilliseconds = 1;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace sync_tool_settings_test
}  // namespace vorlantic

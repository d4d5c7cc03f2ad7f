#include <gtest/gtest.h>

#include <unordered_set>

#include "model/outputs/ndi_output_settings.h"
#include "model/outputs/sdi_output_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_ndi_sdi_output_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using Role = NDIOutputRole;

TEST(OutputsNDIOutputSettings, Roles) {
  EXPECT_EQ(NDIOutputSettings::default_().roles(), std::vector<Role>{Role::program()});

  NDIOutputSettings settings;
  settings.sendsProgram = false;
  settings.sendsMultiview = true;
  settings.audioMixes = {AudioMix::busB, AudioMix::master};
  EXPECT_EQ(settings.roles(), (std::vector<Role>{Role::multiview(), Role::audio(AudioMix::master),
                                                 Role::audio(AudioMix::busB)}));

  settings.sendsProgram = true;
  settings.audioMixes = {AudioMix::busH};
  EXPECT_EQ(settings.roles(),
            (std::vector<Role>{Role::program(), Role::multiview(), Role::audio(AudioMix::busH)}));

  settings = {false, {}, false};
  EXPECT_TRUE(settings.roles().empty());
}

TEST(OutputsNDIOutputSettings, RolesHashAndCompare) {
  const std::unordered_set<Role> roles = {Role::program(), Role::multiview(),
                                          Role::audio(AudioMix::master),
                                          Role::audio(AudioMix::busA), Role::audio(AudioMix::busA)};
  EXPECT_EQ(roles.size(), 4u);
  EXPECT_NE(Role::audio(AudioMix::busA), Role::audio(AudioMix::busB));
}

TEST(OutputsNDIOutputSettings, SourceNames) {
  const std::map<AudioMix, std::string> busNames = {{AudioMix::busA, "Commentary"},
                                                    {AudioMix::busC, ""}};
  struct Case {
    const char* show;
    Role role;
    const char* name;
  };
  const Case cases[] = {
      {"   ", Role::program(), "Vorlantic Program"},
      {"", Role::multiview(), "Vorlantic Multiview"},
      {" \n", Role::audio(AudioMix::master), "Vorlantic Master"},
      {"  Finals ", Role::audio(AudioMix::busA), "Finals Commentary"},
      {"Finals", Role::audio(AudioMix::busB), "Finals Bus B"},
      {"Finals", Role::audio(AudioMix::busC), "Finals "},
      {"Finals", Role::program(), "Finals Program"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NDIOutputSettings::sourceName(c.show, c.role, busNames), c.name) << c.name;
}

TEST(OutputsNDIOutputSettings, Coding) {
  EXPECT_EQ(decoded<NDIOutputSettings>(Json::object()), NDIOutputSettings::default_());
  EXPECT_EQ(encoded(NDIOutputSettings::default_()),
            Json::parse(R"({"sendsProgram":true,"audioMixes":[]})"));

  const auto repeated =
      decoded<NDIOutputSettings>(Json::parse(R"({"audioMixes":["busB","master","busB"]})"));
  EXPECT_EQ(repeated.audioMixes, (std::set<AudioMix>{AudioMix::master, AudioMix::busB}));
  EXPECT_EQ(encoded(repeated)["audioMixes"], Json::parse(R"(["master","busB"])"));

  NDIOutputSettings multiview;
  multiview.sendsMultiview = true;
  EXPECT_EQ(encoded(multiview)["sendsMultiview"], true);
  EXPECT_EQ(testsupport::roundTripped(multiview), multiview);

  for (const Json& bad :
       {Json::parse(R"({"audioMixes":["busI"]})"), Json::parse(R"({"audioMixes":"master"})"),
        Json::parse(R"({"sendsProgram":1})")})
    EXPECT_TRUE(decodingFailure<NDIOutputSettings>(bad)) << bad;
}

TEST(OutputsSDIOutputSettings, Connectors) {
  const auto connector =
      decoded<SDIOutputConnector>(Json::parse(R"({"persistentIdentifier":"dl-1"})"));
  EXPECT_EQ(connector, (SDIOutputConnector{"dl-1", "", true}));
  EXPECT_EQ(encoded(connector), Json::parse(
                                    R"({"persistentIdentifier":"dl-1","rememberedName":"",
                                        "carriesAudio":true})"));
  EXPECT_EQ(decodingFailure<SDIOutputConnector>(Json::parse(R"({"rememberedName":"x"})"))->kind(),
            DecodingError::Kind::keyNotFound);

  EXPECT_EQ(decoded<SDIOutputSettings>(Json::object()), SDIOutputSettings::default_());
  EXPECT_EQ(encoded(SDIOutputSettings::default_()), Json::parse(R"({"connectors":[]})"));

  SDIOutputSettings settings{{{"A", "One", true}, {"a", "Two", false}}};
  EXPECT_FALSE(settings.hasDuplicateConnectors());
  EXPECT_TRUE(settings.contains("A"));
  EXPECT_FALSE(settings.contains("A "));
  settings.connectors.push_back({"A", "Again", true});
  EXPECT_TRUE(settings.hasDuplicateConnectors());
  EXPECT_EQ(testsupport::roundTripped(settings), settings);

  const std::unordered_set<SDIOutputConnector> set(settings.connectors.begin(),
                                                   settings.connectors.end());
  EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace outputs_ndi_sdi_output_settings_test
}  // namespace vorlantic

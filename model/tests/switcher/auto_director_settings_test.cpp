#include "model/switcher/show_auto_director_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/input/show_input.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace auto_director_settings_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

using testsupport::decoded;
using testsupport::decodingFailure;
using Transition = ShowAutoDirectorTransition;

TEST(ShowAutoDirectorTransition, CodedFormsRoundTrip) {
  const std::pair<Transition, const char*> cases[] = {
      {Transition::Cut{}, R"({"cut":{}})"},
      {Transition::Fade{}, R"({"fade":{}})"},
      {Transition::Fade{750}, R"({"fade":{"milliseconds":750}})"},
      {Transition::Dip{}, R"({"dip":{}})"},
      {Transition::Dip{-5}, R"({"dip":{"milliseconds":-5}})"},
  };
  for (const auto& [transition, json] : cases) {
    EXPECT_EQ(testsupport::encoded(transition), Json::parse(json)) << json;
    EXPECT_EQ(decoded<Transition>(Json::parse(json)), transition) << json;
  }
  EXPECT_NE(Transition(Transition::Fade{}), Transition(Transition::Fade{0}));
  EXPECT_NE(Transition(Transition::Fade{500}), Transition(Transition::Dip{500}));
}

TEST(ShowAutoDirectorTransition, DecodingReadsOnlyTheCaseKeys) {
  const std::pair<const char*, Transition> decodes[] = {
      {R"({"dip":{"milliseconds":300},"speed":2})", Transition::Dip{300}},
      {R"({"fade":{"milliseconds":null}})", Transition::Fade{}},
      {R"({"cut":{"milliseconds":10}})", Transition::Cut{}},
  };
  for (const auto& [json, transition] : decodes)
    EXPECT_EQ(decoded<Transition>(Json::parse(json)), transition) << json;

  for (const char* json : {R"({"fade":{},"cut":{}})", R"({})", R"({"wipe":{}})"}) {
    const auto error = decodingFailure<Transition>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(error->kind(), Kind::typeMismatch) << json;
    EXPECT_EQ(error->debugDescription(), "Invalid number of keys found, expected one.") << json;
  }
  for (const char* json :
       {R"({"fade":500})", R"({"cut":null})", R"("cut")", R"({"fade":{"milliseconds":"long"}})"})
    EXPECT_TRUE(decodingFailure<Transition>(Json::parse(json))) << json;
}

TEST(ShowAutoDirectorTransition, Command) {
  EXPECT_EQ(Transition(Transition::Cut{}).command(), SwitcherCommand(SwitcherCommand::Cut{}));
  EXPECT_EQ(Transition(Transition::Fade{750}).command(),
            SwitcherCommand(
                SwitcherCommand::Fade{SwitcherFadeDuration{750}, SwitcherTransitionButton::fade}));
  EXPECT_EQ(Transition(Transition::Fade{}).command(),
            SwitcherCommand(SwitcherCommand::Fade{std::nullopt, SwitcherTransitionButton::fade}));
  EXPECT_EQ(Transition(Transition::Dip{}).command(),
            SwitcherCommand(SwitcherCommand::Dip{std::nullopt}));
  EXPECT_EQ(Transition(Transition::Dip{1200}).command(),
            SwitcherCommand(SwitcherCommand::Dip{SwitcherFadeDuration{1200}}));
}

TEST(ShowAutoDirectorSettings, Coding) {
  const ShowAutoDirectorStep step{Uuid::random(), Uuid::random(), 4000, Transition::Fade{}};
  const ShowAutoDirectorSettings settings{{step, {Uuid::random(), step.inputID, -1, {}}}};
  const Json written = testsupport::encoded(settings);
  ASSERT_EQ(written["steps"].size(), 2u);
  EXPECT_EQ(written["steps"][0], (Json{{"id", step.id.string()},
                                       {"inputID", step.inputID.string()},
                                       {"dwellMilliseconds", 4000},
                                       {"transition", {{"fade", Json::object()}}}}));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  EXPECT_EQ(testsupport::encoded(ShowAutoDirectorSettings::default_()),
            Json::parse(R"({"steps":[]})"));
  EXPECT_TRUE(ShowAutoDirectorSettings::default_().steps.empty());

  const auto missing = decodingFailure<ShowAutoDirectorSettings>(Json::object());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind(), Kind::keyNotFound);
  EXPECT_EQ(missing->key(), "steps");

  for (const char* key : {"id", "inputID", "dwellMilliseconds", "transition"}) {
    Json stepJson = written["steps"][0];
    stepJson.erase(key);
    const auto error =
        decodingFailure<ShowAutoDirectorSettings>(Json{{"steps", Json::array({stepJson})}});
    ASSERT_TRUE(error) << key;
    EXPECT_EQ(error->kind(), Kind::keyNotFound) << key;
    EXPECT_EQ(error->key(), key);
  }
  Json twoCases = written;
  twoCases["steps"][1]["transition"] = Json::parse(R"({"fade":{},"cut":{}})");
  const auto error = decodingFailure<ShowAutoDirectorSettings>(twoCases);
  ASSERT_TRUE(error);
  EXPECT_EQ(codingPathText(error->codingPath()), "steps.[1].transition");
}

ShowInput inputOf(InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Input";
  input.source = std::move(source);
  return input;
}

ShowAutoDirectorStep stepFor(const Uuid& inputID) {
  return {Uuid::random(), inputID, 3000, Transition::Cut{}};
}

TEST(ShowAutoDirectorSettings, ResolvingKeepsStepsOfPictureInputsInOrder) {
  const ShowInput camera = inputOf(UVCInputSettings{"usb-1", std::nullopt, std::nullopt});
  ShowInput overlaid = inputOf(MediaFileInputSettings{});
  overlaid.overlayPlacement = InputOverlayPlacement{{1}, false, std::nullopt};
  const Uuid gone = Uuid::random();
  const std::vector<ShowInput> inputs = {camera, overlaid};

  const ShowAutoDirectorSettings rotation{
      {stepFor(camera.id), stepFor(overlaid.id), stepFor(gone), stepFor(camera.id)}};
  const ShowAutoDirectorSettings resolved = rotation.resolving(inputs);
  ASSERT_EQ(resolved.steps.size(), 2u);
  EXPECT_EQ(resolved.steps[0], rotation.steps[0]);
  EXPECT_EQ(resolved.steps[1], rotation.steps[3]);
  EXPECT_EQ(rotation.steps.size(), 4u);
  EXPECT_TRUE(rotation.resolving({}).steps.empty());
}

TEST(ShowAutoDirectorSettings, ResolvingDropsInputsWithoutPicture) {
  ShowInput ndi =
      inputOf(NDIInputSettings{"A", std::nullopt, NDIStreamQuality::audioOnly, std::nullopt});
  const ShowInput device = inputOf(AudioDeviceInputSettings{"dev", std::nullopt});
  const ShowInput media = inputOf(MediaFileInputSettings{});
  const ShowAutoDirectorSettings rotation{{stepFor(ndi.id), stepFor(device.id), stepFor(media.id)}};

  const auto audioOnly = rotation.resolving({ndi, device, media});
  ASSERT_EQ(audioOnly.steps.size(), 1u);
  EXPECT_EQ(audioOnly.steps[0].inputID, media.id);

  ndi.source = NDIInputSettings{"A", std::nullopt, NDIStreamQuality::full, std::nullopt};
  const auto full = rotation.resolving({ndi, device, media});
  ASSERT_EQ(full.steps.size(), 2u);
  EXPECT_EQ(full.steps[0].inputID, ndi.id);
  EXPECT_EQ(full.steps[1].inputID, media.id);
}

}  // namespace
}  // namespace auto_director_settings_test
}  // namespace vorlantic

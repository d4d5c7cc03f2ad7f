#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "model/input/show_input.h"
#include "model/multiview/multiview_layout_preset.h"
#include "model/multiview/show_multiview.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace multiview_show_multiview_test {
namespace {

using Json = nlohmann::json;
using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;

Uuid numbered(int n) {
  std::string text = "00000000-0000-4000-8000-0000000000";
  text.push_back(static_cast<char>('0' + n / 10));
  text.push_back(static_cast<char>('0' + n % 10));
  return *Uuid::parse(text);
}

ShowInput input(int n, InputSourceSettings source = UVCInputSettings{}) {
  ShowInput value;
  value.id = numbered(n);
  value.name = "Input " + std::to_string(n);
  value.source = std::move(source);
  return value;
}

std::vector<std::optional<MultiviewSource>> sourcesOf(const ShowMultiview& multiview) {
  std::vector<std::optional<MultiviewSource>> sources;
  for (const MultiviewWindow& window : multiview.windows) sources.push_back(window.source);
  return sources;
}

std::vector<MultiviewFrame> framesOf(const ShowMultiview& multiview) {
  std::vector<MultiviewFrame> frames;
  for (const MultiviewWindow& window : multiview.windows) frames.push_back(window.frame);
  return frames;
}

TEST(MultiviewLayoutPreset, Grid) {
  EXPECT_TRUE(MultiviewLayoutPreset::grid(0).empty());
  EXPECT_TRUE(MultiviewLayoutPreset::grid(-3).empty());
  EXPECT_EQ(MultiviewLayoutPreset::grid(1), (std::vector<MultiviewFrame>{{0, 0, 1}}));
  const auto three = MultiviewLayoutPreset::grid(3);
  ASSERT_EQ(three.size(), 9u);
  const double third = 1.0 / 3;
  EXPECT_EQ(three[5], (MultiviewFrame{third * 2, third * 1, third}));
  EXPECT_EQ(three[7], (MultiviewFrame{third * 1, third * 2, third}));
  for (const MultiviewFrame& frame : MultiviewLayoutPreset::grid(12))
    EXPECT_TRUE(frame.isOnCanvas());
}

TEST(MultiviewLayoutPreset, BuiltInPresets) {
  const auto& presets = MultiviewLayoutPreset::builtIn();
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(&presets, &MultiviewLayoutPreset::builtIn());
  const char* names[] = {"2 \u00D7 2", "3 \u00D7 3", "4 \u00D7 4",
                         "Preview and Program, 8 sources"};
  const std::size_t counts[] = {4, 9, 16, 10};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(presets[i].id.string(),
              "5E1F0B2A-0D6C-4E3B-9C1A-00000000000" + std::to_string(i + 1));
    EXPECT_EQ(presets[i].name, names[i]);
    EXPECT_EQ(presets[i].frames.size(), counts[i]);
    for (std::size_t a = 0; a < presets[i].frames.size(); ++a) {
      EXPECT_TRUE(presets[i].frames[a].isOnCanvas());
      for (std::size_t b = 0; b < a; ++b)
        EXPECT_FALSE(presets[i].frames[a].overlaps(presets[i].frames[b])) << i << a << b;
    }
  }
  EXPECT_EQ(presets[0].frames, MultiviewLayoutPreset::grid(2));
  const auto& eight = presets[3].frames;
  EXPECT_EQ(eight[0], (MultiviewFrame{0, 0, 0.5}));
  EXPECT_EQ(eight[1], (MultiviewFrame{0.5, 0, 0.5}));
  EXPECT_EQ(eight[6], (MultiviewFrame{0, 0.75, 0.25}));
  EXPECT_EQ(eight[9], (MultiviewFrame{0.75, 0.75, 0.25}));
}

TEST(MultiviewLayoutPreset, Coding) {
  const MultiviewLayoutPreset preset{numbered(1), "Mine", {{0, 0, 0.5}}};
  const Json json = {{"id", numbered(1).string()},
                     {"name", "Mine"},
                     {"frames", {{{"x", 0.0}, {"y", 0.0}, {"width", 0.5}}}}};
  EXPECT_EQ(encoded(preset), json);
  EXPECT_EQ(decoded<MultiviewLayoutPreset>(json), preset);
  for (const char* key : {"id", "name", "frames"}) {
    Json missing = json;
    missing.erase(key);
    EXPECT_TRUE(decodingFailure<MultiviewLayoutPreset>(missing)) << key;
  }
}

TEST(ShowMultiview, StandardLayoutWithoutInputs) {
  const ShowMultiview standard = ShowMultiview::standard({});
  ASSERT_EQ(standard.windows.size(), 10u);
  EXPECT_EQ(standard.clickAction, MultiviewClickAction::none);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(standard.windows[i].id.string(),
              "5E1F0B2A-0D6C-4E3B-9C1A-10000000000" + std::to_string(i));
  EXPECT_EQ(standard.windows[0].source, MultiviewSource::preview());
  EXPECT_EQ(standard.windows[1].source, MultiviewSource::program());
  for (std::size_t i = 2; i < 10; ++i) EXPECT_FALSE(standard.windows[i].source);
  EXPECT_EQ(framesOf(standard), MultiviewLayoutPreset::builtIn()[3].frames);
  EXPECT_EQ(ShowMultiview::standard({}), standard);
}

TEST(ShowMultiview, StandardLayoutSkipsSoundOnlyAndOverlayInputs) {
  std::vector<ShowInput> inputs;
  inputs.push_back(input(1, AudioDeviceInputSettings{}));
  for (int n = 2; n <= 7; ++n) inputs.push_back(input(n));
  inputs.push_back(input(8, LocalHTMLOverlaySettings{}));
  for (int n = 9; n <= 14; ++n) inputs.push_back(input(n, ReplayInputSettings{}));
  const ShowMultiview standard = ShowMultiview::standard(inputs);
  std::vector<std::optional<MultiviewSource>> expected = {MultiviewSource::preview(),
                                                          MultiviewSource::program()};
  for (int n : {2, 3, 4, 5, 6, 7, 9, 10}) expected.push_back(MultiviewSource::input(numbered(n)));
  EXPECT_EQ(sourcesOf(standard), expected);
  EXPECT_EQ(standard.shownInputIDs().size(), 8u);
}

TEST(ShowMultiview, ApplyingCarriesSourcesOverInReadingOrder) {
  const std::vector<ShowInput> inputs = {input(1), input(2), input(3)};
  const ShowMultiview standard = ShowMultiview::standard(inputs);

  const ShowMultiview twoByTwo = standard.applying(MultiviewLayoutPreset::builtIn()[0].frames);
  EXPECT_EQ(sourcesOf(twoByTwo),
            (std::vector<std::optional<MultiviewSource>>{
                MultiviewSource::preview(), MultiviewSource::program(),
                MultiviewSource::input(numbered(1)), MultiviewSource::input(numbered(2))}));
  for (const MultiviewWindow& window : twoByTwo.windows)
    for (const MultiviewWindow& old : standard.windows) EXPECT_NE(window.id, old.id);

  // Stored out of reading order, the windows still hand over by reading order.
  ShowMultiview two;
  two.clickAction = MultiviewClickAction::dip;
  two.windows = {{numbered(90), {0.5, 0.5000005, 0.5}, MultiviewSource::input(numbered(2))},
                 {numbered(91), {0, 0.5, 0.5}, MultiviewSource::input(numbered(1))}};
  std::vector<MultiviewFrame> reversed = MultiviewLayoutPreset::grid(4);
  std::reverse(reversed.begin(), reversed.end());
  const ShowMultiview sixteen = two.applying(reversed);
  ASSERT_EQ(sixteen.windows.size(), 16u);
  EXPECT_EQ(framesOf(sixteen), MultiviewLayoutPreset::grid(4));
  EXPECT_EQ(sixteen.windows[0].source, MultiviewSource::input(numbered(1)));
  EXPECT_EQ(sixteen.windows[1].source, MultiviewSource::input(numbered(2)));
  for (std::size_t i = 2; i < 16; ++i) EXPECT_FALSE(sixteen.windows[i].source);
  EXPECT_EQ(sixteen.clickAction, MultiviewClickAction::dip);

  // An empty window hands over its emptiness.
  ShowMultiview gap;
  gap.windows = {{numbered(1), {0, 0, 0.5}, std::nullopt},
                 {numbered(2), {0.5, 0, 0.5}, MultiviewSource::program()}};
  EXPECT_EQ(
      sourcesOf(gap.applying({{0.5, 0, 0.5}, {0, 0, 0.5}})),
      (std::vector<std::optional<MultiviewSource>>{std::nullopt, MultiviewSource::program()}));
  EXPECT_TRUE(gap.applying({}).windows.empty());
}

TEST(ShowMultiview, ForgetEmptiesEveryWindowOfTheInput) {
  ShowMultiview multiview;
  multiview.clickAction = MultiviewClickAction::cut;
  multiview.windows = {{numbered(50), {0, 0, 0.5}, MultiviewSource::input(numbered(1))},
                       {numbered(51), {0.5, 0, 0.5}, MultiviewSource::input(numbered(2))},
                       {numbered(52), {0, 0.5, 0.5}, MultiviewSource::input(numbered(1))},
                       {numbered(53), {0.5, 0.5, 0.5}, MultiviewSource::program()}};
  EXPECT_EQ(multiview.shownInputIDs(), (std::set<Uuid>{numbered(1), numbered(2)}));
  ShowMultiview forgotten = multiview;
  forgotten.forget(numbered(1));
  ASSERT_EQ(forgotten.windows.size(), 4u);
  EXPECT_FALSE(forgotten.windows[0].source);
  EXPECT_EQ(forgotten.windows[1], multiview.windows[1]);
  EXPECT_FALSE(forgotten.windows[2].source);
  EXPECT_EQ(forgotten.windows[3], multiview.windows[3]);
  EXPECT_EQ(forgotten.windows[2].id, numbered(52));
  EXPECT_EQ(forgotten.windows[2].frame, multiview.windows[2].frame);
  EXPECT_EQ(forgotten.clickAction, MultiviewClickAction::cut);
  EXPECT_EQ(forgotten.shownInputIDs(), (std::set<Uuid>{numbered(2)}));
  EXPECT_TRUE(ShowMultiview::empty().shownInputIDs().empty());
}

TEST(ShowMultiview, Coding) {
  EXPECT_EQ(decoded<ShowMultiview>(Json::object()), ShowMultiview::empty());
  EXPECT_EQ(decoded<ShowMultiview>(Json({{"windows", nullptr}, {"clickAction", nullptr}})),
            ShowMultiview::empty());
  EXPECT_EQ(encoded(ShowMultiview::empty()), Json({{"windows", Json::array()}}));

  ShowMultiview multiview;
  multiview.clickAction = MultiviewClickAction::fade2;
  multiview.windows = {{numbered(1), {0, 0, 0.5}, MultiviewSource::input(numbered(9))},
                       {numbered(2), {0.5, 0, 0.5}, MultiviewSource::preview()},
                       {numbered(3), {0, 0.5, 0.5}, MultiviewSource::program()},
                       {numbered(4), {0.5, 0.5, 0.5}, std::nullopt}};
  const Json frame = {{"x", 0.0}, {"y", 0.0}, {"width", 0.5}};
  const Json json = encoded(multiview);
  EXPECT_EQ(json["clickAction"], "fade2");
  EXPECT_EQ(json["windows"][0], Json({{"id", numbered(1).string()},
                                      {"frame", frame},
                                      {"source", {{"input", {{"_0", numbered(9).string()}}}}}}));
  EXPECT_EQ(json["windows"][1]["source"], Json({{"preview", Json::object()}}));
  EXPECT_EQ(json["windows"][2]["source"], Json({{"program", Json::object()}}));
  EXPECT_FALSE(json["windows"][3].contains("source"));
  EXPECT_EQ(decoded<ShowMultiview>(json), multiview);

  for (MultiviewClickAction action : allMultiviewClickActions) {
    multiview.clickAction = action;
    EXPECT_EQ(testsupport::roundTripped(multiview), multiview);
  }
}

TEST(ShowMultiview, UnreadableClickActionIsNoneAndLeftOut) {
  for (const Json& value : {Json("Cut"), Json("fade 2"), Json(3), Json::object()}) {
    const ShowMultiview multiview =
        decoded<ShowMultiview>(Json({{"windows", Json::array()}, {"clickAction", value}}));
    EXPECT_EQ(multiview.clickAction, MultiviewClickAction::none) << value;
    EXPECT_FALSE(encoded(multiview).contains("clickAction"));
  }
  // Outside a multiview the click action is strict.
  EXPECT_TRUE(decodingFailure<MultiviewClickAction>(Json("Cut")));
}

TEST(ShowMultiview, MalformedWindowsFailTheDecoding) {
  const Json frame = {{"x", 0.0}, {"y", 0.0}, {"width", 0.5}};
  const Json id = numbered(1).string();
  const Json windows[] = {
      Json({{"frame", frame}}),
      Json({{"id", id}}),
      Json({{"id", id}, {"frame", {{"x", 0}, {"y", 0}}}}),
      Json({{"id", id}, {"frame", frame}, {"source", "program"}}),
      Json({{"id", id}, {"frame", frame}, {"source", {{"input", Json::object()}}}}),
      Json({{"id", id}, {"frame", frame}, {"source", {{"input", {{"_0", "x"}}}}}}),
      Json({{"id", id}, {"frame", frame}, {"source", {{"program", true}}}}),
  };
  for (const Json& window : windows)
    EXPECT_TRUE(decodingFailure<ShowMultiview>(Json({{"windows", {window}}}))) << window;
  EXPECT_TRUE(decodingFailure<ShowMultiview>(Json({{"windows", frame}})));
}

TEST(MultiviewSource, CaseKeys) {
  const auto failure = [](const Json& json) {
    const auto error = decodingFailure<MultiviewSource>(json);
    return error && error->kind() == DecodingError::Kind::typeMismatch &&
           error->debugDescription() == "Invalid number of keys found, expected one.";
  };
  EXPECT_TRUE(failure(Json({{"program", Json::object()}, {"preview", Json::object()}})));
  EXPECT_TRUE(failure(Json::object()));
  EXPECT_TRUE(failure(Json({{"camera", Json::object()}})));
  EXPECT_EQ(decoded<MultiviewSource>(Json({{"program", {{"_0", 1}}}, {"camera", 2}})),
            MultiviewSource::program());
  EXPECT_EQ(decoded<MultiviewSource>(Json({{"input", {{"_0", numbered(3).string()}}}})),
            MultiviewSource::input(numbered(3)));
  EXPECT_EQ(std::hash<MultiviewSource>{}(MultiviewSource::input(numbered(3))),
            std::hash<MultiviewSource>{}(MultiviewSource::input(numbered(3))));
}

TEST(MultiviewClickAction, ActionsOfAClick) {
  const Uuid x = numbered(7);
  using Verb = AutomationActionVerb;
  struct Case {
    MultiviewClickAction click;
    bool goesToProgram;
    std::vector<std::pair<Verb, bool>> actions;  // verb, aimed at the input
  };
  const Case cases[] = {
      {MultiviewClickAction::none, false, {}},
      {MultiviewClickAction::preview, false, {{Verb::setPreview, true}}},
      {MultiviewClickAction::cut, true, {{Verb::cut, true}}},
      {MultiviewClickAction::fade, true, {{Verb::fade, true}}},
      {MultiviewClickAction::fade2, true, {{Verb::setPreview, true}, {Verb::fade2Preview, false}}},
      {MultiviewClickAction::dip, true, {{Verb::setPreview, true}, {Verb::dipPreview, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(goesToProgram(c.click), c.goesToProgram);
    const auto made = actions(c.click, x);
    ASSERT_EQ(made.size(), c.actions.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i].kind.verb(), c.actions[i].first);
      EXPECT_EQ(made[i].targetInputID, c.actions[i].second ? std::optional<Uuid>(x) : std::nullopt);
      EXPECT_FALSE(made[i].awaitsVerb);
      EXPECT_FALSE(made[i].awaitsSource);
      EXPECT_FALSE(made[i].id.isNil());
    }
    if (made.size() == 2) {
      EXPECT_NE(made[0].id, made[1].id);
    }
  }
  const auto fade = actions(MultiviewClickAction::fade, x);
  EXPECT_EQ(fade[0].kind, AutomationActionKind(AutomationActionKind::Fade{}));
  EXPECT_NE(actions(MultiviewClickAction::cut, x)[0].id,
            actions(MultiviewClickAction::cut, x)[0].id);
}

}  // namespace
}  // namespace multiview_show_multiview_test
}  // namespace vorlantic

#include "model/input/show_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sources/network_listening.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace show_input_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

using testsupport::decoded;
using testsupport::decodingFailure;

const char* const kID = "6F1C0C0E-2B7A-4C39-9D43-1A2B3C4D5E6F";

Json minimalInput() {
  return Json::parse(R"({
    "id": "6F1C0C0E-2B7A-4C39-9D43-1A2B3C4D5E6F",
    "name": "Camera 1",
    "source": {"kind": "uvc", "settings": {"deviceUniqueID": "usb-1"}},
    "synchronizationDelay": {"milliseconds": 40}
  })");
}

ShowInput inputWith(InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Input";
  input.source = std::move(source);
  return input;
}

TEST(ShowInputCoding, MinimalInputGetsDefaultsAndWritesSixKeys) {
  const auto input = decoded<ShowInput>(minimalInput());
  EXPECT_EQ(input.id, *Uuid::parse(kID));
  EXPECT_EQ(input.name, "Camera 1");
  ASSERT_NE(input.source.as<UVCInputSettings>(), nullptr);
  EXPECT_EQ(input.source.as<UVCInputSettings>()->deviceUniqueID, "usb-1");
  EXPECT_EQ(input.synchronizationDelay.milliseconds, 40);
  EXPECT_EQ(input.audio, InputAudioSettings::default_());
  EXPECT_TRUE(input.automations.empty());
  EXPECT_FALSE(input.videoConversionOverride || input.transform || input.transformAnimation ||
               input.colorAdjustment || input.chromaKey || input.videoEffects ||
               input.isCardCollapsed || input.overlayPlacement || input.isStoppedByOperator ||
               input.isArmedForInputRecording || input.labelColor);

  const Json written = testsupport::encoded(input);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"audio", "automations", "id", "name", "source",
                                            "synchronizationDelay"}));
  EXPECT_EQ(written["automations"], Json::array());
  EXPECT_EQ(written["audio"], testsupport::encoded(InputAudioSettings::default_()));
  EXPECT_EQ(testsupport::roundTripped(input), input);
}

TEST(ShowInputCoding, NullCountsAsMissing) {
  Json json = minimalInput();
  for (const char* key :
       {"videoConversionOverride", "audio", "transform", "transformAnimation", "colorAdjustment",
        "chromaKey", "videoEffects", "isCardCollapsed", "overlayPlacement", "automations",
        "isStoppedByOperator", "isArmedForInputRecording", "labelColor"})
    json[key] = nullptr;
  EXPECT_EQ(decoded<ShowInput>(json), decoded<ShowInput>(minimalInput()));
}

TEST(ShowInputCoding, RequiredKeysAndMalformedValuesFail) {
  for (const char* key : {"id", "name", "source", "synchronizationDelay"}) {
    Json missing = minimalInput();
    missing.erase(key);
    const auto error = decodingFailure<ShowInput>(missing);
    ASSERT_TRUE(error) << key;
    EXPECT_EQ(error->kind(), Kind::keyNotFound) << key;
    EXPECT_EQ(error->key(), key);

    Json null = minimalInput();
    null[key] = nullptr;
    const auto nullError = decodingFailure<ShowInput>(null);
    ASSERT_TRUE(nullError) << key;
    EXPECT_EQ(nullError->kind(), Kind::valueNotFound) << key;
  }

  const std::pair<const char*, Json> malformed[] = {
      {"id", "not a uuid"},
      {"name", 5},
      {"audio", "loud"},
      {"transform", Json::array()},
      {"isCardCollapsed", "yes"},
      {"isStoppedByOperator", 1},
      {"isArmedForInputRecording", "true"},
      {"automations", Json::object()},
      {"overlayPlacement", Json::object()},
      {"videoConversionOverride", 3},
  };
  for (const auto& [key, value] : malformed) {
    Json json = minimalInput();
    json[key] = value;
    const auto error = decodingFailure<ShowInput>(json);
    ASSERT_TRUE(error) << key;
    ASSERT_FALSE(error->codingPath().empty()) << key;
    EXPECT_EQ(std::get<std::string>(error->codingPath().front()), key);
  }
}

TEST(ShowInputCoding, UnreadableLabelColorIsDropped) {
  const std::pair<Json, std::optional<ControlColor>> cases[] = {
      {"teal", ControlColor::teal},   {"Teal", std::nullopt},
      {"turquoise", std::nullopt},    {7, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const auto& [value, color] : cases) {
    Json json = minimalInput();
    json["labelColor"] = value;
    json["isCardCollapsed"] = true;
    const auto input = decoded<ShowInput>(json);
    EXPECT_EQ(input.labelColor, color) << value;
    EXPECT_EQ(input.name, "Camera 1");
    EXPECT_EQ(input.isCardCollapsed, true);
    EXPECT_EQ(testsupport::encoded(input).contains("labelColor"), color.has_value()) << value;
  }
}

TEST(ShowInputCoding, FalseFlagsStayDistinctFromAbsent) {
  for (const char* key : {"isCardCollapsed", "isStoppedByOperator", "isArmedForInputRecording"}) {
    Json json = minimalInput();
    json[key] = false;
    const auto withFalse = decoded<ShowInput>(json);
    const auto absent = decoded<ShowInput>(minimalInput());
    EXPECT_NE(withFalse, absent) << key;
    EXPECT_EQ(testsupport::encoded(withFalse)[key], false) << key;
    EXPECT_FALSE(testsupport::encoded(absent).contains(key)) << key;
  }
}

TEST(ShowInputCoding, EveryFieldRoundTrips) {
  ShowInput input = inputWith(NDIInputSettings{"STUDIO (Cam)", "10.0.0.2", NDIStreamQuality::proxy,
                                               NDISourceTiming::network});
  input.synchronizationDelay = {120};
  input.videoConversionOverride = InputVideoConversionDefaults{
      VideoPresentationMode::fill, FrameRateConversionMode::lowLatencyDropRepeat,
      DeinterlaceMode::bob, FieldOrderSelection::topFieldFirst};
  input.audio.gain = {-6.5};
  input.audio.isMuted = true;
  input.audio.pairing = InputAudioPairing{false, {Uuid::random(), Uuid::random()}};
  input.audio.balance = -0.25;
  InputTransform placed;
  placed.centerX = 0.25;
  placed.width = 0.5;
  placed.crop.left = 0.1;
  placed.rotationDegrees = 12;
  placed.shape = InputFrameShape{0.2, 0.01, "#FF0000"};
  input.transform = placed;
  input.transformAnimation =
      InputTransformAnimation{true, 2500, placed, InputTransform::default_()};
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  adjustment.saturation = 1.3;
  input.colorAdjustment = adjustment;
  input.chromaKey = InputChromaKey{true, {0.1, 0.9, 0.2}, 0.3, 0.1, 0.5};
  InputVideoEffects effects = InputVideoEffects::default_();
  effects.noiseReduction.isOn = true;
  input.videoEffects = effects;
  input.isCardCollapsed = true;
  input.overlayPlacement = InputOverlayPlacement{{2}, true, std::nullopt};
  AutomationAction action;
  action.id = Uuid::random();
  action.targetInputID = Uuid::random();
  action.kind = AutomationActionKind::Fade{750};
  input.automations = {SourceAutomation{
      Uuid::random(), "Lower third", true, AutomationTrigger::leftProgram, 250, {action}}};
  input.isStoppedByOperator = true;
  input.isArmedForInputRecording = false;
  input.labelColor = ControlColor::amber;

  const Json written = testsupport::encoded(input);
  EXPECT_EQ(written.size(), 17u);
  EXPECT_EQ(written["labelColor"], "amber");
  EXPECT_EQ(written["id"], input.id.string());
  EXPECT_EQ(testsupport::roundTripped(input), input);

  // Each field takes part in equality.
  ShowInput other = input;
  other.isArmedForInputRecording = std::nullopt;
  EXPECT_NE(other, input);
  other = input;
  other.automations.front().actions.clear();
  EXPECT_NE(other, input);
}

// ---- Capabilities ----

struct CapabilityCase {
  const char* label;
  InputSourceSettings source;
  InputAudioPairing pairing;
  bool producesAudio;
  bool expectsPicture;
  bool supportsNoiseReduction;
};

TEST(ShowInputCapabilities, ByKindAndPairing) {
  const InputAudioPairing own = InputAudioPairing::own();
  const InputAudioPairing none = InputAudioPairing::none();
  const InputAudioPairing others{false, {Uuid::random()}};
  WindowCaptureSettings withSound{"org.app", "App", "", true, true};
  WindowCaptureSettings silent{"org.app", "App", "", false, true};
  const NDIInputSettings ndiFull{"A", std::nullopt, NDIStreamQuality::full, std::nullopt};
  const NDIInputSettings ndiDefault{"A", std::nullopt, std::nullopt, std::nullopt};
  const NDIInputSettings ndiAudio{"A", std::nullopt, NDIStreamQuality::audioOnly, std::nullopt};

  const CapabilityCase cases[] = {
      {"blackmagic own", BlackmagicInputSettings{}, own, true, true, true},
      {"blackmagic none", BlackmagicInputSettings{}, none, false, true, true},
      {"blackmagic others", BlackmagicInputSettings{}, others, true, true, true},
      {"composite own", CompositeInputSettings{}, own, false, true, false},
      {"coreAudio none", AudioDeviceInputSettings{}, none, true, false, false},
      {"image own", ImageInputSettings{}, own, false, true, false},
      {"media own", MediaFileInputSettings{}, own, true, true, true},
      {"media none", MediaFileInputSettings{}, none, false, true, true},
      {"ndi full own", ndiFull, own, true, true, true},
      {"ndi full none", ndiFull, none, false, true, true},
      {"ndi default none", ndiDefault, none, false, true, true},
      {"ndi audio-only none", ndiAudio, none, true, false, true},
      {"network own", NetworkInputSettings{}, own, true, true, true},
      {"network none", NetworkInputSettings{}, none, false, true, true},
      {"overlay own", LocalHTMLOverlaySettings{}, own, false, true, false},
      {"replay none", ReplayInputSettings{}, none, true, true, false},
      {"statistics own", StatisticsInputSettings{}, own, false, true, false},
      {"uvc own", UVCInputSettings{}, own, false, true, true},
      {"uvc others", UVCInputSettings{}, others, false, true, true},
      {"web own", WebInputSettings{}, own, false, true, false},
      {"window with sound own", withSound, own, true, true, true},
      {"window with sound none", withSound, none, false, true, true},
      {"window with sound others", withSound, others, true, true, true},
      {"window silent own", silent, own, false, true, true},
  };
  for (const CapabilityCase& c : cases) {
    ShowInput input = inputWith(c.source);
    input.audio.pairing = c.pairing;
    EXPECT_EQ(input.producesAudio(), c.producesAudio) << c.label;
    EXPECT_EQ(input.expectsPicture(), c.expectsPicture) << c.label;
    EXPECT_EQ(input.supportsNoiseReduction(), c.supportsNoiseReduction) << c.label;
  }
}

// ---- Placement at a time ----

MediaTimestamp atMilliseconds(std::int64_t milliseconds) {
  return MediaTimestamp(milliseconds * 1'000'000);
}

InputTransform placedAt(double center, double size) {
  InputTransform transform;
  transform.centerX = center;
  transform.centerY = center;
  transform.width = size;
  transform.height = size;
  return transform;
}

class ShowInputPlacement : public ::testing::Test {
 protected:
  ShowInputPlacement() : input(inputWith(UVCInputSettings{})) {
    InputTransform start = placedAt(0.2, 0.4);
    start.rotationDegrees = 45;  // not the base's: never taken
    animation = InputTransformAnimation{true, 1000, start, placedAt(0.6, 0.8)};
    input.transformAnimation = animation;

    own = placedAt(0.7, 0.3);
    own.crop.top = 0.1;
    own.rotationDegrees = -10;
    own.shape = InputFrameShape{0.5, 0.02, "#00FF00"};

    glide = FramingGlide{placedAt(0.5, 1), placedAt(0.3, 0.5), 0, 1'000'000'000};
  }

  ShowInput input;
  InputTransformAnimation animation;
  InputTransform own;
  FramingGlide glide;
};

TEST_F(ShowInputPlacement, AnimationGoesThereAndBackOnTheDefaultBase) {
  const struct {
    std::int64_t milliseconds;
    double center;
    double size;
  } cases[] = {
      {0, 0.2, 0.4},    {500, 0.4, 0.6},  {1000, 0.6, 0.8},
      {1500, 0.4, 0.6}, {2000, 0.2, 0.4}, {3000, 0.6, 0.8},
  };
  for (const auto& c : cases) {
    // A glide does not matter while the animation runs.
    const auto placed = input.transformAt(atMilliseconds(c.milliseconds), true, glide);
    ASSERT_TRUE(placed) << c.milliseconds;
    EXPECT_NEAR(placed->centerX, c.center, 1e-12) << c.milliseconds;
    EXPECT_NEAR(placed->centerY, c.center, 1e-12) << c.milliseconds;
    EXPECT_NEAR(placed->width, c.size, 1e-12) << c.milliseconds;
    EXPECT_NEAR(placed->height, c.size, 1e-12) << c.milliseconds;
    EXPECT_EQ(placed->crop, InputTransform::default_().crop);
    EXPECT_EQ(placed->rotationDegrees, InputTransform::default_().rotationDegrees);
    EXPECT_EQ(placed->shape, InputTransform::default_().shape);
  }
  // Eased, not linear: a quarter of the way in time is an eighth of the way.
  const auto quarter = input.transformAt(atMilliseconds(250), true, std::nullopt);
  EXPECT_NEAR(quarter->width, 0.4 + 0.4 * 0.125, 1e-12);
}

TEST_F(ShowInputPlacement, AnimationKeepsTheInputsOwnCropRotationAndShape) {
  input.transform = own;
  const auto placed = input.transformAt(atMilliseconds(1000), true, std::nullopt);
  ASSERT_TRUE(placed);
  InputTransform expected = own;
  expected.centerX = expected.centerY = 0.6;
  expected.width = expected.height = 0.8;
  EXPECT_EQ(*placed, expected);
}

TEST_F(ShowInputPlacement, InactiveAnimationFallsThroughToGlideThenOwnPlacement) {
  input.transform = own;
  std::vector<std::pair<const char*, ShowInput>> inactive;
  {
    ShowInput disabled = input;
    disabled.transformAnimation->isEnabled = false;
    inactive.emplace_back("disabled", disabled);
    ShowInput zero = input;
    zero.transformAnimation->milliseconds = 0;
    inactive.emplace_back("zero milliseconds", zero);
    ShowInput negative = input;
    negative.transformAnimation->milliseconds = -500;
    inactive.emplace_back("negative milliseconds", negative);
    ShowInput none = input;
    none.transformAnimation.reset();
    inactive.emplace_back("no animation", none);
  }
  const MediaTimestamp t = atMilliseconds(500);
  for (const auto& [label, candidate] : inactive) {
    EXPECT_EQ(candidate.transformAt(t, true, glide), glide.framing(t)) << label;
    EXPECT_EQ(candidate.transformAt(t, true, std::nullopt), own) << label;
  }
  // Animations switched off for the show.
  EXPECT_EQ(input.transformAt(t, false, glide), glide.framing(t));
  EXPECT_EQ(input.transformAt(t, false, std::nullopt), own);
  // Nothing of its own and nothing running: no placement.
  input.transform.reset();
  EXPECT_EQ(input.transformAt(t, false, std::nullopt), std::nullopt);
}

TEST_F(ShowInputPlacement, PassTooLongToTimeDoesNotRun) {
  // Drafts are placed before they are checked, so any count can reach here.
  input.transform = own;
  const std::int64_t longest = std::numeric_limits<std::int64_t>::max() / 2'000'000;
  const MediaTimestamp late(std::numeric_limits<std::int64_t>::max() - 1);
  for (const std::int64_t milliseconds :
       {longest + 1, std::numeric_limits<std::int64_t>::max() / 1'000'000 + 1,
        std::numeric_limits<std::int64_t>::max()}) {
    input.transformAnimation->milliseconds = milliseconds;
    EXPECT_EQ(input.transformAt(late, true, glide), glide.framing(late)) << milliseconds;
    EXPECT_EQ(input.transformAt(late, true, std::nullopt), own) << milliseconds;
  }
  // The longest pass that can be timed still runs: at the start it stands at `start`.
  input.transformAnimation->milliseconds = longest;
  const auto placed = input.transformAt(MediaTimestamp(0), true, std::nullopt);
  ASSERT_TRUE(placed);
  EXPECT_DOUBLE_EQ(placed->width, 0.4);
}

// ---- New image and media inputs ----

TEST(ShowInputNew, ImageInputFromFiles) {
  const std::vector<std::filesystem::path> files = {"/pics/b.png", "/pics/a b.jpg"};
  const ShowInput input = ShowInput::newImage("Slides", files, std::filesystem::path("/pics"));
  EXPECT_FALSE(input.id.isNil());
  EXPECT_EQ(input.name, "Slides");
  EXPECT_EQ(input.synchronizationDelay.milliseconds, 0);
  EXPECT_EQ(input.audio, InputAudioSettings::default_());
  EXPECT_TRUE(input.automations.empty());
  const auto* settings = input.source.as<ImageInputSettings>();
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->items.size(), 2u);
  EXPECT_EQ(settings->items[0].filePath, "/pics/b.png");
  EXPECT_EQ(settings->items[1].filePath, "/pics/a b.jpg");
  EXPECT_NE(settings->items[0].id, settings->items[1].id);
  EXPECT_NE(settings->items[0].id, input.id);
  EXPECT_EQ(settings->folderPath, "/pics");
  EXPECT_EQ(settings->slideDuration, 5.0);
  EXPECT_EQ(settings->transitionDuration, 0.5);
  EXPECT_TRUE(settings->loops);
  EXPECT_FALSE(settings->advancesContinuously);
  EXPECT_TRUE(settings->restartsOnProgramIn);
  EXPECT_TRUE(settings->advancesOnProgramIn);
  EXPECT_TRUE(settings->pausesOnProgramOut);
  EXPECT_FALSE(settings->shufflesImages);

  // Only the six keys of a new input are written.
  EXPECT_EQ(testsupport::encoded(input).size(), 6u);
  EXPECT_NE(ShowInput::newImage("Slides", files, std::nullopt).id, input.id);
}

TEST(ShowInputNew, MediaInputWithoutFilesHasAnEmptyPlaylist) {
  const ShowInput input = ShowInput::newMedia("Clips", {}, std::nullopt);
  const auto* settings = input.source.as<MediaFileInputSettings>();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->items.empty());
  EXPECT_EQ(settings->folderPath, std::nullopt);
  const MediaFileInputSettings expected{{},    std::nullopt, true,  true,  true,  false,
                                        false, true,         false, false, -16.0, 0.0};
  EXPECT_EQ(*settings, expected);
  EXPECT_EQ(testsupport::encoded(input).size(), 6u);

  const ShowInput withFile =
      ShowInput::newMedia("Clips", {std::filesystem::path("/m/intro.mov")}, std::nullopt);
  ASSERT_EQ(withFile.source.as<MediaFileInputSettings>()->items.size(), 1u);
  EXPECT_EQ(withFile.source.as<MediaFileInputSettings>()->items[0].filePath, "/m/intro.mov");
}

// The network listening rules read the show's inputs directly.
TEST(ShowInputNetwork, NamedNetworkInputsOfTheShow) {
  NetworkInputSettings first = NetworkInputSettings::new_(NetworkInputTransport::rtmp);
  first.port = 1935;
  NetworkInputSettings second = NetworkInputSettings::new_(NetworkInputTransport::rtmp);
  ShowInput a = inputWith(first);
  a.name = "Phone A";
  ShowInput camera = inputWith(UVCInputSettings{});
  ShowInput b = inputWith(second);
  b.name = "Phone B";
  const std::vector<ShowInput> inputs = {a, camera, b};

  const auto all = NamedNetworkInput::all(inputs);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (NamedNetworkInput{"Phone A", first}));
  EXPECT_EQ(all[1], (NamedNetworkInput{"Phone B", second}));

  const auto others = NamedNetworkInput::all(inputs, b.id);
  ASSERT_EQ(others.size(), 1u);
  const auto clash = listeningClash(second, others);
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->value,
            NetworkListeningClash::Case(NetworkListeningClash::SharedRTMPPort{"Phone A", 1935}));
}

}  // namespace
}  // namespace show_input_test
}  // namespace vorlantic

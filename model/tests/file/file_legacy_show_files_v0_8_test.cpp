#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/coding/coding.h"
#include "model/file/legacy/legacy_show_files.h"
#include "model/show/show.h"
#include "platform/file_io.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace file_legacy_show_files_v0_8_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const std::filesystem::path fixtures = testsupport::testFixtures("model") / "legacy";

Uuid uuid(std::string_view text) { return Uuid::parse(text).value(); }

Json fixture(int schema) {
  const auto path = fixtures / ("schema-" + std::to_string(schema) + ".vorlantic");
  const auto bytes = readWholeFile(path, "tests", "fixture");
  if (!bytes) throw std::runtime_error("missing fixture " + path.string());
  return parseJson(*bytes);
}

Show read(std::int64_t schema, const Json& file) {
  return readLegacyShowFileV0To8(schema, Decoder(file));
}

// The error the read fails with; absent when it succeeds.
std::optional<DecodingError> failure(std::int64_t schema, const Json& file) {
  try {
    read(schema, file);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

Json with(Json file, const std::string& pointer, Json value) {
  file[Json::json_pointer(pointer)] = std::move(value);
  return file;
}

Json without(Json file, const std::string& pointer) {
  const Json::json_pointer at(pointer);
  file.at(at.parent_pointer()).erase(at.back());
  return file;
}

// "/show/inputs/0/source" as the coding path text "show.inputs.[0].source".
std::string pathText(std::string_view pointer) {
  CodingPath path;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);  // the "/"
    const std::string_view token = pointer.substr(0, pointer.find('/'));
    pointer.remove_prefix(token.size());
    std::int64_t index = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
    if (!token.empty() && error == std::errc() && end == token.data() + token.size())
      path.emplace_back(index);
    else
      path.emplace_back(std::string(token));
  }
  return codingPathText(path);
}

const InputVideoConversionDefaults newShowConversion{
    VideoPresentationMode::fit, FrameRateConversionMode::lowLatencyDropRepeat,
    DeinterlaceMode::motionAdaptive, FieldOrderSelection::automatic};

InputSourceSettings source(std::string_view json) { return decodeJson<InputSourceSettings>(json); }

ShowInput newInput(Uuid id, std::string name, InputSourceSettings source, std::int64_t delay,
                   std::optional<InputVideoConversionDefaults> conversion = std::nullopt) {
  ShowInput input;
  input.id = id;
  input.name = std::move(name);
  input.source = std::move(source);
  input.synchronizationDelay = {delay};
  input.videoConversionOverride = conversion;
  input.audio = InputAudioSettings::default_();
  return input;
}

// Every mix on no device, as the current audio output reads an empty route list.
std::vector<MixOutputRoute> noMixOnADevice() {
  std::vector<MixOutputRoute> routes;
  for (AudioMix mix : allAudioMixes) routes.push_back({mix, std::nullopt, std::nullopt});
  return routes;
}

Show expectedSchema0() {
  Show show = Show::new_(uuid("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A10"));
  show.name = "Morning Service";
  show.video = {
      1280, 720, {25, 1}, ScanMode::progressive, VideoColorSpace::rec709, newShowConversion};
  show.legacyAudioOutput = AudioOutputSettings::default_();
  return show;
}

Show expectedSchema1() {
  Show show = Show::new_(uuid("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A11"));
  show.name = "Quiz Night";
  show.video = {
      1920, 1080, {30000, 1001}, ScanMode::progressive, VideoColorSpace::rec709, newShowConversion};
  // An empty UID still chose a device; the routes stay as stored, repeats included.
  show.legacyAudioOutput =
      AudioOutputSettings{{AudioOutputDeviceMode::specificDevice, std::string()},
                          {{AudioMix::busB, StereoChannelPair{3}, std::nullopt},
                           {AudioMix::master, StereoChannelPair{1}, std::nullopt},
                           {AudioMix::busB, StereoChannelPair{5}, std::nullopt}},
                          std::nullopt,
                          std::nullopt};
  return show;
}

Show expectedSchema2() {
  Show show = Show::new_(uuid("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A12"));
  show.name = "Council Meeting";
  show.video = {
      1920, 1080, {50, 1}, ScanMode::progressive, VideoColorSpace::rec709, newShowConversion};
  show.legacyAudioOutput = AudioOutputSettings{
      {AudioOutputDeviceMode::specificDevice, "alsa_output.usb-Focusrite-00"},
      {{AudioMix::master, StereoChannelPair{1},
        AudioOutputDeviceSelection{AudioOutputDeviceMode::specificDevice, "alsa_output.pci-0000"}}},
      std::nullopt,
      std::nullopt};
  return show;
}

Show expectedSchema3() {
  Show show = Show::new_(uuid("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A13"));
  show.name = "Lecture";
  // The stored "inputConversion" is not a key of this schema.
  show.video = {
      3840, 2160, {60, 1}, ScanMode::progressive, VideoColorSpace::rec709, newShowConversion};
  return show;
}

Show expectedSchema4() {
  Show show = Show::new_(uuid("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A14"));
  show.name = "Lecture";
  show.video = {3840,
                2160,
                {60, 1},
                ScanMode::progressive,
                VideoColorSpace::rec709,
                {VideoPresentationMode::fill, FrameRateConversionMode::lowLatencyDropRepeat,
                 DeinterlaceMode::bob, FieldOrderSelection::bottomFieldFirst}};
  // Read by the current audio output's own decoding: one route per mix.
  show.legacyAudioOutput = AudioOutputSettings::default_();
  return show;
}

Show expectedSchema5() {
  Show show = Show::new_(uuid("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A15"));
  show.name = "Band Rehearsal";
  show.video = {
      1920, 1080, {25, 1}, ScanMode::progressive, VideoColorSpace::rec709, newShowConversion};
  show.inputs = {
      newInput(uuid("0B6E1D3C-7A2F-4C59-8E14-9F3A6B2C5D01"), "Stage camera",
               source(R"({"kind":"uvc","settings":{"deviceUniqueID":"usb-046d-0825"}})"), 40),
      newInput(uuid("0B6E1D3C-7A2F-4C59-8E14-9F3A6B2C5D02"), "Desk microphone",
               source(R"({"kind":"coreAudio","settings":{"deviceUID":"alsa_input.usb-mic"}})"), 0,
               InputVideoConversionDefaults{
                   VideoPresentationMode::fill, FrameRateConversionMode::lowLatencyDropRepeat,
                   DeinterlaceMode::bob, FieldOrderSelection::topFieldFirst}),
  };
  return show;
}

Show finishLineShow(std::string_view id) {
  Show show = Show::new_(uuid(id));
  show.name = "Sports Day";
  show.video = {
      1920, 1080, {50, 1}, ScanMode::progressive, VideoColorSpace::rec709, newShowConversion};
  show.inputs = {newInput(uuid("0B6E1D3C-7A2F-4C59-8E14-9F3A6B2C5D03"), "Finish line",
                          source(R"({"kind":"ndi","settings":{"sourceName":"TRACK - Cam 2"}})"),
                          120)};
  return show;
}

Show expectedSchema7() {
  Show show = finishLineShow("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A17");
  show.legacyAudioOutput =
      AudioOutputSettings{{AudioOutputDeviceMode::specificDevice, "alsa_output.hdmi"},
                          noMixOnADevice(),
                          std::nullopt,
                          std::nullopt};
  // The stored Program names no input and goes through; the stored fade length is not a
  // key of this schema.
  show.switcher = {uuid("0B6E1D3C-7A2F-4C59-8E14-9F3A6B2C5D03"),
                   uuid("0B6E1D3C-7A2F-4C59-8E14-9F3A6B2C5D99"),
                   {500},
                   {1500},
                   {1000}};
  return show;
}

Show expectedSchema8() {
  Show show = finishLineShow("6F1C2A9E-4B3D-4E8A-9C71-2D5B8E0F3A18");
  show.switcher = {
      uuid("0B6E1D3C-7A2F-4C59-8E14-9F3A6B2C5D03"), std::nullopt, {2000}, {1500}, {1000}};
  return show;
}

struct EraCase {
  int schema;
  Show (*expected)();
};

TEST(FileLegacyShowFilesV0To8, EachEraOpensToTheShowItDescribes) {
  const EraCase cases[] = {
      {0, expectedSchema0}, {1, expectedSchema1}, {2, expectedSchema2},
      {3, expectedSchema3}, {4, expectedSchema4}, {5, expectedSchema5},
      {6, expectedSchema5}, {7, expectedSchema7}, {8, expectedSchema8},
  };
  for (const EraCase& c : cases) {
    SCOPED_TRACE(c.schema);
    const Show show = read(c.schema, fixture(c.schema));
    EXPECT_EQ(show, c.expected());
    // What no schema up to 8 stores keeps the new-show values.
    EXPECT_TRUE(show.animations.areTransformAnimationsEnabled);
    EXPECT_TRUE(show.notes.empty());
    EXPECT_FALSE(show.syncTool.has_value());
    EXPECT_EQ(show.audio, ShowAudioSettings::default_());
    EXPECT_EQ(show.multiview, ShowMultiview::empty());
  }
}

TEST(FileLegacyShowFilesV0To8, KeysNoTableListsChangeNothingAtAnyLevel) {
  // Every object of every era gains a key of its own; the shows stay the same.
  const auto stuffed = [](Json value, const auto& self) -> Json {
    if (value.is_object() || value.is_array()) {
      for (auto it = value.begin(); it != value.end(); ++it) *it = self(*it, self);
      if (value.is_object()) value["storedByALaterBuild"] = Json{{"kept", false}};
    }
    return value;
  };
  for (int schema = 0; schema <= 8; ++schema) {
    SCOPED_TRACE(schema);
    const Json file = fixture(schema);
    EXPECT_EQ(read(schema, stuffed(file, stuffed)), read(schema, file));
  }
}

TEST(FileLegacyShowFilesV0To8, SchemaOneDeviceIsChosenWheneverAUidIsStored) {
  struct Case {
    std::optional<Json> deviceUID;  // absent: the key is left out
    AudioOutputDeviceSelection expected;
  };
  const Case cases[] = {
      {Json(""), {AudioOutputDeviceMode::specificDevice, std::string()}},
      {Json("hw:CARD=USB"), {AudioOutputDeviceMode::specificDevice, "hw:CARD=USB"}},
      {Json(nullptr), {AudioOutputDeviceMode::systemDefault, std::nullopt}},
      {std::nullopt, {AudioOutputDeviceMode::systemDefault, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceUID ? c.deviceUID->dump() : "absent");
    Json file = without(fixture(1), "/show/audioOutput/deviceUID");
    if (c.deviceUID) file = with(file, "/show/audioOutput/deviceUID", *c.deviceUID);
    const Show show = read(1, file);
    ASSERT_TRUE(show.legacyAudioOutput.has_value());
    EXPECT_EQ(show.legacyAudioOutput->device, c.expected);
    EXPECT_EQ(show.legacyAudioOutput->routes.size(), 3u);
    EXPECT_FALSE(show.legacyAudioOutput->solo.has_value());
    EXPECT_FALSE(show.legacyAudioOutput->soloLevel.has_value());
  }
}

TEST(FileLegacyShowFilesV0To8, SchemaTwoBuiltInOutputBecomesTheSystemDefault) {
  struct Case {
    Json device;
    AudioOutputDeviceSelection expected;
  };
  const Case cases[] = {
      {{{"mode", "builtInOutput"}, {"deviceUID", "alsa_output.usb-Focusrite-00"}},
       {AudioOutputDeviceMode::systemDefault, std::nullopt}},
      {{{"mode", "builtInOutput"}}, {AudioOutputDeviceMode::systemDefault, std::nullopt}},
      {{{"mode", "specificDevice"}}, {AudioOutputDeviceMode::specificDevice, std::nullopt}},
      {{{"mode", "specificDevice"}, {"deviceUID", nullptr}},
       {AudioOutputDeviceMode::specificDevice, std::nullopt}},
      {{{"mode", "specificDevice"}, {"deviceUID", "hw:1"}},
       {AudioOutputDeviceMode::specificDevice, "hw:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device.dump());
    const Show show = read(2, with(fixture(2), "/show/audioOutput/device", c.device));
    ASSERT_TRUE(show.legacyAudioOutput.has_value());
    EXPECT_EQ(show.legacyAudioOutput->device, c.expected);
  }
}

TEST(FileLegacyShowFilesV0To8, StoredRoutesKeepTheirNumberAndOrder) {
  const Show empty = read(2, with(fixture(2), "/show/audioOutput/routes", Json::array()));
  ASSERT_TRUE(empty.legacyAudioOutput.has_value());
  EXPECT_TRUE(empty.legacyAudioOutput->routes.empty());

  const Show stored = read(1, fixture(1));
  ASSERT_TRUE(stored.legacyAudioOutput.has_value());
  EXPECT_EQ(stored.legacyAudioOutput->routes, expectedSchema1().legacyAudioOutput->routes);
}

TEST(FileLegacyShowFilesV0To8, AbsentOrNullOptionalsGiveNoValue) {
  const Json schema4 = fixture(4);
  const Json schema5 = fixture(5);
  EXPECT_FALSE(read(3, with(fixture(3), "/show/audioOutput", nullptr)).legacyAudioOutput);
  EXPECT_FALSE(read(4, without(schema4, "/show/audioOutput")).legacyAudioOutput);
  EXPECT_FALSE(read(4, with(schema4, "/show/audioOutput", nullptr)).legacyAudioOutput);
  EXPECT_EQ(read(5, without(schema5, "/show/audioOutput")), read(5, schema5));
  EXPECT_EQ(read(5, without(schema5, "/show/inputs/0/videoConversionOverride")), read(5, schema5));
  const Json bareSwitcher = with(fixture(8), "/show/switcher",
                                 Json{{"previewInputID", nullptr},
                                      {"programInputID", nullptr},
                                      {"defaultFadeDuration", {{"milliseconds", 700}}},
                                      {"secondaryFadeDuration", nullptr}});
  EXPECT_EQ(read(8, bareSwitcher).switcher,
            (SwitcherSettings{std::nullopt, std::nullopt, {700}, {1500}, {1000}}));
}

TEST(FileLegacyShowFilesV0To8, SchemaSevenEmptySwitcherHasTheNewShowFadeLengths) {
  const Show show = read(7, with(fixture(7), "/show/switcher", Json::object()));
  EXPECT_EQ(show.switcher, SwitcherSettings::default_());
  EXPECT_EQ(show.switcher, (SwitcherSettings{std::nullopt, std::nullopt, {500}, {1500}, {1000}}));
}

TEST(FileLegacyShowFilesV0To8, TheSameShowAtNeighbouringSchemasGivesEqualShows) {
  EXPECT_EQ(read(5, fixture(5)), read(6, fixture(6)));
  // Schema 4 first stored the input conversion; holding the one schema 3 implied, it
  // says the same as schema 3.
  const Json schema3 = fixture(3);
  Json schema4 = with(schema3, "/schemaVersion", 4);
  schema4 =
      with(schema4, "/show/video/inputConversion", Json::parse(encodeJson(newShowConversion)));
  EXPECT_EQ(read(3, schema3), read(4, schema4));
}

TEST(FileLegacyShowFilesV0To8, InputsComeThroughOneByOneInStoredOrder) {
  Json file = fixture(5);
  Json inputs = file["show"]["inputs"];
  Json third = inputs[0];
  third["name"] = "Stage camera";  // a duplicate id and name go through as stored
  inputs.push_back(third);
  file["show"]["inputs"] = inputs;
  const Show show = read(5, file);
  ASSERT_EQ(show.inputs.size(), 3u);
  const std::vector<ShowInput> expected = expectedSchema5().inputs;
  EXPECT_EQ(show.inputs[0], expected[0]);
  EXPECT_EQ(show.inputs[1], expected[1]);
  EXPECT_EQ(show.inputs[2], expected[0]);
  for (const ShowInput& input : show.inputs) {
    // The stored "audio" of the first fixture input is not a key of these schemas.
    EXPECT_EQ(input.audio, InputAudioSettings::default_());
    EXPECT_TRUE(input.automations.empty());
    EXPECT_FALSE(input.transform || input.transformAnimation || input.colorAdjustment ||
                 input.chromaKey || input.videoEffects || input.isCardCollapsed ||
                 input.overlayPlacement || input.isStoppedByOperator ||
                 input.isArmedForInputRecording || input.labelColor);
  }
  EXPECT_TRUE(read(5, with(fixture(5), "/show/inputs", Json::array())).inputs.empty());
}

TEST(FileLegacyShowFilesV0To8, StoredValuesGoThroughUncheckedForTheRepairToJudge) {
  Json file = fixture(0);
  file["width"] = 0;
  file["height"] = -5;
  file["framesPerSecond"] = 0;
  file["name"] = "";
  const Show show = read(0, file);
  EXPECT_EQ(show.video.width, 0);
  EXPECT_EQ(show.video.height, -5);
  EXPECT_EQ(show.video.frameRate, (FrameRate{0, 1}));
  EXPECT_EQ(show.name, "");
  // A whole number written with a fraction part is still that whole number.
  EXPECT_EQ(read(0, with(fixture(0), "/width", 1280.0)), read(0, fixture(0)));
}

struct MissingCase {
  int schema;
  const char* pointer;
};

TEST(FileLegacyShowFilesV0To8, RequiredKeysAbsentOrNullFailTheWholeRead) {
  const MissingCase cases[] = {
      {0, "/schemaVersion"},
      {0, "/id"},
      {0, "/name"},
      {0, "/width"},
      {0, "/height"},
      {0, "/framesPerSecond"},
      {1, "/schemaVersion"},
      {1, "/show"},
      {1, "/show/id"},
      {1, "/show/name"},
      {1, "/show/video"},
      {1, "/show/audioOutput"},
      {1, "/show/audioOutput/routes"},
      {1, "/show/audioOutput/routes/1/mix"},
      {1, "/show/video/width"},
      {1, "/show/video/height"},
      {1, "/show/video/frameRate"},
      {1, "/show/video/frameRate/denominator"},
      {1, "/show/video/scanMode"},
      {1, "/show/video/colorSpace"},
      {2, "/show/audioOutput"},
      {2, "/show/audioOutput/device"},
      {2, "/show/audioOutput/device/mode"},
      {2, "/show/audioOutput/routes"},
      {3, "/show/video/colorSpace"},
      {4, "/show/video/inputConversion"},
      {4, "/show/audioOutput/device"},
      {5, "/show/inputs"},
      {5, "/show/video/inputConversion"},
      {5, "/show/inputs/0/id"},
      {5, "/show/inputs/0/name"},
      {5, "/show/inputs/1/source"},
      {5, "/show/inputs/1/synchronizationDelay"},
      {6, "/show/inputs/1/source/settings"},
      {7, "/show/switcher"},
      {7, "/show/inputs/0/synchronizationDelay/milliseconds"},
      {8, "/show/switcher"},
      {8, "/show/switcher/defaultFadeDuration"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.schema) + " " + c.pointer);
    const std::string pointer = c.pointer;
    const Json file = fixture(c.schema);

    const auto absent = failure(c.schema, without(file, pointer));
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(absent->kind(), Kind::keyNotFound);
    EXPECT_EQ(absent->key(), Json::json_pointer(pointer).back());
    EXPECT_EQ(codingPathText(absent->codingPath()),
              pathText(Json::json_pointer(pointer).parent_pointer().to_string()));

    const auto null = failure(c.schema, with(file, pointer, nullptr));
    ASSERT_TRUE(null.has_value());
    EXPECT_EQ(null->kind(), Kind::valueNotFound);
    EXPECT_EQ(codingPathText(null->codingPath()), pathText(pointer));
  }
}

struct MalformedCase {
  int schema;
  const char* pointer;
  const char* value;  // JSON text
  Kind kind;
};

TEST(FileLegacyShowFilesV0To8, MalformedValuesFailTheWholeRead) {
  const MalformedCase cases[] = {
      // Integers are whole numbers within 64 bits.
      {0, "/schemaVersion", R"("0")", Kind::typeMismatch},
      {0, "/width", "1280.5", Kind::dataCorrupted},
      {0, "/height", "1e300", Kind::dataCorrupted},
      {0, "/framesPerSecond", R"("25")", Kind::typeMismatch},
      {1, "/show/video/frameRate/numerator", "9223372036854775808", Kind::dataCorrupted},
      {8, "/show/switcher/dipDuration/milliseconds", "0.5", Kind::dataCorrupted},
      // UUIDs are their text form.
      {0, "/id", R"("6F1C2A9E-4B3D")", Kind::dataCorrupted},
      {5, "/show/inputs/1/id", R"("not an id")", Kind::dataCorrupted},
      {7, "/show/switcher/programInputID", "42", Kind::typeMismatch},
      {7, "/show/switcher/previewInputID", R"("0B6E1D3C")", Kind::dataCorrupted},
      // The one scan mode and colour space of the model.
      {1, "/show/video/scanMode", R"("interlaced")", Kind::dataCorrupted},
      {3, "/show/video/colorSpace", R"("rec2020")", Kind::dataCorrupted},
      // The current mode text is not one of schema 2.
      {2, "/show/audioOutput/device/mode", R"("systemDefault")", Kind::dataCorrupted},
      {1, "/show/audioOutput/deviceUID", "7", Kind::typeMismatch},
      {1, "/show/audioOutput/routes", "{}", Kind::typeMismatch},
      // One route its reader refuses fails the audio output and with it the file.
      {2, "/show/audioOutput/routes/0/mix", R"("busZ")", Kind::dataCorrupted},
      {0, "/name", "[]", Kind::typeMismatch},
      {1, "/show", R"("show")", Kind::typeMismatch},
      // A nested current record refuses on its own terms.
      {4, "/show/video/inputConversion/presentationMode", R"("zoom")", Kind::dataCorrupted},
      {4, "/show/audioOutput/device/mode", R"("builtInOutput")", Kind::dataCorrupted},
      // One input that cannot be read fails the file; it is not dropped on its own.
      {5, "/show/inputs/1/source/kind", R"("hologram")", Kind::dataCorrupted},
      {6, "/show/inputs/0/videoConversionOverride", R"("fit")", Kind::typeMismatch},
      {5, "/show/inputs", "{}", Kind::typeMismatch},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.schema) + " " + c.pointer + " " + c.value);
    const auto error = failure(c.schema, with(fixture(c.schema), c.pointer, Json::parse(c.value)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), c.kind);
    EXPECT_EQ(codingPathText(error->codingPath()), pathText(c.pointer));
  }
}

TEST(FileLegacyShowFilesV0To8, ATopLevelThatIsNoObjectFails) {
  for (int schema : {0, 4, 8}) {
    SCOPED_TRACE(schema);
    const auto error = failure(schema, Json::array());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::typeMismatch);
    EXPECT_TRUE(error->codingPath().empty());
  }
}

TEST(FileLegacyShowFilesV0To8, VersionsOutsideTheseSchemasAreNotRead) {
  for (std::int64_t schema : {-1, 9, 116}) {
    SCOPED_TRACE(schema);
    // Refused by the version alone, not by what the file holds.
    try {
      read(schema, fixture(8));
      ADD_FAILURE() << "read";
    } catch (const DecodingError&) {
      ADD_FAILURE() << "decoding error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(std::to_string(schema)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace file_legacy_show_files_v0_8_test
}  // namespace vorlantic

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/file/legacy/legacy_show_files.h"
#include "model/show/show.h"
#include "model/sources/replay_input_settings.h"

namespace vorlantic {
namespace file_legacy_show_files_v9_18_test {
namespace {

using nlohmann::json;

const Uuid kShowID = *Uuid::parse("0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b");
const Uuid kCameraID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kClipsID = *Uuid::parse("66666666-7777-4888-8999-aaaaaaaaaaaa");

// ---- Fixtures: the parts that every era stores in the current form ----

const json kVideo = json::parse(R"({
  "width": 1280, "height": 720,
  "frameRate": {"numerator": 30000, "denominator": 1001},
  "scanMode": "progressive", "colorSpace": "rec709",
  "inputConversion": {"presentationMode": "fill", "frameRateMode": "lowLatencyDropRepeat",
                      "deinterlaceMode": "bob", "fieldOrder": "topFieldFirst"}
})");

const json kSwitcher = json::parse(R"({
  "programInputID": "11111111-2222-4333-8444-555555555555",
  "defaultFadeDuration": {"milliseconds": 750}
})");

const json kAudioOutput = json::parse(R"({
  "device": {"mode": "specificDevice", "deviceUID": "usb-1"},
  "routes": [{"mix": "master", "channelPair": {"firstChannel": 3}}]
})");

// A schema 9 input: the smaller sound record, and keys of later layouts that this
// layout does not name.
const json kCameraV9 = json::parse(R"({
  "id": "11111111-2222-4333-8444-555555555555",
  "name": "Camera",
  "source": {"kind": "replay", "settings": {"folderPath": "/clips"}},
  "synchronizationDelay": {"milliseconds": 40},
  "videoConversionOverride": {"presentationMode": "stretch",
                              "frameRateMode": "lowLatencyDropRepeat",
                              "deinterlaceMode": "motionAdaptive", "fieldOrder": "automatic"},
  "audio": {"gain": {"decibels": -6.5}, "isMuted": true, "followsProgram": false,
            "mixAssignments": {"master": false, "busA": true},
            "channelSelection": {"mode": "mono", "firstChannel": 4}, "balance": 0.5},
  "isCardCollapsed": true,
  "labelColor": "teal"
})");

const json kClipsV9 = json::parse(R"({
  "id": "66666666-7777-4888-8999-aaaaaaaaaaaa",
  "name": "Clips",
  "source": {"kind": "replay", "settings": {}},
  "synchronizationDelay": {"milliseconds": 0},
  "audio": {"gain": {"decibels": 0}, "isMuted": false, "followsProgram": true,
            "mixAssignments": {"master": true}}
})");

// A show audio object holding every key of schema 14 and more; each version reads only
// its own.
const json kFullAudio = json::parse(R"({
  "sampleRate": {"hertz": 44100},
  "resamplingQuality": "highQuality",
  "playoutBufferDuration": {"milliseconds": 80},
  "hardwareBuffer": {"requestedFrameCount": 256},
  "mixEffectChains": [
    {"mix": "busB", "effectChain": {"effects": []}},
    {"mix": "master", "effectChain": {"effects": []}}
  ],
  "vst3Hosting": {"maximumBlockFrameCount": 64, "maximumCompensatedLatencyMilliseconds": 10},
  "auxBusReturnsToMaster": {"busA": true},
  "mixGains": {"master": {"decibels": -3}},
  "mixMutes": {"busA": true},
  "muteFadeMilliseconds": 5,
  "buses": []
})");

json showObject(const json& audio, const json& inputs) {
  json show = {{"id", kShowID.string()},
               {"name", "Friday Stream"},
               {"video", kVideo},
               {"inputs", inputs},
               {"switcher", kSwitcher}};
  if (!audio.is_null()) show["audio"] = audio;
  return show;
}

json file(std::int64_t version, const json& show) {
  return {{"schemaVersion", version}, {"show", show}};
}

Show read(std::int64_t version, const json& top) {
  return readLegacyShowFileV9To18(version, Decoder(top));
}

std::optional<DecodingError> failure(std::int64_t version, const json& top) {
  try {
    read(version, top);
  } catch (const DecodingError& error) {
    return error;
  }
  return std::nullopt;
}

// ---- Expected values ----

VideoSettings storedVideo() {
  return {1280,
          720,
          FrameRate{30000, 1001},
          ScanMode::progressive,
          VideoColorSpace::rec709,
          {VideoPresentationMode::fill, FrameRateConversionMode::lowLatencyDropRepeat,
           DeinterlaceMode::bob, FieldOrderSelection::topFieldFirst}};
}

SwitcherSettings storedSwitcher() {
  SwitcherSettings switcher;
  switcher.programInputID = kCameraID;
  switcher.defaultFadeDuration = {750};
  return switcher;
}

AudioOutputSettings storedAudioOutput() {
  AudioOutputSettings output;
  output.device = {AudioOutputDeviceMode::specificDevice, "usb-1"};
  for (AudioMix mix : allAudioMixes) output.routes.push_back({mix, std::nullopt, std::nullopt});
  output.routes[0].channelPair = StereoChannelPair{3};
  return output;
}

// A new show with what every layout of these schemas stores.
Show expectedShow() {
  Show show = Show::new_(kShowID);
  show.name = "Friday Stream";
  show.video = storedVideo();
  show.switcher = storedSwitcher();
  return show;
}

ShowInput migratedCameraV9() {
  ShowInput input;
  input.id = kCameraID;
  input.name = "Camera";
  input.source = ReplayInputSettings{"/clips"};
  input.synchronizationDelay = {40};
  input.videoConversionOverride = InputVideoConversionDefaults{
      VideoPresentationMode::stretch, FrameRateConversionMode::lowLatencyDropRepeat,
      DeinterlaceMode::motionAdaptive, FieldOrderSelection::automatic};
  input.audio.gain = {-6.5};
  input.audio.isMuted = true;
  input.audio.followsProgram = false;
  input.audio.mixAssignments[AudioMix::master] = false;
  input.audio.mixAssignments[AudioMix::busA] = true;
  return input;
}

ShowInput migratedClipsV9() {
  ShowInput input;
  input.id = kClipsID;
  input.name = "Clips";
  input.source = ReplayInputSettings{};
  return input;
}

// What Algorithms give every show audio of schemas 9 to 14 beyond the stored fields.
void expectLaterAudioAtDefaults(const ShowAudioSettings& audio) {
  EXPECT_EQ(audio.vst3Hosting, (VST3HostingSettings{512, 2000}));
  EXPECT_EQ(audio.auxBusReturnsToMaster, AudioBusMasterReturnSettings::default_());
  EXPECT_EQ(audio.mixGains, AudioMixGainSettings::unity());
  EXPECT_EQ(audio.mixMutes, AudioMixMuteSettings::none());
  EXPECT_EQ(audio.muteFadeMilliseconds, 100);
  EXPECT_FALSE(audio.buses.has_value());
}

// ---- Schema 9 ----

TEST(LegacyShowFileV9, InputsKeepTheirFourSoundSettingsAndGetNewInputDefaults) {
  // A show-level "audio" is not part of this layout: the default show audio stands.
  const Show show = read(9, file(9, showObject(kFullAudio, json::array({kCameraV9, kClipsV9}))));

  Show expected = expectedShow();
  expected.inputs = {migratedCameraV9(), migratedClipsV9()};
  EXPECT_EQ(show, expected);

  EXPECT_EQ(show.audio, ShowAudioSettings::default_());
  EXPECT_EQ(show.audio.sampleRate.hertz, 48000);
  const InputAudioSettings& camera = show.inputs[0].audio;
  EXPECT_EQ(camera.channelSelection,
            (InputAudioChannelSelection{InputAudioChannelSelection::Mode::stereo, 1}));
  EXPECT_EQ(camera.effectChain, VST3EffectChain::empty());
  EXPECT_EQ(camera.builtInEffects, AudioBuiltInEffects::neutral());
  EXPECT_EQ(camera.pairing, InputAudioPairing::own());
  EXPECT_FALSE(camera.isSoloed);
  EXPECT_EQ(camera.balance, 0);
  EXPECT_FALSE(camera.split.has_value());
  EXPECT_FALSE(camera.heardChannel.has_value());
  EXPECT_FALSE(show.inputs[0].isCardCollapsed.has_value());
  EXPECT_FALSE(show.inputs[0].labelColor.has_value());
  EXPECT_FALSE(show.inputs[1].videoConversionOverride.has_value());
}

TEST(LegacyShowFileV9, EmptyInputsAndTheLegacyAudioOutput) {
  json show = showObject(nullptr, json::array());
  EXPECT_EQ(read(9, file(9, show)), expectedShow());

  show["audioOutput"] = nullptr;
  EXPECT_EQ(read(9, file(9, show)), expectedShow());

  show["audioOutput"] = kAudioOutput;
  Show expected = expectedShow();
  expected.legacyAudioOutput = storedAudioOutput();
  EXPECT_EQ(read(9, file(9, show)), expected);
}

TEST(LegacyShowFileV9, InputWithoutASoundKeyFailsToOpen) {
  const CodingPath inputPath{std::string("show"), std::string("inputs"), std::int64_t{0}};
  json input = kCameraV9;
  input.erase("audio");
  auto error = failure(9, file(9, showObject(nullptr, json::array({input}))));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(error->key(), "audio");
  EXPECT_EQ(error->codingPath(), inputPath);

  CodingPath audioPath = inputPath;
  audioPath.emplace_back(std::string("audio"));
  for (const char* key : {"gain", "isMuted", "followsProgram", "mixAssignments"}) {
    SCOPED_TRACE(key);
    json partial = kCameraV9;
    partial["audio"].erase(key);
    error = failure(9, file(9, showObject(nullptr, json::array({partial}))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(error->key(), key);
    EXPECT_EQ(error->codingPath(), audioPath);

    partial = kCameraV9;
    partial["audio"][key] = nullptr;
    error = failure(9, file(9, showObject(nullptr, json::array({partial}))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecodingError::Kind::valueNotFound);
  }
}

// ---- Schemas 10 to 13 ----

TEST(LegacyShowFileV10To13, EachVersionReadsOnlyItsOwnShowAudio) {
  const ShowAudioSettings& defaults = ShowAudioSettings::default_();
  struct Case {
    std::int64_t version;
    AudioResamplingQuality quality;
    std::int64_t playoutMilliseconds;
    std::optional<std::int64_t> hardwareFrames;
  };
  const Case cases[] = {
      {10, AudioResamplingQuality::balancedLive, 50, 512},
      {11, AudioResamplingQuality::highQuality, 50, 512},
      {12, AudioResamplingQuality::highQuality, 80, 512},
      {13, AudioResamplingQuality::highQuality, 80, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const Show show = read(c.version, file(c.version, showObject(kFullAudio, json::array())));

    Show expected = expectedShow();
    expected.audio.sampleRate = {44100};
    expected.audio.resamplingQuality = c.quality;
    expected.audio.playoutBufferDuration = {c.playoutMilliseconds};
    expected.audio.hardwareBuffer = {c.hardwareFrames};
    EXPECT_EQ(show, expected);

    EXPECT_EQ(show.audio.mixEffectChains, AudioMixEffectChain::defaults());
    EXPECT_EQ(show.audio.mixEffectChains, defaults.mixEffectChains);
    expectLaterAudioAtDefaults(show.audio);
    EXPECT_TRUE(show.animations.areTransformAnimationsEnabled);
    EXPECT_EQ(show.workspace, ShowWorkspaceSettings::default_());
    EXPECT_EQ(show.outputs, ShowOutputSettings::default_());
    EXPECT_EQ(show.replay, ShowReplaySettings::default_());
    EXPECT_EQ(show.multiview, ShowMultiview::empty());
    EXPECT_EQ(show.program, ShowProgramPicture::none());
    EXPECT_FALSE(show.syncTool.has_value());
    EXPECT_TRUE(show.notes.empty());
  }
}

TEST(LegacyShowFileV10To13, SchemaTenNeedsOnlyTheSampleRate) {
  const Show show =
      read(10, file(10, showObject({{"sampleRate", {{"hertz", 44100}}}}, json::array())));
  Show expected = expectedShow();
  expected.audio.sampleRate = {44100};
  EXPECT_EQ(show, expected);
  EXPECT_EQ(show.audio.resamplingQuality, AudioResamplingQuality::balancedLive);
  EXPECT_EQ(show.audio.playoutBufferDuration.milliseconds, 50);
  EXPECT_EQ(show.audio.hardwareBuffer.requestedFrameCount, 512);
}

TEST(LegacyShowFileV10To13, StoredHardwareBufferWithoutARequestStandsAtThirteen) {
  for (const json& buffer : {json{{"requestedFrameCount", nullptr}}, json::object()}) {
    json audio = kFullAudio;
    audio["hardwareBuffer"] = buffer;
    const Show show = read(13, file(13, showObject(audio, json::array())));
    EXPECT_EQ(show.audio.hardwareBuffer.requestedFrameCount, std::nullopt);
    // A version before the key came keeps the default request, whatever is stored.
    EXPECT_EQ(read(12, file(12, showObject(audio, json::array()))).audio.hardwareBuffer,
              (AudioHardwareBufferSettings{512}));
  }
}

TEST(LegacyShowFileV10To13, ShowAudioLackingAKeyOfItsVersionFails) {
  const CodingPath audioPath{std::string("show"), std::string("audio")};
  const std::pair<std::int64_t, const char*> cases[] = {
      {10, "sampleRate"},        {11, "sampleRate"},
      {11, "resamplingQuality"}, {12, "playoutBufferDuration"},
      {13, "resamplingQuality"}, {13, "hardwareBuffer"},
  };
  for (const auto& [version, key] : cases) {
    SCOPED_TRACE(std::to_string(version) + " " + key);
    json audio = kFullAudio;
    audio.erase(key);
    const auto error = failure(version, file(version, showObject(audio, json::array())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(error->key(), key);
    EXPECT_EQ(error->codingPath(), audioPath);
  }
  // Schema 10 has no resampling quality to miss.
  json audio = kFullAudio;
  audio.erase("resamplingQuality");
  EXPECT_NO_THROW(read(10, file(10, showObject(audio, json::array()))));
}

TEST(LegacyShowFileV10To13, InputsAreReadAsCurrentInputs) {
  // From schema 10 on, an input's later keys count and its sound is the current record.
  json camera = kCameraV9;
  camera["audio"] = json::parse(R"({"gain": {"decibels": -2}, "isMuted": false,
      "followsProgram": true, "mixAssignments": {"master": true},
      "channelSelection": {"mode": "mono", "firstChannel": 4}})");
  const Show show = read(10, file(10, showObject(kFullAudio, json::array({camera}))));
  ASSERT_EQ(show.inputs.size(), 1u);
  const ShowInput& input = show.inputs[0];
  EXPECT_EQ(input.isCardCollapsed, true);
  EXPECT_EQ(input.labelColor, ControlColor::teal);
  EXPECT_EQ(input.audio.channelSelection,
            (InputAudioChannelSelection{InputAudioChannelSelection::Mode::mono, 4}));
  EXPECT_EQ(input.audio.gain.decibels, -2);

  // The same input in a schema 9 file reads none of them.
  const ShowInput old = read(9, file(9, showObject(nullptr, json::array({camera})))).inputs.at(0);
  EXPECT_FALSE(old.isCardCollapsed.has_value());
  EXPECT_EQ(old.audio.channelSelection, InputAudioChannelSelection{});
}

// ---- Schema 14 ----

TEST(LegacyShowFileV14, StoredChainsStayAsStoredAndTheRestIsNew) {
  json show = showObject(kFullAudio, json::array({kCameraV9}));
  show["audioOutput"] = kAudioOutput;
  const Show read14 = read(14, file(14, show));

  Show expected = expectedShow();
  expected.audio.sampleRate = {44100};
  expected.audio.resamplingQuality = AudioResamplingQuality::highQuality;
  expected.audio.playoutBufferDuration = {80};
  expected.audio.hardwareBuffer = {256};
  expected.audio.mixEffectChains = {
      {AudioMix::busB, VST3EffectChain::empty(), AudioBuiltInEffects::neutral()},
      {AudioMix::master, VST3EffectChain::empty(), AudioBuiltInEffects::neutral()}};
  expected.legacyAudioOutput = storedAudioOutput();
  expected.inputs = {decodeJsonValue<ShowInput>(kCameraV9)};
  EXPECT_EQ(read14, expected);

  expectLaterAudioAtDefaults(read14.audio);
  EXPECT_TRUE(read14.animations.areTransformAnimationsEnabled);
  EXPECT_FALSE(read14.syncTool.has_value());
  EXPECT_TRUE(read14.notes.empty());
  EXPECT_TRUE(read14.dataSources.empty());
  EXPECT_TRUE(read14.controlMappings.empty());
  EXPECT_TRUE(read14.framingPresets.empty());
  EXPECT_EQ(read14.autoDirector, ShowAutoDirectorSettings::default_());
  EXPECT_EQ(read14.webRemote, ShowWebRemoteSettings::default_());
}

TEST(LegacyShowFileV14, LegacyAudioOutputAbsentOrNullIsNone) {
  json show = showObject(kFullAudio, json::array());
  EXPECT_FALSE(read(14, file(14, show)).legacyAudioOutput.has_value());
  show["audioOutput"] = nullptr;
  EXPECT_FALSE(read(14, file(14, show)).legacyAudioOutput.has_value());
}

TEST(LegacyShowFileV14, ShowAudioLackingAnyOfItsFiveKeysFails) {
  const CodingPath audioPath{std::string("show"), std::string("audio")};
  for (const char* key : {"sampleRate", "resamplingQuality", "playoutBufferDuration",
                          "hardwareBuffer", "mixEffectChains"}) {
    SCOPED_TRACE(key);
    json audio = kFullAudio;
    audio.erase(key);
    const auto error = failure(14, file(14, showObject(audio, json::array())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(error->key(), key);
    EXPECT_EQ(error->codingPath(), audioPath);
  }
}

TEST(LegacyShowFileV14, ExtraKeysAreIgnored) {
  json show = showObject(kFullAudio, json::array());
  const Show plain = read(14, file(14, show));
  show["workspace"] = "not a workspace";
  show["notes"] = 12;
  json top = file(14, show);
  top["savedBy"] = {{"anything", true}};
  EXPECT_EQ(read(14, top), plain);
}

// ---- Every layout of these schemas ----

TEST(LegacyShowFilesV9To18, RequiredKeysOfTheFileAndShow) {
  for (std::int64_t version = 9; version <= 18; ++version) {
    SCOPED_TRACE(version);
    const json show = showObject(version == 9 ? json(nullptr) : kFullAudio, json::array());
    ASSERT_NO_THROW(read(version, file(version, show)));

    const std::vector<std::string> showKeys =
        version == 9 ? std::vector<std::string>{"id", "name", "video", "inputs", "switcher"}
        : version <= 14
            ? std::vector<std::string>{"id", "name", "video", "audio", "inputs", "switcher"}
            : std::vector<std::string>{"id", "name", "video"};
    for (const std::string& key : showKeys) {
      SCOPED_TRACE(key);
      json partial = show;
      partial.erase(key);
      const auto error = failure(version, file(version, partial));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), DecodingError::Kind::keyNotFound);
      EXPECT_EQ(error->key(), key);
      EXPECT_EQ(error->codingPath(), CodingPath{std::string("show")});
    }
    for (const char* key : {"schemaVersion", "show"}) {
      json top = file(version, show);
      top.erase(key);
      const auto error = failure(version, top);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), DecodingError::Kind::keyNotFound);
      EXPECT_EQ(error->key(), key);
      EXPECT_TRUE(error->codingPath().empty());
    }
  }
}

TEST(LegacyShowFilesV9To18, MalformedValuesFailWithTheDecodersKind) {
  const json show = showObject(kFullAudio, json::array());
  struct Case {
    const char* what;
    json top;
    DecodingError::Kind kind;
  };
  json badID = file(14, show);
  badID["show"]["id"] = "0e1f2a3b-4c5d";
  json badName = file(14, show);
  badName["show"]["name"] = 5;
  json textVersion = file(14, show);
  textVersion["schemaVersion"] = "14";
  json fractionVersion = file(14, show);
  fractionVersion["schemaVersion"] = 14.5;
  json nullShow = file(14, show);
  nullShow["show"] = nullptr;
  json badQuality = file(14, show);
  badQuality["show"]["audio"]["resamplingQuality"] = "best";
  const Case cases[] = {
      {"malformed id", badID, DecodingError::Kind::dataCorrupted},
      {"name of the wrong type", badName, DecodingError::Kind::typeMismatch},
      {"version as text", textVersion, DecodingError::Kind::typeMismatch},
      {"version not whole", fractionVersion, DecodingError::Kind::dataCorrupted},
      {"show null", nullShow, DecodingError::Kind::valueNotFound},
      {"unknown quality", badQuality, DecodingError::Kind::dataCorrupted},
      {"top level not an object", json::array({14}), DecodingError::Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = failure(14, c.top);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind);
  }
}

TEST(LegacyShowFilesV9To18, TheStoredVersionIsNotComparedWithTheProbedOne) {
  const json show = showObject(kFullAudio, json::array());
  EXPECT_EQ(read(14, file(3, show)), read(14, file(14, show)));
  EXPECT_EQ(read(11, file(117, show)), read(11, file(11, show)));
}

TEST(LegacyShowFilesV9To18, OtherVersionsAreNotReadHere) {
  const json top = file(8, showObject(nullptr, json::array()));
  for (std::int64_t version : {-1, 0, 8, 19, 116}) {
    SCOPED_TRACE(version);
    EXPECT_THROW(read(version, top), Error);
  }
}

TEST(LegacyShowFilesV9To18, ReadsFromFileBytes) {
  const std::string bytes = file(12, showObject(kFullAudio, json::array({kCameraV9}))).dump(2);
  std::optional<Show> show;
  decodeDocument(bytes, [&show](const Decoder& d) { show = readLegacyShowFileV9To18(12, d); });
  ASSERT_TRUE(show);
  EXPECT_EQ(show->audio.playoutBufferDuration.milliseconds, 80);
  EXPECT_EQ(show->inputs.size(), 1u);
}

// ---- Schemas 15 to 18 ----

// A show in the current layout with aux bus returns into Master.
Show currentShow() {
  Show show = expectedShow();
  show.notes = "Second half from the balcony";
  (*show.audio.auxBusReturnsToMaster)[AudioMix::busA] = true;
  show.audio.muteFadeMilliseconds = 250;
  show.inputs = {decodeJsonValue<ShowInput>(kCameraV9)};
  return show;
}

TEST(LegacyShowFileV15To18, CurrentShowIsReadAsStoredExceptSchema17sBusReturns) {
  const Show stored = currentShow();
  const json object = json::parse(encodeJson(stored));
  for (std::int64_t version : {15, 16, 18}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(read(version, file(version, object)), stored);
  }
  // Schema 18 reads what the current show reader reads from the same object.
  EXPECT_EQ(read(18, file(18, object)), decodeJsonValue<Show>(object));

  Show reset = stored;
  reset.audio.auxBusReturnsToMaster = AudioBusMasterReturnSettings::default_();
  EXPECT_EQ(read(17, file(17, object)), reset);

  json withoutReturns = object;
  withoutReturns["audio"].erase("auxBusReturnsToMaster");
  EXPECT_EQ(read(17, file(17, withoutReturns)), reset);
}

TEST(LegacyShowFileV15To18, KeysTheFileLacksTakeTheCurrentReadersDefaults) {
  const json minimal = {{"id", kShowID.string()}, {"name", "Friday Stream"}, {"video", kVideo}};
  Show expected = Show::new_(kShowID);
  expected.name = "Friday Stream";
  expected.video = storedVideo();
  for (std::int64_t version = 15; version <= 18; ++version) {
    SCOPED_TRACE(version);
    EXPECT_EQ(read(version, file(version, minimal)), expected);
  }
}

}  // namespace
}  // namespace file_legacy_show_files_v9_18_test
}  // namespace vorlantic

#include <gtest/gtest.h>

#include <set>

#include "model/sources/input_source_settings.h"
#include "model/sources/network_listening.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_input_source_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

template <class Settings>
InputSourceSettings fromRecord(std::string_view json) {
  return InputSourceSettings(decodeJson<Settings>(json));
}

struct KindCase {
  const char* kind;
  const char* settings;  // the least the record accepts
  std::size_t index;
  std::string_view label;
  InputSourceSettings (*record)(std::string_view);
};

const KindCase kinds[] = {
    {"blackmagic", R"({"persistentIdentifier":"DeckLink-1"})", 0, "BM",
     fromRecord<BlackmagicInputSettings>},
    {"composite", R"({"layers":[]})", 1, "COMPOSITE", fromRecord<CompositeInputSettings>},
    {"coreAudio", R"({"deviceUID":"alsa_input.usb-mic"})", 2, "AUDIO",
     fromRecord<AudioDeviceInputSettings>},
    {"image", R"({"items":[]})", 3, "IMAGE", fromRecord<ImageInputSettings>},
    {"media", R"({"items":[]})", 4, "MEDIA", fromRecord<MediaFileInputSettings>},
    {"ndi", R"({"sourceName":"STUDIO - Cam 1"})", 5, "NDI", fromRecord<NDIInputSettings>},
    {"network", R"({"transport":"srt","direction":"listen"})", 6, "NETWORK",
     fromRecord<NetworkInputSettings>},
    {"overlay", R"({})", 7, "OVERLAY", fromRecord<LocalHTMLOverlaySettings>},
    {"replay", R"({})", 8, "REPLAY", fromRecord<ReplayInputSettings>},
    {"statistics", R"({})", 9, "STATISTICS", fromRecord<StatisticsInputSettings>},
    {"uvc", R"({"deviceUniqueID":"usb-046d-0825"})", 10, "CAMERA", fromRecord<UVCInputSettings>},
    {"web", R"({"urlString":"https://example.com/scores"})", 11, "WEB",
     fromRecord<WebInputSettings>},
    {"window", R"({"applicationBundleID":"org.example.Browser"})", 12, "WINDOW",
     fromRecord<WindowCaptureSettings>},
};

std::string stored(std::string_view kind, std::string_view settings) {
  return R"({"kind":")" + std::string(kind) + R"(","settings":)" + std::string(settings) + "}";
}

TEST(SourcesInputSourceSettings, EveryKindDecodesToItsCaseAndEncodesBackExactly) {
  for (const KindCase& c : kinds) {
    SCOPED_TRACE(c.kind);
    const auto source = decoded<InputSourceSettings>(stored(c.kind, c.settings));
    EXPECT_EQ(source.value().index(), c.index);
    EXPECT_EQ(source, c.record(c.settings));
    EXPECT_EQ(source.operatorTypeLabel(), c.label);

    // The settings object is the record's own coding, under its kind.
    const Json json = encoded(source);
    const Json record = std::visit([](const auto& r) { return encoded(r); }, source.value());
    EXPECT_EQ(json, (Json{{"kind", c.kind}, {"settings", record}}));
    EXPECT_EQ(decoded<InputSourceSettings>(json.dump()), source);
  }
}

TEST(SourcesInputSourceSettings, KindStringsAreExact) {
  for (const char* kind :
       {"coreaudio", "CoreAudio", "COREAUDIO", "CAMERA", "camera", "Uvc", "ndi ", "", "input"}) {
    const DecodingError error =
        decodingError<InputSourceSettings>(stored(kind, R"({"deviceUID":"a"})"));
    EXPECT_EQ(error.kind(), Kind::dataCorrupted) << kind;
    EXPECT_NE(error.debugDescription().find(kind), std::string::npos) << error.debugDescription();
    EXPECT_EQ(codingPathText(error.codingPath()), "kind");
  }
  EXPECT_EQ(decodingError<InputSourceSettings>(R"({"settings":{}})").kind(), Kind::keyNotFound);
  EXPECT_EQ(decodingError<InputSourceSettings>(R"({"kind":5,"settings":{}})").kind(),
            Kind::typeMismatch);
  EXPECT_EQ(decodingError<InputSourceSettings>(R"({"kind":null,"settings":{}})").kind(),
            Kind::valueNotFound);
}

TEST(SourcesInputSourceSettings, SettingsAreRequiredAndDecodedByTheirKind) {
  const DecodingError missing = decodingError<InputSourceSettings>(R"({"kind":"composite"})");
  EXPECT_EQ(missing.kind(), Kind::keyNotFound);
  EXPECT_EQ(missing.key(), "settings");

  // Settings of another kind are refused by the kind's record; no kind is guessed.
  const DecodingError refused =
      decodingError<InputSourceSettings>(stored("network", R"({"layers":[]})"));
  EXPECT_EQ(refused.kind(), Kind::keyNotFound);
  EXPECT_EQ(refused.key(), "transport");
  EXPECT_EQ(codingPathText(refused.codingPath()), "settings");

  EXPECT_EQ(decodingError<InputSourceSettings>(stored("replay", R"({"folderPath":1})")).kind(),
            Kind::typeMismatch);
}

TEST(SourcesInputSourceSettings, UnknownKeysAreLostOnTheNextSave) {
  const auto source = decoded<InputSourceSettings>(
      R"({"kind":"composite","settings":{"layers":[]},"priority":3,"isOnAir":true})");
  EXPECT_EQ(source, InputSourceSettings(CompositeInputSettings::empty()));
  EXPECT_EQ(encoded(source), Json::parse(R"({"kind":"composite","settings":{"layers":[]}})"));
}

TEST(SourcesInputSourceSettings, EqualityNeedsTheSameCaseAndEqualRecords) {
  const Uuid input = *Uuid::parse("33333333-3333-4333-8333-333333333333");
  const CompositeLayer first{*Uuid::parse("11111111-1111-4111-8111-111111111111"),
                             input,
                             true,
                             std::nullopt,
                             1,
                             std::nullopt};
  CompositeLayer second = first;
  second.id = *Uuid::parse("22222222-2222-4222-8222-222222222222");
  EXPECT_EQ(InputSourceSettings(CompositeInputSettings{{first, second}}),
            InputSourceSettings(CompositeInputSettings{{first, second}}));
  EXPECT_NE(InputSourceSettings(CompositeInputSettings{{first, second}}),
            InputSourceSettings(CompositeInputSettings{{second, first}}));
  // Both records are empty values, yet the kinds differ.
  EXPECT_NE(InputSourceSettings(ReplayInputSettings{}),
            InputSourceSettings(StatisticsInputSettings{}));
  EXPECT_NE(InputSourceSettings(CompositeInputSettings::empty()),
            decoded<InputSourceSettings>(stored("image", R"({"items":[]})")));
}

TEST(SourcesInputSourceSettings, LabelsDifferForEveryKind) {
  std::set<std::string_view> labels;
  for (const KindCase& c : kinds) labels.insert(c.record(c.settings).operatorTypeLabel());
  EXPECT_EQ(labels.size(), std::size(kinds));
}

struct Input {
  Uuid id;
  std::string name;
  InputSourceSettings source;
};

TEST(SourcesInputSourceSettings, NamedNetworkInputsOfAShow) {
  const Uuid a = *Uuid::parse("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
  const Uuid b = *Uuid::parse("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb");
  const Uuid c = *Uuid::parse("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
  const auto rtmp = NetworkInputSettings::new_(NetworkInputTransport::rtmp);
  const auto srt = NetworkInputSettings::new_(NetworkInputTransport::srt);
  const std::vector<Input> inputs{
      {a, "Stage", rtmp},
      {b, "Graphics", CompositeInputSettings::empty()},
      {c, "Door", srt},
  };
  EXPECT_EQ(NamedNetworkInput::all(inputs),
            (std::vector<NamedNetworkInput>{{"Stage", rtmp}, {"Door", srt}}));
  EXPECT_EQ(NamedNetworkInput::all(inputs, c), (std::vector<NamedNetworkInput>{{"Stage", rtmp}}));
  EXPECT_EQ(NamedNetworkInput::all(inputs, b).size(), 2u);
}

}  // namespace
}  // namespace sources_input_source_settings_test
}  // namespace vorlantic

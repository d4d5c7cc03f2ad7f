#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/audio/audio_bus_settings.h"
#include "model/automation/automation_action_context.h"
#include "model/control/show_control_mapping.h"
#include "model/data/show_data_source.h"
#include "model/input/show_input.h"
#include "model/input/show_input_targets.h"
#include "model/outputs/replay_settings.h"
#include "model/outputs/stream_destination.h"
#include "model/picture/framing_preset.h"

namespace vorlantic {
namespace control_mapping_problems_test {
namespace {

using Kind = AutomationActionKind;
using Verb = AutomationActionVerb;

Uuid numbered(int n) {
  std::string text = "00000000-0000-4000-8000-0000000000";
  text.push_back(static_cast<char>('0' + n / 10));
  text.push_back(static_cast<char>('0' + n % 10));
  return *Uuid::parse(text);
}

ShowInput input(int n, std::string name, InputSourceSettings source) {
  ShowInput made;
  made.id = numbered(n);
  made.name = std::move(name);
  made.source = std::move(source);
  return made;
}

// A small show: a camera, a microphone, a composite with one layer, a split stereo
// input, a media player without a folder and an NDI source that sends only sound.
struct Fixture {
  const Uuid camera = numbered(1), microphone = numbered(2), composite = numbered(3),
             piano = numbered(4), media = numbered(5), ndi = numbered(6), layer = numbered(40),
             firstStrip = numbered(41), secondStrip = numbered(42), dataSource = numbered(43),
             bucket = numbered(44), destination = numbered(45), preset = numbered(46),
             gone = numbered(99);

  std::vector<ShowInput> inputs;
  std::vector<ShowDataSource> dataSources;
  std::vector<ReplayBucketDefinition> buckets;
  std::vector<StreamDestination> destinations;
  std::vector<AudioBusSettings> buses;
  std::vector<FramingPreset> presets;

  Fixture() {
    inputs.push_back(input(1, "Cam 2", UVCInputSettings{}));
    inputs.push_back(input(2, "Mic", AudioDeviceInputSettings{}));
    CompositeInputSettings layers;
    CompositeLayer shown;
    shown.id = layer;
    shown.inputID = camera;
    layers.layers.push_back(shown);
    inputs.push_back(input(3, "Wide", layers));
    ShowInput split = input(4, "Piano", AudioDeviceInputSettings{});
    split.audio.channelSelection = {InputAudioChannelSelection::Mode::stereo, 3};
    split.audio.split = InputAudioSplit{};
    split.audio.split->isEnabled = true;
    split.audio.split->firstStripID = firstStrip;
    split.audio.split->stripID = secondStrip;
    inputs.push_back(split);
    inputs.push_back(input(5, "Clips", MediaFileInputSettings{}));
    NDIInputSettings soundOnly;
    soundOnly.streamQuality = NDIStreamQuality::audioOnly;
    inputs.push_back(input(6, "Booth", soundOnly));
    dataSources.push_back({dataSource,
                           "Scores",
                           DataSourceOrigin::localFile("a.csv"),
                           {CSVDataFormat{}},
                           DataSourceRefreshPolicy::manual(),
                           std::nullopt});
    buckets.push_back({bucket, "Replays"});
    StreamDestination stream;
    stream.id = destination;
    destinations.push_back(stream);
    buses.push_back({AudioMix::busA, "Band", std::nullopt});
    FramingPreset framing;
    framing.id = preset;
    presets.push_back(framing);
  }

  std::vector<std::string> problems(const AutomationAction& action, bool withBuses = true) const {
    return ShowControlMapping::problems(action, inputs, dataSources, buckets, destinations,
                                        withBuses ? std::optional(buses) : std::nullopt, presets);
  }
};

AutomationAction action(Kind kind, std::optional<Uuid> target = {}) {
  AutomationAction made;
  made.id = Uuid::random();
  made.targetInputID = target;
  made.kind = std::move(kind);
  return made;
}

TEST(ControlMappingProblems, ProblemsOfOneAction) {
  const Fixture show;
  const Uuid program = AutomationAction::programTargetID();
  AutomationAction awaitingVerb = action(Kind::Cut{}, show.camera);
  awaitingVerb.awaitsVerb = true;
  AutomationAction awaitingSource = action(Kind::Mute{});
  awaitingSource.awaitsSource = true;
  AutomationAction awaitingSourceShowWide = action(Kind::ToggleStreaming{});
  awaitingSourceShowWide.awaitsSource = true;

  struct Case {
    AutomationAction action;
    std::vector<std::string> texts;
  };
  using Texts = std::vector<std::string>;
  const Case cases[] = {
      {awaitingVerb, {"Choose what it does."}},
      {awaitingSource, {"Choose which source it acts on."}},
      {awaitingSourceShowWide, {}},
      {action(Kind::MuteMix{AudioMix::busC}),
       {"Bus C is not used in this Show: add it, or choose another mix."}},
      {action(Kind::SetMixGain{AudioMix::busA, -6}), {}},
      {action(Kind::ToggleMixMute{AudioMix::master}), {}},
      {action(Kind::NextDataRow{}), {"Choose which data source it moves."}},
      {action(Kind::GoToDataRow{show.gone, 2}),
       {"The data source it moved was removed: choose another."}},
      {action(Kind::ReadDataSource{show.dataSource}), {}},
      {action(Kind::PlayReplayBucket{show.gone}),
       {"The replay bucket it named was removed: choose another."}},
      {action(Kind::ClearReplayBucket{}), {}},
      {action(Kind::SelectReplayBucket{}), {"Choose which replay bucket it selects."}},
      {action(Kind::SelectReplayBucket{show.bucket}), {}},
      {action(Kind::ToggleStreamDestination{show.gone}),
       {"The stream destination it switched was removed: choose another."}},
      {action(Kind::ToggleStreamDestination{}), {"Choose which stream destination it switches."}},
      {action(Kind::ToggleStreamDestination{show.destination}), {}},
      {action(Kind::StopTheShow{}, show.camera), {}},
      {action(Kind::Cut{}), {"Choose which source it acts on."}},
      {action(Kind::Cut{}, show.gone), {"The source it acted on was removed: choose another."}},
      {action(Kind::Cut{}, program),
       {"Program can only have its Video FX switched: choose a source."}},
      {action(Kind::ToggleVideoEffect{InputVideoEffects::Kind::blur}, program), {}},
      {action(Kind::EnableVideoEffect{}, program), {"Choose which Video FX it switches."}},
      {action(Kind::Cut{}, show.secondStrip),
       {"A single strip can only be muted, soloed or set in level."}},
      {action(Kind::SetGain{-3}, show.secondStrip), {}},
      {action(Kind::Mute{}, show.firstStrip), {}},
      {action(Kind::Play{}, show.camera),
       {"Play does nothing to Cam 2, a CAMERA source. Choose another source or action."}},
      {action(Kind::ReloadInput{}, show.media),
       {"Reload the source does nothing to Clips, a MEDIA source. Choose another source or "
        "action."}},
      {action(Kind::CameraHome{}, show.ndi),
       {"Camera home does nothing to Booth, a NDI source. Choose another source or action."}},
      {action(Kind::ShowCompositeLayer{}, show.composite),
       {"Choose which of the Composite's layers it shows and hides."}},
      {action(Kind::ToggleCompositeLayer{show.gone}, show.composite),
       {"The Composite layer it showed and hid was removed: choose another."}},
      {action(Kind::HideCompositeLayer{show.layer}, show.composite), {}},
      {action(Kind::RecallFramingPreset{std::nullopt, show.gone, 0}, show.composite),
       {"Choose which framing preset it recalls.",
        "The Composite layer it framed was removed: choose another."}},
      {action(Kind::RecallFramingPreset{show.gone, std::nullopt, 0}, show.camera),
       {"The framing preset it recalled was removed: choose another."}},
      {action(Kind::RecallFramingPreset{show.preset, show.layer, 0}, show.composite), {}},
      {action(Kind::RecallFramingPreset{show.preset, show.layer, 0}, show.camera),
       {"The Composite layer it framed was removed: choose another."}},
  };
  for (const Case& c : cases) EXPECT_EQ(show.problems(c.action), Texts(c.texts)) << c.texts.size();

  // Without a bus list, mixes are not examined.
  EXPECT_TRUE(show.problems(action(Kind::MuteMix{AudioMix::busC}), false).empty());
  // A mix problem does not stop the rules that follow.
  EXPECT_EQ(show.problems(action(Kind::MuteMix{AudioMix::busC})).size(), 1u);
}

TEST(ControlMappingProblems, ProblemsOfAMapping) {
  const Fixture show;
  ShowControlMapping mapping;
  mapping.id = numbered(70);
  mapping.trigger = ControlTriggerIdentity::keyboard(40, {});
  mapping.steps = {{action(Kind::Cut{}, show.camera), 0}};
  EXPECT_TRUE(mapping
                  .problems(show.inputs, show.dataSources, show.buckets, show.destinations,
                            show.buses, show.presets)
                  .empty());

  mapping.steps = {{action(Kind::Cut{}), 0}};
  EXPECT_EQ(mapping.problems(show.inputs, show.dataSources, show.buckets, show.destinations,
                             show.buses, show.presets),
            (std::vector<std::string>{"Choose which source it acts on."}));

  mapping.trigger = ControlTriggerIdentity::retiredStreamDeck("3");
  mapping.steps.push_back({action(Kind::Cut{}, show.camera), 100});
  mapping.steps.push_back(
      {action(Kind::RecallFramingPreset{std::nullopt, show.gone, 0}, show.composite), 0});
  EXPECT_EQ(mapping.problems(show.inputs, show.dataSources, show.buckets, show.destinations,
                             std::nullopt, show.presets),
            (std::vector<std::string>{
                "No key is learned for it yet: press Learn\u2026 and then the key.",
                "Step 1: Choose which source it acts on.",
                "Step 3: Choose which framing preset it recalls.",
                "Step 3: The Composite layer it framed was removed: choose another."}));
}

TEST(ControlMappingProblems, TargetNames) {
  Fixture show;
  EXPECT_EQ(targetName(show.inputs, show.camera), std::optional<std::string>("Cam 2"));
  EXPECT_EQ(targetName(show.inputs, AutomationAction::programTargetID()),
            std::optional<std::string>("Program"));
  EXPECT_EQ(targetName(show.inputs, show.firstStrip),
            std::optional<std::string>("Piano \u00B7 Ch 3"));
  EXPECT_EQ(targetName(show.inputs, show.secondStrip),
            std::optional<std::string>("Piano \u00B7 Ch 4"));
  EXPECT_FALSE(targetName(show.inputs, show.gone));
  EXPECT_TRUE(isStripTarget(show.inputs, show.secondStrip));
  EXPECT_FALSE(isStripTarget(show.inputs, show.piano));
  EXPECT_FALSE(isStripTarget(show.inputs, show.gone));
  EXPECT_EQ(strip(show.inputs, show.piano)->side, InputAudioSplitChannel::first);
  EXPECT_EQ(strip(show.inputs, show.secondStrip)->input, &show.inputs[3]);

  show.inputs[3].audio.split->isEnabled = false;
  EXPECT_EQ(targetName(show.inputs, show.secondStrip),
            std::optional<std::string>("Piano \u00B7 Ch 4 (joined)"));
  show.inputs[3].audio.channelSelection.firstChannel = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(targetName(show.inputs, show.secondStrip),
            std::optional<std::string>("Piano \u00B7 Ch 9223372036854775808 (joined)"));

  ShowControlMapping mapping;
  mapping.steps = {{action(Kind::Mute{}, show.secondStrip), 0}};
  show.inputs[3].audio.channelSelection.firstChannel = 1;
  EXPECT_EQ(mapping.spokenName(show.inputs), "Mute (Piano \u00B7 Ch 2 (joined))");
}

TEST(ControlMappingProblems, VerbsThatFitAnInput) {
  const Fixture show;
  const AutomationActionContext none(false, false);
  const AutomationActionContext both(true, true);
  const ShowInput& camera = show.inputs[0];
  const ShowInput& microphone = show.inputs[1];
  const ShowInput& composite = show.inputs[2];
  const ShowInput& media = show.inputs[4];
  const ShowInput& soundOnlyNDI = show.inputs[5];

  NetworkInputSettings rtsp;
  rtsp.transport = NetworkInputTransport::rtsp;
  NetworkInputSettings srt;
  srt.transport = NetworkInputTransport::srt;
  MediaFileInputSettings folder;
  folder.folderPath = "/media";

  EXPECT_FALSE(applies(Verb::setPhoneZoom, input(7, "Phone", rtsp), none));
  EXPECT_TRUE(applies(Verb::setPhoneZoom, input(7, "Phone", srt), none));
  EXPECT_FALSE(applies(Verb::cameraHome, soundOnlyNDI, none));
  EXPECT_TRUE(applies(Verb::cameraHome, input(8, "PTZ", NDIInputSettings{}), none));
  EXPECT_FALSE(applies(Verb::reloadInput, media, none));
  EXPECT_TRUE(applies(Verb::reloadInput, input(9, "Folder", folder), none));
  EXPECT_TRUE(applies(Verb::cut, microphone, none));  // a microphone has sound
  EXPECT_FALSE(applies(Verb::overlayIn, microphone, none));
  EXPECT_FALSE(applies(Verb::mute, camera, none));
  EXPECT_TRUE(applies(Verb::showCompositeLayer, composite, none));
  EXPECT_FALSE(
      applies(Verb::showCompositeLayer, input(10, "Empty", CompositeInputSettings{}), none));
  EXPECT_TRUE(applies(Verb::play, media, none));
  for (Verb verb : {Verb::playReplayBucket, Verb::clearReplayBucket, Verb::nextDataRow}) {
    EXPECT_FALSE(applies(verb, camera, none));
    EXPECT_TRUE(applies(verb, camera, both));
  }
  EXPECT_TRUE(applies(Verb::toggleFadeToBlack, microphone, none));

  EXPECT_EQ(AutomationActionContext(show.inputs, show.dataSources),
            AutomationActionContext(false, true));
  std::vector<ShowInput> withReplay = show.inputs;
  withReplay.push_back(input(11, "Replay", ReplayInputSettings{}));
  EXPECT_EQ(AutomationActionContext(withReplay, {}), AutomationActionContext(true, false));

  int showWide = 0;
  for (Verb verb : allAutomationActionVerbs) showWide += isShowWide(verb) ? 1 : 0;
  EXPECT_EQ(showWide, 39);
  EXPECT_TRUE(isShowWide(Verb::clearSolo));
  EXPECT_FALSE(isShowWide(Verb::toggleInputTransformAnimation));
  EXPECT_EQ(doesNotFitText(Verb::overlayIn, microphone),
            "Show as overlay does nothing to Mic, a AUDIO source.");
}

}  // namespace
}  // namespace control_mapping_problems_test
}  // namespace vorlantic

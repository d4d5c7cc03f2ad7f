// The show-opened block of shows read from show files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/file/show_file_codec.h"
#include "model/journal/show_opened_journal_entries.h"
#include "model/show/show.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace journal_show_opened_entries_test {
namespace {

using testsupport::id;
using testsupport::input;

using Lines = std::vector<std::string>;

// The show as opening its file gives it; the file must need no repair.
Show opened(const Show& show) {
  const nlohmann::json file = {{"schemaVersion", ShowFileCodec::currentSchemaVersion},
                               {"show", parseJson(encodeJson(show))}};
  ShowOpenRepair::Result result = ShowFileCodec::decodeRepairing(writeJson(file), std::nullopt);
  EXPECT_EQ(result.changes, Lines{});
  return std::move(result.show);
}

Lines rendered(const std::vector<JournalEntry>& lines) {
  Lines result;
  for (const JournalEntry& line : lines)
    result.push_back(std::string(journalLevelTag(line.level)) + " " + line.text);
  return result;
}

// A show with every kind of input and most of what the block describes.
Show richShow() {
  Show show = Show::new_(id(250));
  show.name = "Evening news";
  show.webRemote.isEnabled = true;
  show.webRemote.password = "secret";
  show.webRemote.isInternetEnabled = true;
  show.audio.mixMutes[AudioMix::busB] = true;
  show.audio.buses = std::vector<AudioBusSettings>{{AudioMix::busA, "Drums", ControlColor::amber},
                                                   {AudioMix::busB, "", std::nullopt}};
  show.audio.muteFadeMilliseconds = 0;
  VST3EffectSlot gate;
  gate.id = id(240);
  gate.plugin = {"com.example.gate", "0123456789ABCDEF0123456789ABCDEF", "Gate", "Example", "1",
                 std::nullopt};
  gate.isBypassed = true;
  show.audio.mixEffectChains[0].effectChain.effects = {gate};

  ShowInput blackmagic = input(1, "Deck", BlackmagicInputSettings{"BM-1", "DeckLink Mini"});
  blackmagic.isArmedForInputRecording = true;
  blackmagic.videoEffects = InputVideoEffects{};
  blackmagic.videoEffects->noiseReduction.isOn = true;

  ShowInput camera = input(2, "Cam 1", UVCInputSettings{"usb-cam-1", std::nullopt, std::nullopt});
  camera.colorAdjustment = InputColorAdjustment{};
  camera.colorAdjustment->look = InputColorLook{"/Looks/Film.cube", 0.8};
  camera.chromaKey = InputChromaKey{};
  camera.chromaKey->keyColour = {0, 1, 0};
  camera.labelColor = ControlColor::red;
  camera.transform = InputTransform{};
  camera.transform->shape = InputFrameShape{0.125, 0, "#FFFFFF"};
  SourceAutomation on;
  on.id = id(200);
  AutomationAction cut;
  cut.id = id(203);
  on.actions = {cut};
  SourceAutomation off = on;
  off.id = id(201);
  off.isEnabled = false;
  camera.automations = {on, off, [&] {
                          SourceAutomation third = on;
                          third.id = id(202);
                          return third;
                        }()};

  ShowInput host = input(3, "Host mic", AudioDeviceInputSettings{"mic-1", std::nullopt});
  host.audio.split = InputAudioSplit{};
  host.audio.split->isEnabled = true;
  host.audio.split->stripID = id(230);
  host.audio.split->firstStripID = id(231);
  host.audio.split->balance = 0.5;  // not the main strip's: not listed
  host.audio.builtInEffects.limiter.isOn = true;
  host.isArmedForInputRecording = true;

  ShowInput guest = input(4, "Guest mic", AudioDeviceInputSettings{"mic-2", std::nullopt});
  guest.audio.balance = -0.2;

  ImageInputSettings images;
  images.items = {{id(210), "/Pictures/slide.png"}};
  ShowInput image = input(5, "Slides", images);

  MediaFileInputSettings clips;
  clips.items = {{id(211), "/Movies/clip.mov"}};
  ShowInput media = input(6, "Clips", clips);

  ShowInput ndi = input(
      7, "Remote", NDIInputSettings{"STUDIO (Program)", std::nullopt, std::nullopt, std::nullopt});

  NetworkInputSettings network = NetworkInputSettings::new_(NetworkInputTransport::srt);
  network.direction = NetworkInputDirection::internet;
  network.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, std::nullopt};
  network.latencyMilliseconds = 120;
  network.tallyKey = NetworkInputSettings::generatedTallyKey();
  ShowInput phone = input(8, "Phone", network);

  LocalHTMLOverlaySettings overlaySettings;
  overlaySettings.packageDirectoryPath = "/Overlays/Lower third";
  overlaySettings.parameterFonts = {{"title", OverlayTextFont("Inter", std::string("Inter-Bold"))},
                                    {"body", "Inter"}};
  ShowInput overlay = input(9, "Lower third", overlaySettings);

  ShowInput replay = input(10, "Replay", ReplayInputSettings{});

  ShowInput stats = input(
      11, "Stats", StatisticsInputSettings({StatisticsSection::streams, StatisticsSection::disk}));

  WebInputSettings page;
  page.urlString = "https://example.com/scores";
  ShowInput web = input(12, "Scores", page);

  WindowCaptureSettings window;
  window.applicationBundleID = "org.mozilla.firefox";
  window.capturesAudio = false;
  ShowInput screen = input(13, "Screen", window);

  CompositeInputSettings layers;
  CompositeLayer first;
  first.id = id(220);
  first.inputID = id(2);
  first.transform = InputTransform{};
  first.transform->width = 0.5;
  first.transform->height = 0.5;
  first.transform->shape = InputFrameShape{1, 0, "#FFFFFF"};
  CompositeLayer second;
  second.id = id(221);
  second.inputID = id(12);
  second.isVisible = false;
  CompositeLayer third = first;
  third.id = id(222);
  third.isVisible = false;
  third.transform->shape.reset();
  layers.layers = {first, second, third};
  ShowInput studio = input(14, "Studio", layers);

  show.inputs = {blackmagic, camera,  host,   guest, image, media,  ndi,
                 phone,      overlay, replay, stats, web,   screen, studio};

  ShowControlMapping hotkey;
  hotkey.id = id(150);
  hotkey.trigger = ControlTriggerIdentity::keyboard(5, {});
  hotkey.steps = {HotkeyStep{cut, 0}};
  hotkey.steps[0].action.id = id(151);
  show.controlMappings = {hotkey};
  FramingPreset wide{id(160), "Wide", InputTransform{}};
  FramingPreset close{id(161), "Close", InputTransform{}};
  show.framingPresets = {wide, close};
  show.notes = "Call the guest";
  show.outputs.recording.leavesOutOverlays = true;
  show.outputs.recording.folderPath = "/Recordings";
  show.outputs.inputRecording.folderPath = "/Recordings/Inputs";
  show.multiview.clickAction = MultiviewClickAction::cut;
  show.program.colorAdjustment = InputColorAdjustment{};
  show.program.colorAdjustment->exposureStops = 0.5;
  show.syncTool = ShowSyncTool{};
  show.syncTool->referenceSoundInputID = id(3);
  show.syncTool->cameraInputIDs = {id(2)};
  show.outputs.isNDIOn = true;
  show.outputs.meeting.isCameraOn = true;
  show.outputs.meeting.cameraSource = MeetingOutputSettings::CameraSource::input(id(2));
  PlenavoOutputSettings::Platform platform;
  platform.url = "rtmps://live.example.com/app";
  platform.key = "stream-key";
  show.outputs.stream.plenavoOutputs.set(PlenavoOutputSlot::out1, platform);
  show.outputs.ndi.sendsMultiview = true;
  return show;
}

TEST(ShowOpenedJournal, ARichShow) {
  const Show show = opened(richShow());
  const Lines lines = rendered(ShowOpenedJournalEntries::make(
      show, show.inputs, std::string("NDI extra addresses: 10.0.0.2"), false));
  const Lines expected = {
      "NOTICE Show opened: Evening news \u2014 14 input(s) configured",
      "NOTICE Web remote on, port 49722",
      "NOTICE Web remote over the internet on",
      "NOTICE Muted: Bus B",
      "INFO Buses: Bus A (Drums, amber), Bus B",
      "INFO Audio split: Host mic",
      "INFO Balance: Guest mic L 20",
      "INFO Built-in FX \u00B7 Host mic \u00B7 Ch 1: limiter (gain 0 dB, ceiling \u22121 dBTP, "
      "release 50 ms)",
      "INFO FX \u00B7 Master: Gate (bypassed)",
      "INFO Mute fade: 0 ms",
      "INFO Controls: 1 hotkey(s) \u2014 1 on a key, 0 without one",
      "INFO Framing presets: 1 'Wide', 2 'Close'",
      "INFO Notes: 14 characters",
      "INFO Recording: without overlays",
      "INFO Recording folder: /Recordings",
      "INFO Input recording folder: /Recordings/Inputs",
      "INFO Multiview: the standard layout; clicking a source: Cut to Program",
      "INFO Program picture: colour adjusted",
      "INFO Sync Cameras and Audio: reference Host mic; cameras Cam 1; other sounds none",
      "INFO Saved on, so started again: NDI output",
      "INFO Vorlantic Camera: on, showing \"Cam 1\"",
      "INFO Plenavo outputs remembered: Output 1 (live.example.com)",
      "INFO NDI set to send: Program, Multiview",
      "INFO NDI extra addresses: 10.0.0.2",
      "INFO Configured input: Deck [BM], armed for input recording, Video FX: Noise reduction "
      "(noise reduction not available on this computer)",
      "INFO Configured input: Cam 1 [CAMERA], LUT \u201CFilm.cube\u201D at 80%, chroma key on, "
      "rules: 2 on, 1 off, label colour red, corners 13%",
      "INFO Configured input: Host mic [AUDIO], armed for input recording",
      "INFO Configured input: Guest mic [AUDIO]",
      "INFO Configured input: Slides [IMAGE]",
      "INFO Configured input: Clips [MEDIA]",
      "INFO Configured input: Remote [NDI]",
      "INFO Configured input: Phone [NETWORK], over the internet, Helsinki, no address yet, "
      "latency 120 ms, tally key for Vorlantic Cam",
      "INFO Configured input: Lower third [OVERLAY], text fonts: body Inter, title Inter "
      "(Inter-Bold)",
      "INFO Configured input: Replay [REPLAY]",
      "INFO Configured input: Stats [STATISTICS], showing stream destinations, disk space",
      "INFO Configured input: Scores [WEB]",
      "INFO Configured input: Screen [WINDOW], a window of org.mozilla.firefox, sound off, "
      "pointer shown",
      "INFO Configured input: Studio [COMPOSITE], layer Cam 1 fully round, layer Scores hidden, "
      "layer 3 \u00B7 Cam 1 hidden",
  };
  ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("stream-key"), std::string::npos) << line;
  }
}

TEST(ShowOpenedJournal, NoiseReductionNoteOnlyWithoutTheFilter) {
  const Show show = opened(richShow());
  const Lines lines = rendered(ShowOpenedJournalEntries::make(show, show.inputs, std::nullopt));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("not available"), std::string::npos) << line;
    EXPECT_EQ(line.find("NDI extra addresses"), std::string::npos) << line;
  }
  EXPECT_EQ(lines.at(23),
            "INFO Configured input: Deck [BM], armed for input recording, Video FX: Noise "
            "reduction");
}

// What opening a file repairs away, given to the block as the live engine could be.
TEST(ShowOpenedJournal, InputsAsGiven) {
  ShowInput guest = input(4, "Guest mic", AudioDeviceInputSettings{"mic-2", std::nullopt});
  guest.audio.channelSelection.mode = InputAudioChannelSelection::Mode::mono;
  guest.audio.split = InputAudioSplit{};
  guest.audio.split->isEnabled = true;
  guest.isArmedForInputRecording = true;
  guest.videoEffects = InputVideoEffects{};
  guest.videoEffects->noiseReduction.isOn = true;
  ShowInput studio = input(14, "Studio", CompositeInputSettings{});
  studio.isArmedForInputRecording = true;
  SourceAutomation off;
  off.isEnabled = false;
  studio.automations = {off, off, off};
  NetworkInputSettings network;
  network.tallyKey = "00112233445566778899aabbccddeeff";
  const ShowInput phone = input(8, "Phone", network);
  const Show show = Show::new_(id(253));
  EXPECT_EQ(
      rendered(ShowOpenedJournalEntries::make(show, {guest, studio, phone}, std::nullopt, false)),
      (Lines{"NOTICE Show opened: Untitled Show \u2014 3 input(s) configured",
             "INFO Configured input: Guest mic [AUDIO], armed for input recording, Video FX: "
             "Noise reduction",
             "INFO Configured input: Studio [COMPOSITE], rules: 0 on, 3 off",
             "INFO Configured input: Phone [NETWORK], tally key for Vorlantic Cam"}));
}

TEST(ShowOpenedJournal, AShowWithNoInputs) {
  Show show = Show::new_(id(251));
  show.name = "Empty";
  show.webRemote.isInternetEnabled = true;
  show.audio.buses = std::vector<AudioBusSettings>{};
  EXPECT_EQ(rendered(ShowOpenedJournalEntries::make(opened(show), {}, std::nullopt)),
            (Lines{"NOTICE Show opened: Empty \u2014 0 input(s) configured",
                   "NOTICE Web remote over the internet on but not reachable: Set a password to "
                   "let remotes connect.",
                   "INFO Buses: none"}));
}

TEST(ShowOpenedJournal, WebRemoteThatCannotListen) {
  Show show = Show::new_(id(252));
  show.name = "Remote";
  show.webRemote.isEnabled = true;
  show.webRemote.port = 49722;
  EXPECT_EQ(rendered(ShowOpenedJournalEntries::make(show, {}, std::nullopt)),
            (Lines{"NOTICE Show opened: Remote \u2014 0 input(s) configured",
                   "NOTICE Web remote on but not listening: Set a password to let remotes "
                   "connect."}));
  show.webRemote.password = "x";
  show.webRemote.port = 50000;
  EXPECT_EQ(rendered(ShowOpenedJournalEntries::make(show, {}, std::nullopt)).at(1),
            "NOTICE Web remote on, port 50000");
}

}  // namespace
}  // namespace journal_show_opened_entries_test
}  // namespace vorlantic

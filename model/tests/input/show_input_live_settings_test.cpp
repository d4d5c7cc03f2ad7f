#include "model/input/show_input_live_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/input/show_input.h"

namespace vorlantic {
namespace show_input_live_settings_test {
namespace {

InputAudioSplit splitNamed(const Uuid& stripID, bool isEnabled, double decibels) {
  InputAudioSplit split;
  split.isEnabled = isEnabled;
  split.stripID = stripID;
  split.firstStripID = Uuid::random();
  split.gain = {decibels};
  return split;
}

ShowInput cameraInput() {
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Camera";
  input.source = UVCInputSettings{"usb-1", std::nullopt, std::nullopt};
  input.synchronizationDelay = {80};
  input.audio.channelSelection = {InputAudioChannelSelection::Mode::mono, 3};
  input.audio.pairing = InputAudioPairing{true, {Uuid::random()}};
  input.transform = InputTransform::default_();
  input.labelColor = ControlColor::red;
  return input;
}

ShowInputLiveSettings liveSettings() {
  InputAudioMixAssignments busA;
  busA[AudioMix::busA] = true;
  return ShowInputLiveSettings{"Host", {-12},       true, false, busA, true, ControlColor::sky,
                               0.5,    std::nullopt};
}

TEST(ShowInputLiveSettings, WritesTheLiveFieldsAndNothingElse) {
  const ShowInput input = cameraInput();
  const ShowInputLiveSettings live = liveSettings();
  const ShowInput changed = input.replacingLiveSettings(live);

  EXPECT_EQ(changed.name, "Host");
  EXPECT_EQ(changed.audio.gain, live.gain);
  EXPECT_TRUE(changed.audio.isMuted);
  EXPECT_FALSE(changed.audio.followsProgram);
  EXPECT_EQ(changed.audio.mixAssignments, live.mixAssignments);
  EXPECT_TRUE(changed.audio.isSoloed);
  EXPECT_EQ(changed.labelColor, ControlColor::sky);
  EXPECT_EQ(changed.audio.balance, 0.5);

  // Put the live fields back: every other field must be the input's own.
  ShowInput restored = changed;
  restored.name = input.name;
  restored.audio.gain = input.audio.gain;
  restored.audio.isMuted = input.audio.isMuted;
  restored.audio.followsProgram = input.audio.followsProgram;
  restored.audio.mixAssignments = input.audio.mixAssignments;
  restored.audio.isSoloed = input.audio.isSoloed;
  restored.labelColor = input.labelColor;
  restored.audio.balance = input.audio.balance;
  EXPECT_EQ(restored, input);

  // An absent colour clears the label.
  ShowInputLiveSettings uncoloured = live;
  uncoloured.labelColor.reset();
  EXPECT_EQ(input.replacingLiveSettings(uncoloured).labelColor, std::nullopt);
}

TEST(ShowInputLiveSettings, SplitIsChangedOnlyWhereBothHaveOne) {
  const Uuid inputStrip = Uuid::random();
  ShowInput withSplit = cameraInput();
  withSplit.audio.split = splitNamed(inputStrip, true, -3);
  const ShowInput withoutSplit = cameraInput();

  ShowInputLiveSettings live = liveSettings();
  InputAudioSplit liveSplit = splitNamed(Uuid::random(), false, -20);
  liveSplit.isMuted = true;
  liveSplit.balance = -1;
  liveSplit.mixAssignments[AudioMix::busH] = true;
  liveSplit.effectChain.effects.push_back(VST3EffectSlot{});
  liveSplit.isSoloed = true;

  // No split in the settings: the input's split stays as it was.
  EXPECT_EQ(withSplit.replacingLiveSettings(live).audio.split, withSplit.audio.split);

  live.split = liveSplit;
  // No split on the input: none is added.
  EXPECT_EQ(withoutSplit.replacingLiveSettings(live).audio.split, std::nullopt);

  // Both: the live split's levels, routing and effects; the input's switch and strip id.
  InputAudioSplit expected = liveSplit;
  expected.isEnabled = true;
  expected.stripID = inputStrip;
  EXPECT_EQ(withSplit.replacingLiveSettings(live).audio.split, expected);
}

TEST(ShowInputLiveSettings, InputIsNotChanged) {
  const ShowInput input = cameraInput();
  const ShowInput copy = input;
  (void)input.replacingLiveSettings(liveSettings());
  EXPECT_EQ(input, copy);
}

// ---- Restarts ----

ShowInput inputOf(InputSourceSettings source) {
  ShowInput input = cameraInput();
  input.source = std::move(source);
  return input;
}

void expectRestart(const ShowInput& a, const ShowInput& b, bool restart, const std::string& label) {
  EXPECT_EQ(a.requiresCaptureRestart(b), restart) << label;
  EXPECT_EQ(b.requiresCaptureRestart(a), restart) << label << " (swapped)";
}

TEST(ShowInputRestart, NetworkIgnoresOnlyTheTallyKey) {
  NetworkInputSettings base = NetworkInputSettings::new_(NetworkInputTransport::rtmp);
  base.port = 1935;
  base.streamKey = "abc";
  base.tallyKey = "00112233445566778899aabbccddeeff";
  const std::vector<std::pair<std::string, std::function<void(NetworkInputSettings&)>>> edits = {
      {"tallyKey", [](auto& s) { s.tallyKey = "ffeeddccbbaa99887766554433221100"; }},
      {"tallyKey removed", [](auto& s) { s.tallyKey.reset(); }},
      {"port", [](auto& s) { s.port = 1936; }},
      {"streamKey", [](auto& s) { s.streamKey = "abd"; }},
      {"transport", [](auto& s) { s.transport = NetworkInputTransport::srt; }},
      {"latency", [](auto& s) { s.latencyMilliseconds = 200; }},
      {"tallyKey and url", [](auto& s) {
         s.tallyKey.reset();
         s.url = "rtmp://host/live";
       }}};
  const bool restarts[] = {false, false, true, true, true, true, true};
  for (std::size_t i = 0; i < edits.size(); ++i) {
    NetworkInputSettings edited = base;
    edits[i].second(edited);
    expectRestart(inputOf(base), inputOf(edited), restarts[i], edits[i].first);
  }
}

TEST(ShowInputRestart, MediaRestartsOnlyForAnotherPlaylist) {
  const MediaPlaylistItem first{Uuid::random(), "/m/a.mov"};
  const MediaPlaylistItem second{Uuid::random(), "/m/b.mov"};
  MediaFileInputSettings base;
  base.items = {first, second};

  MediaFileInputSettings swapped = base;
  swapped.items = {second, first};
  expectRestart(inputOf(base), inputOf(swapped), true, "swapped order");

  MediaFileInputSettings renewedID = base;
  renewedID.items[0].id = Uuid::random();
  expectRestart(inputOf(base), inputOf(renewedID), true, "item id");

  MediaFileInputSettings rules = base;
  rules.loopsPlaylist = true;
  rules.folderPath = "/m";
  rules.shufflesFiles = true;
  rules.normalizesLoudness = true;
  rules.loudnessTargetLUFS = -23;
  rules.crossfadeDuration = 1.5;
  rules.playsContinuously = true;
  expectRestart(inputOf(base), inputOf(rules), false, "playback rules");
}

TEST(ShowInputRestart, CompositeImageAndOverlayChanges) {
  CompositeInputSettings layered;
  layered.layers.push_back(
      CompositeLayer{Uuid::random(), Uuid::random(), true, std::nullopt, 1, std::nullopt});
  expectRestart(inputOf(CompositeInputSettings{}), inputOf(layered), false, "composite layers");

  ImageInputSettings images;
  ImageInputSettings otherImages;
  otherImages.items.push_back(ImageItem{Uuid::random(), "/p/a.png"});
  otherImages.slideDuration = 9;
  expectRestart(inputOf(images), inputOf(otherImages), false, "image settings");

  LocalHTMLOverlaySettings overlay;
  overlay.packageDirectoryPath = "/o/lower-third";
  LocalHTMLOverlaySettings reparametered = overlay;
  reparametered.factoryOverlayID = "lower-third";
  reparametered.parameterValues["title"] =
      OverlayParameterValue{OverlayParameterValue::Text{"Hello"}};
  expectRestart(inputOf(overlay), inputOf(reparametered), false, "overlay parameters");
  LocalHTMLOverlaySettings moved = overlay;
  moved.packageDirectoryPath = "/o/lower-third/";
  expectRestart(inputOf(overlay), inputOf(moved), true, "overlay package");
}

TEST(ShowInputRestart, OtherKindsRestartOnAnySettingsChange) {
  const std::pair<InputSourceSettings, InputSourceSettings> changes[] = {
      {BlackmagicInputSettings{"a", "Deck"}, BlackmagicInputSettings{"a", "Deck 2"}},
      {NDIInputSettings{"A", std::nullopt, std::nullopt, std::nullopt},
       NDIInputSettings{"A", std::nullopt, NDIStreamQuality::full, std::nullopt}},
      {UVCInputSettings{"usb-1", std::nullopt, std::nullopt},
       UVCInputSettings{"usb-1", std::nullopt, std::string("model")}},
      {WindowCaptureSettings{"org.a", "A", "", true, true},
       WindowCaptureSettings{"org.a", "A", "", true, false}},
      {AudioDeviceInputSettings{"dev", std::nullopt},
       AudioDeviceInputSettings{"dev", AudioSampleRate{48000}}},
  };
  for (const auto& [a, b] : changes) {
    const std::string label(a.operatorTypeLabel());
    expectRestart(inputOf(a), inputOf(b), true, label);
    expectRestart(inputOf(a), inputOf(a), false, label + " unchanged");
  }
}

TEST(ShowInputRestart, AudioDeviceChannelSelection) {
  const ShowInput device = inputOf(AudioDeviceInputSettings{"dev", std::nullopt});
  ShowInput mono = device;
  mono.audio.channelSelection = {InputAudioChannelSelection::Mode::mono, 1};
  ShowInput stereo = device;
  stereo.audio.channelSelection = {InputAudioChannelSelection::Mode::stereo, 1};
  expectRestart(mono, stereo, true, "mode");
  ShowInput third = stereo;
  third.audio.channelSelection.firstChannel = 3;
  expectRestart(stereo, third, true, "first channel");
  ShowInput louder = stereo;
  louder.audio.gain = {6};
  expectRestart(stereo, louder, false, "gain");

  // Only an audio device reads the selection when it starts.
  const ShowInput camera = inputOf(UVCInputSettings{"usb-1", std::nullopt, std::nullopt});
  ShowInput cameraMono = camera;
  cameraMono.audio.channelSelection = {InputAudioChannelSelection::Mode::mono, 2};
  expectRestart(camera, cameraMono, false, "camera channel selection");
}

TEST(ShowInputRestart, KindChangeAndInputFieldsOutsideTheSource) {
  expectRestart(inputOf(ImageInputSettings{}), inputOf(MediaFileInputSettings{}), true,
                "image against media");
  expectRestart(inputOf(CompositeInputSettings{}), inputOf(ImageInputSettings{}), true,
                "composite against image");

  const ShowInput camera = cameraInput();
  ShowInput edited = camera;
  edited.name = "Renamed";
  edited.synchronizationDelay = {500};
  edited.videoConversionOverride = InputVideoConversionDefaults{};
  edited.audio.pairing = InputAudioPairing::none();
  edited.audio.balance = 1;
  edited.transform.reset();
  edited.chromaKey = InputChromaKey{};
  edited.videoEffects = InputVideoEffects::default_();
  edited.overlayPlacement = InputOverlayPlacement{};
  edited.automations.push_back(SourceAutomation{});
  edited.isArmedForInputRecording = true;
  edited.labelColor.reset();
  expectRestart(camera, edited, false, "fields outside the source");
}

}  // namespace
}  // namespace show_input_live_settings_test
}  // namespace vorlantic

// Every fault's change line, word for word, on a show that lacks what the fault names:
// the line is made all the same, and inputs it cannot find are called "A source".

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "model/file/show_open_repair.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"

namespace vorlantic {
namespace file_open_repair_lines_test {
namespace {

using E = ShowValidationError;

const Uuid a = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid b = *Uuid::parse("00000000-0000-4000-8000-00000000000B");

struct Line {
  E error;
  std::string line;
};

std::vector<Line> everyLine() {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {E::emptyName(), "The Show had no name, so it is called Untitled Show."},
      {E::invalidCanvasSize(0, 0), "The canvas size 0 × 0 could not be used; it is 1920 × 1080."},
      {E::invalidFrameRate({0, 1}), "The frame rate could not be used; it is the default."},
      {E::invalidAudioSampleRate(-5),
       "The audio sample rate -5 Hz could not be used; it is 48000 Hz."},
      {E::invalidAudioPlayoutBufferDuration(0),
       "The audio playout buffer could not be used; it is the default."},
      {E::invalidAudioHardwareBufferFrameCount(0),
       "The audio hardware buffer size could not be used; it is the default."},
      {E::invalidVST3MaximumBlockFrameCount(0),
       "The effect hosting limits could not be used; they are the defaults."},
      {E::invalidVST3MaximumCompensatedLatencyMilliseconds(0),
       "The effect hosting limits could not be used; they are the defaults."},
      {E::unexpectedSystemDefaultAudioDeviceUID(),
       "An audio routing setting could not be used and was left as it is."},
      {E::missingSpecificAudioDeviceUID(),
       "An audio routing setting could not be used and was left as it is."},
      {E::missingAudioMixEffectChain(AudioMix::master),
       "Master had no effect chain, so it has an empty one."},
      {E::duplicateAudioMixEffectChain(AudioMix::busC),
       "Bus C had more than one effect chain; the first is kept."},
      {E::missingAudioMixRoute(AudioMix::busA),
       "An audio routing setting could not be used and was left as it is."},
      {E::duplicateAudioMixRoute(AudioMix::busA),
       "An audio routing setting could not be used and was left as it is."},
      {E::invalidFirstAudioChannel(AudioMix::busA, 0),
       "An audio routing setting could not be used and was left as it is."},
      {E::invalidAudioMixGain(AudioMix::busA, -80),
       "Bus A's level -80 dB was out of range and was brought back into it."},
      {E::invalidAudioMixerWidth(0.9),
       "The audio mixer's width could not be used; it is the default."},
      {E::duplicateVST3EffectID(a), "Two effects shared an identifier; the second has a new one."},
      {E::missingVST3ModuleIdentifier(a),
       "An effect did not record which plug-in it is and was removed."},
      {E::invalidVST3ClassIdentifier(a, "xyz"),
       "An effect did not record which plug-in it is and was removed."},
      {E::missingVST3EffectName(a), "An effect had no name, so it is called Unnamed effect."},
      {E::emptyVST3ModulePathHint(a),
       "An effect had an empty location, which was cleared; it is found by its identifier."},
      {E::invalidDefaultFadeDuration(0),
       "The default fade of 0 ms could not be used; it is 500 ms."},
      {E::invalidSecondaryFadeDuration(-3),
       "The second fade of -3 ms could not be used; it is 1500 ms."},
      {E::invalidDipDuration(0), "The dip of 0 ms could not be used; it is 1000 ms."},
      {E::unknownPreviewInputID(a), "Preview named a source it cannot show; Preview starts empty."},
      {E::unknownProgramInputID(a), "Program named a source it cannot show; Program starts empty."},
      {E::audioOnlyInputSelectedForPreview(a),
       "Preview named a source it cannot show; Preview starts empty."},
      {E::audioOnlyInputSelectedForProgram(a),
       "Program named a source it cannot show; Program starts empty."},
      {E::overlayInputSelectedForProgram(a),
       "Program named a source it cannot show; Program starts empty."},
      {E::invalidProgramPicture(),
       "Program's colour and Video FX could not be used and were removed."},
      {E::programNoiseReductionUnsupported(),
       "Program's noise reduction was switched off: it is now set on each camera instead."},
      {E::duplicateInputID(a), "Two sources shared an identifier; the second has a new one."},
      {E::emptyInputName(a), "A source had no name, so it is called Untitled source."},
      {E::negativeInputSynchronizationDelay(a, -40),
       "A source had a delay of -40 ms, which is now 0 ms."},
      {E::invalidInputAudioGain(a, nan),
       "A source's level not a number dB was out of range and was brought back into it."},
      {E::invalidInputAudioBalance(a, 2), "A source's balance was out of range, so it is centred."},
      {E::invalidInputAudioChannelSelection(a, 0),
       "A source read from channel 0; it reads from channel 1."},
      {E::duplicateAudioStripID(a),
       "A source's second strip shared an identifier; it has a new one."},
      {E::invalidSplitAudioLevel(a),
       "A source's second strip was out of range and was brought back into it."},
      {E::splitAudioWithoutAPair(a),
       "A source was split without a stereo pair of its own; it is one strip again."},
      {E::inputNoiseReductionUnsupported(a),
       "A source's noise reduction was switched off: it works on live and media inputs only."},
      {E::inputRecordingArmedOnUnsupportedInput(a),
       "A source cannot be recorded on its own, so it was disarmed."},
      {E::secondStatisticsInput(a),
       "The Show had a second Statistics input, which was removed; a Show has one."},
      {E::inputTransformUnsupported(a),
       "A source has no picture, so its size and position were removed."},
      {E::invalidInputTransform(a),
       "A source had a size or position that could not be used; it fills the canvas."},
      {E::invalidInputTransform(a, b),
       "A layer in A source had a size or position that could not be used; it fills the "
       "canvas."},
      {E::invalidInputFrameShape(a),
       "A source had a corner radius or border that could not be used; it is a plain "
       "rectangle."},
      {E::invalidInputFrameShape(a, b),
       "A layer in A source had a corner radius or border that could not be used; it is a "
       "plain rectangle."},
      {E::inputTransformAnimationUnsupported(a),
       "A source has no picture, so its zoom/position animation was removed."},
      {E::invalidInputTransformAnimation(a),
       "A source's zoom/position animation could not be used and was removed."},
      {E::inputColorAdjustmentUnsupported(a),
       "A source has no picture, so its colour adjustment was removed."},
      {E::invalidInputColorAdjustment(a),
       "A source's colour adjustment could not be used and was removed."},
      {E::inputChromaKeyUnsupported(a), "A source has no picture, so its chroma key was removed."},
      {E::invalidInputChromaKey(a), "A source's chroma key could not be used and was removed."},
      {E::inputVideoEffectsUnsupported(a),
       "A source has no picture, so its Video FX were removed."},
      {E::invalidInputVideoEffects(a), "A source's Video FX could not be used and were removed."},
      {E::overlayPlacementUnsupported(a),
       "A source cannot be placed over Program, so that was turned off."},
      {E::duplicateCompositeLayerID(a, b),
       "Two layers in A source shared an identifier; the second has a new one."},
      {E::invalidCompositeLayerOpacity(a, b),
       "A layer in A source had an opacity that could not be used and was brought back into "
       "range."},
      {E::unknownCompositeLayerInput(a, b),
       "A source had a layer for a source that is not in the Show; the layer was removed."},
      {E::compositeCycle(a),
       "A source contained itself through other Composites; its Composite layers were "
       "removed."},
      {E::overlayInputInComposite(a, b),
       "A source had A source as a layer, which an overlay cannot be; the layer was removed."},
      {E::invalidAudioPairing(a),
       "A source named an audio source twice, or itself; each is named once."},
      {E::unknownAudioPairingInput(a, b),
       "A source was paired to an audio source that is not in the Show; that one was taken "
       "off."},
      {E::audioPairingTargetIsComposite(a, b),
       "A source was paired to a Composite, which cannot be paired to; that one was taken "
       "off."},
      {E::audioPairingUnsupportedForComposite(a),
       "A source is a Composite and cannot itself be paired; it was reset."},
      {E::audioPairingCycle(a),
       "A source was paired to its own audio through other inputs; it now uses its own."},
      {E::missingAudioInputDeviceUID(a),
       "A source had no audio device recorded; choose it again in its settings."},
      {E::invalidAudioInputSampleRate(a, 0),
       "A source's preferred sample rate could not be used; it follows the device."},
      {E::missingUVCDeviceUniqueID(a),
       "A source had no camera recorded; choose it again in its settings."},
      {E::invalidInputVideoFormat(a),
       "A source's video format could not be used; it follows the camera."},
      {E::missingBlackmagicConnectorIdentifier(a),
       "A source had no Blackmagic connector recorded; choose it again in its settings."},
      {E::missingNDISourceName(a),
       "A source had no NDI source recorded; choose it again in its settings."},
      {E::windowInputWithoutApplication(a),
       "A Window input named no application to capture, and was removed."},
      {E::invalidWebURL(a, "ht tp://x"),
       "A source's address “ht tp://x” could not be used; it shows a blank page until it is "
       "corrected."},
      {E::invalidWebViewport(a, 10, 9000),
       "A source's page size was out of range and was brought back into it."},
      {E::invalidWebFrameRate(a, 120),
       "A source's frame rate 120 was out of range and was brought back into it."},
      {E::emptyMediaPlaylist(a), "A source had no files to play and was removed."},
      {E::duplicateMediaPlaylistItemID(a, b),
       "Two files in A source shared an identifier; the second has a new one."},
      {E::emptyMediaFilePath(a, b),
       "A source listed a file with no path; it was removed from the list."},
      {E::duplicateMediaFilePath(a, "/Shows/Clips/intro.mov"),
       "A source listed intro.mov twice; it is listed once."},
      {E::emptyMediaFolderPath(a), "A source named an empty folder, which was cleared."},
      {E::invalidLoudnessTarget(a, -40.125),
       "A source's loudness target -40.13 LUFS was out of range and was brought back into it."},
      {E::invalidMediaCrossfadeDuration(a, 31.5),
       "A source's crossfade time 31.5 s was out of range and was brought back into it."},
      {E::emptyImageList(a), "A source had no images to show and was removed."},
      {E::emptyImageFolderPath(a), "A source named an empty folder, which was cleared."},
      {E::duplicateImageItemID(a, b),
       "Two images in A source shared an identifier; the second has a new one."},
      {E::emptyImageFilePath(a, b),
       "A source listed an image with no path; it was removed from the list."},
      {E::duplicateImageFilePath(a, "/Shows/Stills/logo.png"),
       "A source listed logo.png twice; it is listed once."},
      {E::invalidImageSlideDuration(a, nan),
       "A source's slide time not a number s was out of range and was brought back into it."},
      {E::invalidImageTransitionDuration(a, -1),
       "A source's transition time -1 s was out of range and was brought back into it."},
      {E::missingOverlayPackageDirectory(a),
       "A source had no overlay package recorded; choose it again in its settings."},
      {E::invalidOverlayPriority(a, 9),
       "A source had overlay priority 9, which is out of range and was brought back into it."},
      {E::emptyOverlayParameterID(a),
       "A source had an overlay value with no name; it was removed."},
      {E::invalidOverlayParameterValue(a, "headline"),
       "A source's value for “headline” could not be used; the overlay's own default applies."},
      {E::duplicateAutomationRuleID(a, b),
       "Two automations on A source shared an identifier; the second has a new one."},
      {E::duplicateAutomationActionID(a, b),
       "Two automation actions on A source shared an identifier; the second has a new one."},
      {E::emptyAutomationRule(a, b), "An automation on A source did nothing and was removed."},
      {E::invalidAutomationDelay(a, 40000),
       "An automation on A source waited 40000 ms, which was out of range and was brought back "
       "into it."},
      {E::invalidAutomationFadeDuration(a, -40),
       "An automation on A source faded over -40 ms, which could not be used; it uses the "
       "Show's fade."},
      {E::invalidAutomationGain(a, 30),
       "An automation on A source set a level of 30 dB, which was brought back into range."},
      {E::invalidAutomationItemIndex(a, -2),
       "An automation on A source went to item -2; it goes to the first."},
      {E::invalidAutomationCameraPreset(a, 12),
       "An automation on A source recalled camera preset 12; it recalls the nearest of 1 to 9."},
      {E::invalidAutomationCameraSettings(a, "Zoom"),
       "An automation on A source had a setting of “Zoom” out of range; it was brought back "
       "into range."},
      {E::invalidFramingGlide(a, 20000),
       "An automation on A source glided to a framing preset over 20000 ms; it takes the "
       "nearest of 0 to 10 seconds."},
      {E::invalidAutomationCaptureDuration(a, 301),
       "An automation on A source captured 301 s of replay, which could not be used; it uses "
       "the replay setting."},
      {E::invalidStreamVideoEncoding(),
       "The stream's video settings could not be used; they are the defaults."},
      {E::invalidStreamAudioEncoding(),
       "The stream's audio settings could not be used; they are the defaults."},
      {E::duplicateStreamDestinationID(a),
       "Two stream destinations shared an identifier; the second has a new one."},
      {E::invalidStreamDestinationSRTLatency(a),
       "A stream destination's SRT latency was out of range and was brought back into it."},
      {E::invalidStreamDestinationEncoding(a),
       "A stream destination's own encoding was out of range; it uses the stream's settings."},
      {E::invalidRecordingVideoEncoding(),
       "The recording's video settings could not be used; they are the defaults."},
      {E::emptyRecordingFolderPath(),
       "The recording folder was empty; recordings go to the default folder."},
      {E::invalidInputRecordingEncoding(),
       "The input recording's video settings could not be used; they are the defaults."},
      {E::emptyInputRecordingFolderPath(),
       "The input recording folder was empty; inputs are recorded to the default folder."},
      {E::emptySDIOutputConnectorIdentifier(),
       "An SDI output did not record its connector and was removed."},
      {E::duplicateSDIOutputConnector(), "An SDI connector was listed twice; it is listed once."},
      {E::invalidMeetingOutputs(),
       "Vorlantic Audio's delay could not be used and was set to none."},
      {E::duplicateDataSourceID(a),
       "Two data sources shared an identifier; the second has a new one."},
      {E::invalidDataSourceRefresh(a),
       "A data source's refresh interval was out of range and was brought back into it."},
      {E::unsupportedDataSourceRefresh(a),
       "A data source reading an address was set to watch a file; it reads when asked."},
      {E::duplicateControlMappingID(a),
       "Two control mappings shared an identifier; the second has a new one."},
      {E::controlMappingWithoutSteps(a),
       "A hotkey had no action; it was given one to choose, and does nothing until it is set."},
      {E::controlMappingDelayOutOfRange(a),
       "A hotkey waited longer than 60 seconds before an action; the wait was brought back into "
       "range."},
      {E::duplicateMultiviewWindowID(a),
       "Two multiview windows shared an identifier; the second has a new one."},
      {E::invalidMultiviewWindow(a),
       "A multiview window was off the canvas and was moved back onto it."},
      {E::overlappingMultiviewWindow(a), "A multiview window covered another and was removed."},
      {E::unknownMultiviewInput(a, b),
       "A multiview window showed an input this Show does not have; it shows nothing now."},
      {E::invalidReplayRingDuration(5),
       "The replay buffer length was out of range and was brought back into it."},
      {E::invalidReplayCaptureDuration(0, 60),
       "The replay capture length did not fit the buffer and was brought back into it."},
      {E::invalidReplayInterClipFade(50),
       "The fade between replay clips was out of range and was brought back into it."},
      {E::invalidReplayPlaybackSpeed(3),
       "The replay playback speed could not be used; it is the default."},
      {E::duplicateReplayBucketID(a),
       "Two replay buckets shared an identifier; the second has a new one."},
      {E::duplicateReplayInput(), "The Show had more than one replay source; the first is kept."},
      {E::invalidReplayVideoEncoding(),
       "The replay's video settings could not be used; they are the defaults."},
      {E::invalidReplayAudioEncoding(),
       "The replay's audio settings could not be used; they are the defaults."},
      {E::emptyReplayBucketName(), "A replay bucket had no name and was given one."},
      {E::missingReplayBucket(), "Replay had no buckets, so it has the default ones."},
      {E::unknownSyncToolInput(a),
       "Sync Cameras and Audio named a source that is not in the Show, which was taken out of "
       "it."},
      {E::invalidSyncTool(), "Sync Cameras and Audio named a source twice; it was put right."},
      {E::duplicateFramingPresetID(a),
       "Two framing presets shared an identifier; the second was given its own."},
      {E::invalidFramingPreset(a),
       "Framing preset 'A framing preset' had a framing that could not be used; it fills the "
       "canvas."},
  };
}

TEST(ShowOpenRepairLines, EveryFaultHasItsLineEvenWhenWhatItNamesIsMissing) {
  std::set<E::Case> covered;
  for (const Line& row : everyLine()) {
    Show show = Show::new_(a);
    EXPECT_EQ(ShowOpenRepair::apply(row.error, show), row.line) << row.error.description();
    covered.insert(row.error.case_());
  }
  // Every case of the error type has a row above.
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(E::Case::invalidFramingPreset) + 1);
}

TEST(ShowOpenRepairLines, InputsAreNamedByTheirTrimmedName) {
  Show show = Show::new_(a);
  ShowInput named;
  named.id = a;
  named.name = "  Camera 1\n";
  ShowInput blank;
  blank.id = b;
  blank.name = " \t ";
  show.inputs = {named, blank};
  EXPECT_EQ(ShowOpenRepair::inputName(a, show), "Camera 1");
  EXPECT_EQ(ShowOpenRepair::inputName(b, show), "A source");
  EXPECT_EQ(ShowOpenRepair::inputName(Uuid(), show), "A source");
  EXPECT_EQ(ShowOpenRepair::apply(E::overlayInputInComposite(a, b), show),
            "Camera 1 had A source as a layer, which an overlay cannot be; the layer was "
            "removed.");
}

TEST(ShowOpenRepairLines, DecimalsHaveAtMostTwoFractionDigits) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {20, "20"},
      {-80, "-80"},
      {0.15, "0.15"},
      {2.5, "2.5"},
      {0.125, "0.13"},
      {-0.125, "-0.13"},
      {1.0 / 3, "0.33"},
      {-0.001, "0"},
      {-0.0, "0"},
      {1e15, "1000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "not a number"},
      {std::numeric_limits<double>::infinity(), "not a number"},
      {-std::numeric_limits<double>::infinity(), "not a number"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ShowOpenRepair::describe(row.value), row.text) << row.value;
}

}  // namespace
}  // namespace file_open_repair_lines_test
}  // namespace vorlantic

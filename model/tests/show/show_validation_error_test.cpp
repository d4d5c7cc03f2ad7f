#include "model/show/show_validation_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace vorlantic {
namespace show_validation_error_test {
namespace {

using E = ShowValidationError;
using Case = E::Case;

// Parsed from lower case: messages show the identifier's value, not a stored spelling.
const Uuid a = *Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const Uuid b = *Uuid::parse("0123abcd-ef01-4567-89ab-cdef01234567");
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Row {
  E error;
  Case expectedCase;
  const char* message;
};

std::vector<Row> everyCase() {
  return {
      {E::emptyName(), Case::emptyName, "The Show name cannot be empty."},
      {E::invalidCanvasSize(0, 1080), Case::invalidCanvasSize,
       "The Show canvas size must be positive; received 0 × 1080."},
      {E::invalidFrameRate(FrameRate{0, 1}), Case::invalidFrameRate,
       "The Show frame rate must be positive; received 0/1."},
      {E::invalidAudioSampleRate(0), Case::invalidAudioSampleRate,
       "The Show audio sample rate must be positive; received 0 Hz."},
      {E::invalidAudioPlayoutBufferDuration(-5), Case::invalidAudioPlayoutBufferDuration,
       "The Show audio playout buffer must be positive; received -5 ms."},
      {E::invalidAudioHardwareBufferFrameCount(0), Case::invalidAudioHardwareBufferFrameCount,
       "The preferred audio hardware buffer must be positive; received 0 frames."},
      {E::invalidVST3MaximumBlockFrameCount(-1), Case::invalidVST3MaximumBlockFrameCount,
       "The VST3 maximum processing block must be positive; received -1 frames."},
      {E::invalidVST3MaximumCompensatedLatencyMilliseconds(0),
       Case::invalidVST3MaximumCompensatedLatencyMilliseconds,
       "The VST3 compensated-latency limit must be positive; received 0 ms."},
      {E::unexpectedSystemDefaultAudioDeviceUID(), Case::unexpectedSystemDefaultAudioDeviceUID,
       "The System Default audio output selection must not contain a specific device UID."},
      {E::missingSpecificAudioDeviceUID(), Case::missingSpecificAudioDeviceUID,
       "A specific audio output device must have a nonempty device UID."},
      {E::missingAudioMixEffectChain(AudioMix::master), Case::missingAudioMixEffectChain,
       "The Show is missing the master effect chain."},
      {E::duplicateAudioMixEffectChain(AudioMix::busB), Case::duplicateAudioMixEffectChain,
       "The Show contains more than one busB effect chain."},
      {E::missingAudioMixRoute(AudioMix::busC), Case::missingAudioMixRoute,
       "The Show is missing the busC hardware output route."},
      {E::duplicateAudioMixRoute(AudioMix::busD), Case::duplicateAudioMixRoute,
       "The Show contains more than one busD hardware output route."},
      {E::invalidFirstAudioChannel(AudioMix::busH, 0), Case::invalidFirstAudioChannel,
       "The busH route has invalid first channel 0."},
      {E::invalidAudioMixGain(AudioMix::busA, -80.0), Case::invalidAudioMixGain,
       "busA has audio gain -80.0 dB outside the supported −60...+12 dB range."},
      {E::invalidAudioMixerWidth(0.9), Case::invalidAudioMixerWidth,
       "The audio mixer width must be between 0.15 and 0.85; received 0.9."},
      {E::duplicateVST3EffectID(a), Case::duplicateVST3EffectID,
       "The Show contains more than one effect slot with identifier "
       "6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::missingVST3ModuleIdentifier(a), Case::missingVST3ModuleIdentifier,
       "Effect slot 6F9619FF-8B86-D011-B42D-00C04FC964FF must identify an installed VST3 module."},
      {E::invalidVST3ClassIdentifier(a, "XYZ"), Case::invalidVST3ClassIdentifier,
       "Effect slot 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid VST3 class identifier XYZ."},
      {E::missingVST3EffectName(a), Case::missingVST3EffectName,
       "Effect slot 6F9619FF-8B86-D011-B42D-00C04FC964FF must preserve a display name."},
      {E::emptyVST3ModulePathHint(a), Case::emptyVST3ModulePathHint,
       "Effect slot 6F9619FF-8B86-D011-B42D-00C04FC964FF has an empty VST3 module-path hint."},
      {E::invalidDefaultFadeDuration(0), Case::invalidDefaultFadeDuration,
       "The default Fade duration must be positive; received 0 ms."},
      {E::invalidSecondaryFadeDuration(-100), Case::invalidSecondaryFadeDuration,
       "The second Fade duration must be positive; received -100 ms."},
      {E::invalidDipDuration(0), Case::invalidDipDuration,
       "The Dip duration must be positive; received 0 ms."},
      {E::unknownPreviewInputID(a), Case::unknownPreviewInputID,
       "Preview references input 6F9619FF-8B86-D011-B42D-00C04FC964FF, which is not part of this "
       "Show."},
      {E::unknownProgramInputID(a), Case::unknownProgramInputID,
       "Program references input 6F9619FF-8B86-D011-B42D-00C04FC964FF, which is not part of this "
       "Show."},
      {E::audioOnlyInputSelectedForPreview(a), Case::audioOnlyInputSelectedForPreview,
       "Audio-only input 6F9619FF-8B86-D011-B42D-00C04FC964FF cannot be assigned directly to "
       "Preview."},
      {E::audioOnlyInputSelectedForProgram(a), Case::audioOnlyInputSelectedForProgram,
       "Audio-only input 6F9619FF-8B86-D011-B42D-00C04FC964FF cannot be assigned directly to "
       "Program."},
      {E::overlayInputSelectedForProgram(a), Case::overlayInputSelectedForProgram,
       "Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF is rendered as an overlay and cannot "
       "replace Program."},
      {E::invalidProgramPicture(), Case::invalidProgramPicture,
       "Program's colour or Video FX are invalid."},
      {E::programNoiseReductionUnsupported(), Case::programNoiseReductionUnsupported,
       "Program has no noise reduction of its own."},
      {E::duplicateInputID(a), Case::duplicateInputID,
       "The Show contains more than one input with identifier "
       "6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::emptyInputName(a), Case::emptyInputName,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF must have a nonempty friendly name."},
      {E::negativeInputSynchronizationDelay(a, -40), Case::negativeInputSynchronizationDelay,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid synchronization delay -40 ms."},
      {E::invalidInputAudioGain(a, 20.0), Case::invalidInputAudioGain,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has audio gain 20.0 dB outside the supported "
       "−60...+12 dB range."},
      {E::invalidInputAudioBalance(a, -1.5), Case::invalidInputAudioBalance,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has audio balance -1.5 outside the supported "
       "−1...+1 range."},
      {E::invalidInputAudioChannelSelection(a, -1), Case::invalidInputAudioChannelSelection,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid first source-audio channel -1."},
      {E::duplicateAudioStripID(a), Case::duplicateAudioStripID,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF's second audio strip shares an identifier with "
       "another input or strip."},
      {E::invalidSplitAudioLevel(a), Case::invalidSplitAudioLevel,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF's second audio strip has a level or balance "
       "outside the supported range."},
      {E::splitAudioWithoutAPair(a), Case::splitAudioWithoutAPair,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is split but its audio is not a stereo pair of "
       "its own."},
      {E::inputNoiseReductionUnsupported(a), Case::inputNoiseReductionUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is not a live or media input and cannot have "
       "noise reduction on."},
      {E::inputRecordingArmedOnUnsupportedInput(a), Case::inputRecordingArmedOnUnsupportedInput,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is armed for recording but is not a live "
       "source."},
      {E::secondStatisticsInput(a), Case::secondStatisticsInput,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is a second Statistics input; a Show has one."},
      {E::inputTransformUnsupported(a), Case::inputTransformUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has no picture to frame."},
      {E::invalidInputTransform(a), Case::invalidInputTransform,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid transform."},
      {E::invalidInputTransform(a, b), Case::invalidInputTransform,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF layer "
       "0123ABCD-EF01-4567-89AB-CDEF01234567 has invalid transform."},
      {E::invalidInputFrameShape(a), Case::invalidInputFrameShape,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid corner radius or border."},
      {E::invalidInputFrameShape(a, b), Case::invalidInputFrameShape,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF layer "
       "0123ABCD-EF01-4567-89AB-CDEF01234567 has an invalid corner radius or border."},
      {E::inputTransformAnimationUnsupported(a), Case::inputTransformAnimationUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has no picture to animate."},
      {E::invalidInputTransformAnimation(a), Case::invalidInputTransformAnimation,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid zoom/position animation."},
      {E::inputColorAdjustmentUnsupported(a), Case::inputColorAdjustmentUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF produces no picture and cannot carry a colour "
       "adjustment."},
      {E::invalidInputColorAdjustment(a), Case::invalidInputColorAdjustment,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid colour adjustment."},
      {E::inputChromaKeyUnsupported(a), Case::inputChromaKeyUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF produces no picture and cannot carry a chroma "
       "key."},
      {E::invalidInputChromaKey(a), Case::invalidInputChromaKey,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid chroma key."},
      {E::inputVideoEffectsUnsupported(a), Case::inputVideoEffectsUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF produces no picture and cannot carry Video FX."},
      {E::invalidInputVideoEffects(a), Case::invalidInputVideoEffects,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid Video FX."},
      {E::overlayPlacementUnsupported(a), Case::overlayPlacementUnsupported,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has no picture to play as an overlay."},
      {E::duplicateCompositeLayerID(a, b), Case::duplicateCompositeLayerID,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains duplicate layer identifier "
       "0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::invalidCompositeLayerOpacity(a, b), Case::invalidCompositeLayerOpacity,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF layer "
       "0123ABCD-EF01-4567-89AB-CDEF01234567 has invalid opacity."},
      {E::unknownCompositeLayerInput(a, b), Case::unknownCompositeLayerInput,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF references missing input "
       "0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::compositeCycle(a), Case::compositeCycle,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF participates in a reference cycle."},
      {E::overlayInputInComposite(a, b), Case::overlayInputInComposite,
       "Composite input 6F9619FF-8B86-D011-B42D-00C04FC964FF cannot contain Overlay input "
       "0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::invalidAudioPairing(a), Case::invalidAudioPairing,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF names an audio source twice, or names itself."},
      {E::unknownAudioPairingInput(a, b), Case::unknownAudioPairingInput,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is paired to audio input "
       "0123ABCD-EF01-4567-89AB-CDEF01234567, which is not in the Show."},
      {E::audioPairingTargetIsComposite(a, b), Case::audioPairingTargetIsComposite,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is paired to "
       "0123ABCD-EF01-4567-89AB-CDEF01234567, a Composite, which cannot be paired to."},
      {E::audioPairingUnsupportedForComposite(a), Case::audioPairingUnsupportedForComposite,
       "Composite 6F9619FF-8B86-D011-B42D-00C04FC964FF cannot itself be paired to another input's "
       "audio."},
      {E::audioPairingCycle(a), Case::audioPairingCycle,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF is paired to its own audio through other "
       "inputs."},
      {E::missingAudioInputDeviceUID(a), Case::missingAudioInputDeviceUID,
       "Audio input 6F9619FF-8B86-D011-B42D-00C04FC964FF must identify an audio device's ID."},
      {E::invalidAudioInputSampleRate(a, 0), Case::invalidAudioInputSampleRate,
       "Audio input 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid preferred sample rate 0 Hz."},
      {E::missingUVCDeviceUniqueID(a), Case::missingUVCDeviceUniqueID,
       "UVC input 6F9619FF-8B86-D011-B42D-00C04FC964FF must identify a camera's unique ID."},
      {E::invalidInputVideoFormat(a), Case::invalidInputVideoFormat,
       "UVC input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid preferred video format."},
      {E::missingBlackmagicConnectorIdentifier(a), Case::missingBlackmagicConnectorIdentifier,
       "Blackmagic input 6F9619FF-8B86-D011-B42D-00C04FC964FF must name the connector it captures "
       "from."},
      {E::missingNDISourceName(a), Case::missingNDISourceName,
       "NDI input 6F9619FF-8B86-D011-B42D-00C04FC964FF must identify a source name."},
      {E::windowInputWithoutApplication(a), Case::windowInputWithoutApplication,
       "Window input 6F9619FF-8B86-D011-B42D-00C04FC964FF names no application to capture a window "
       "of."},
      {E::invalidWebURL(a, "not a url"), Case::invalidWebURL,
       "Web input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unusable address: not a url."},
      {E::invalidWebViewport(a, 0, 720), Case::invalidWebViewport,
       "Web input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unsupported viewport of 0x720."},
      {E::invalidWebFrameRate(a, 0), Case::invalidWebFrameRate,
       "Web input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unsupported frame rate of 0 fps."},
      {E::emptyMediaPlaylist(a), Case::emptyMediaPlaylist,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF must contain at least one file."},
      {E::duplicateMediaPlaylistItemID(a, b), Case::duplicateMediaPlaylistItemID,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains duplicate playlist item "
       "identifier 0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::emptyMediaFilePath(a, b), Case::emptyMediaFilePath,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF playlist item "
       "0123ABCD-EF01-4567-89AB-CDEF01234567 has an empty file reference."},
      {E::duplicateMediaFilePath(a, "/Media/clip.mov"), Case::duplicateMediaFilePath,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains duplicate file reference "
       "/Media/clip.mov."},
      {E::emptyMediaFolderPath(a), Case::emptyMediaFolderPath,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an empty folder reference."},
      {E::invalidLoudnessTarget(a, -3.0), Case::invalidLoudnessTarget,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF has a loudness target of -3.0 LUFS, which "
       "is outside the supported range."},
      {E::invalidMediaCrossfadeDuration(a, 12.5), Case::invalidMediaCrossfadeDuration,
       "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unsupported crossfade duration of "
       "12.5 seconds."},
      {E::emptyImageList(a), Case::emptyImageList,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF must reference at least one image file."},
      {E::emptyImageFolderPath(a), Case::emptyImageFolderPath,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an empty folder reference."},
      {E::duplicateImageItemID(a, b), Case::duplicateImageItemID,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains more than one item with "
       "identifier 0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::emptyImageFilePath(a, b), Case::emptyImageFilePath,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF item 0123ABCD-EF01-4567-89AB-CDEF01234567 "
       "has an empty file reference."},
      {E::duplicateImageFilePath(a, "/Images/a b.png"), Case::duplicateImageFilePath,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains duplicate file reference "
       "/Images/a b.png."},
      {E::invalidImageSlideDuration(a, 0.0), Case::invalidImageSlideDuration,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unsupported slide duration of 0.0 "
       "seconds."},
      {E::invalidImageTransitionDuration(a, 0.15), Case::invalidImageTransitionDuration,
       "Image input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unsupported transition duration of "
       "0.15 seconds."},
      {E::missingOverlayPackageDirectory(a), Case::missingOverlayPackageDirectory,
       "Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF must reference a local package "
       "directory."},
      {E::invalidOverlayPriority(a, 5), Case::invalidOverlayPriority,
       "Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid priority 5; choose 1 "
       "through 4."},
      {E::emptyOverlayParameterID(a), Case::emptyOverlayParameterID,
       "Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains an empty template parameter "
       "identifier."},
      {E::invalidOverlayParameterValue(a, "headline"), Case::invalidOverlayParameterValue,
       "Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid value for parameter "
       "headline."},
      {E::duplicateAutomationRuleID(a, b), Case::duplicateAutomationRuleID,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has two automation rules sharing the identifier "
       "0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::duplicateAutomationActionID(a, b), Case::duplicateAutomationActionID,
       "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has two automation actions sharing the "
       "identifier 0123ABCD-EF01-4567-89AB-CDEF01234567."},
      {E::emptyAutomationRule(a, b), Case::emptyAutomationRule,
       "Automation rule 0123ABCD-EF01-4567-89AB-CDEF01234567 on input "
       "6F9619FF-8B86-D011-B42D-00C04FC964FF has no actions to run."},
      {E::invalidAutomationDelay(a, 30001), Case::invalidAutomationDelay,
       "An automation delay on input 6F9619FF-8B86-D011-B42D-00C04FC964FF must be between 0 and "
       "30000 ms; received 30001 ms."},
      {E::invalidAutomationFadeDuration(a, -1), Case::invalidAutomationFadeDuration,
       "An automation fade on input 6F9619FF-8B86-D011-B42D-00C04FC964FF must be positive; "
       "received -1 ms."},
      {E::invalidAutomationGain(a, 24.0), Case::invalidAutomationGain,
       "An automation gain on input 6F9619FF-8B86-D011-B42D-00C04FC964FF is out of range; received "
       "24.0 dB."},
      {E::invalidAutomationItemIndex(a, -2), Case::invalidAutomationItemIndex,
       "An automation item index on input 6F9619FF-8B86-D011-B42D-00C04FC964FF cannot be negative; "
       "received -2."},
      {E::invalidAutomationCameraPreset(a, 10), Case::invalidAutomationCameraPreset,
       "An automation camera preset on input 6F9619FF-8B86-D011-B42D-00C04FC964FF must be 1 to 9; "
       "received 10."},
      {E::invalidAutomationCameraSettings(a, "Pan"), Case::invalidAutomationCameraSettings,
       "An automation on input 6F9619FF-8B86-D011-B42D-00C04FC964FF has a setting of “Pan” out of "
       "range."},
      {E::invalidFramingGlide(a, 12000), Case::invalidFramingGlide,
       "A framing preset's glide must be 0 to 10 seconds; received 12000 ms."},
      {E::invalidAutomationCaptureDuration(a, 301), Case::invalidAutomationCaptureDuration,
       "An automation replay capture on input 6F9619FF-8B86-D011-B42D-00C04FC964FF must be between "
       "1 and 300 seconds; received 301."},
      {E::invalidStreamVideoEncoding(), Case::invalidStreamVideoEncoding,
       "The stream's video encoding settings are out of range."},
      {E::invalidStreamAudioEncoding(), Case::invalidStreamAudioEncoding,
       "The stream's audio encoding settings are out of range."},
      {E::duplicateStreamDestinationID(a), Case::duplicateStreamDestinationID,
       "The Show contains more than one stream destination with identifier "
       "6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::invalidStreamDestinationSRTLatency(a), Case::invalidStreamDestinationSRTLatency,
       "Stream destination 6F9619FF-8B86-D011-B42D-00C04FC964FF has an SRT latency outside "
       "20–10000 ms."},
      {E::invalidStreamDestinationEncoding(a), Case::invalidStreamDestinationEncoding,
       "Stream destination 6F9619FF-8B86-D011-B42D-00C04FC964FF has encoding settings out of "
       "range."},
      {E::invalidRecordingVideoEncoding(), Case::invalidRecordingVideoEncoding,
       "The recording's video encoding settings are out of range."},
      {E::emptyRecordingFolderPath(), Case::emptyRecordingFolderPath,
       "The recording destination folder must have a path."},
      {E::invalidInputRecordingEncoding(), Case::invalidInputRecordingEncoding,
       "The input recording's encoding settings are out of range."},
      {E::emptyInputRecordingFolderPath(), Case::emptyInputRecordingFolderPath,
       "The input recording folder must have a path."},
      {E::emptySDIOutputConnectorIdentifier(), Case::emptySDIOutputConnectorIdentifier,
       "An SDI output connector must name the connector it stands for."},
      {E::duplicateSDIOutputConnector(), Case::duplicateSDIOutputConnector,
       "The same SDI connector is assigned to Program more than once."},
      {E::invalidMeetingOutputs(), Case::invalidMeetingOutputs,
       "Vorlantic Audio's delay is outside 0–1000 ms."},
      {E::duplicateDataSourceID(a), Case::duplicateDataSourceID,
       "Two data sources share the identifier 6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::invalidDataSourceRefresh(a), Case::invalidDataSourceRefresh,
       "Data source 6F9619FF-8B86-D011-B42D-00C04FC964FF must poll between 1 and 3600 seconds."},
      {E::unsupportedDataSourceRefresh(a), Case::unsupportedDataSourceRefresh,
       "Data source 6F9619FF-8B86-D011-B42D-00C04FC964FF reads an address, which is polled rather "
       "than watched."},
      {E::duplicateControlMappingID(a), Case::duplicateControlMappingID,
       "Two control mappings share the identifier 6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::controlMappingWithoutSteps(a), Case::controlMappingWithoutSteps,
       "Hotkey 6F9619FF-8B86-D011-B42D-00C04FC964FF has no actions to run."},
      {E::controlMappingDelayOutOfRange(a), Case::controlMappingDelayOutOfRange,
       "Hotkey 6F9619FF-8B86-D011-B42D-00C04FC964FF waits longer than 60 seconds, or less than "
       "none, before an action."},
      {E::duplicateMultiviewWindowID(a), Case::duplicateMultiviewWindowID,
       "Two multiview windows share the identifier 6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::invalidMultiviewWindow(a), Case::invalidMultiviewWindow,
       "Multiview window 6F9619FF-8B86-D011-B42D-00C04FC964FF is not on the canvas."},
      {E::overlappingMultiviewWindow(a), Case::overlappingMultiviewWindow,
       "Multiview window 6F9619FF-8B86-D011-B42D-00C04FC964FF covers another."},
      {E::unknownMultiviewInput(a, b), Case::unknownMultiviewInput,
       "Multiview window 6F9619FF-8B86-D011-B42D-00C04FC964FF shows input "
       "0123ABCD-EF01-4567-89AB-CDEF01234567, which the Show does not have."},
      {E::invalidReplayRingDuration(5), Case::invalidReplayRingDuration,
       "The replay buffer must hold between 10 and 300 seconds; received 5."},
      {E::invalidReplayCaptureDuration(400, 120), Case::invalidReplayCaptureDuration,
       "A replay capture of 400 seconds cannot be taken from a buffer holding 120."},
      {E::invalidReplayInterClipFade(50), Case::invalidReplayInterClipFade,
       "The fade between replay clips must be between 100 and 5000 milliseconds; received 50."},
      {E::invalidReplayPlaybackSpeed(4.0), Case::invalidReplayPlaybackSpeed,
       "Replay playback speed must be between 0.25 and 2.0; received 4.0."},
      {E::duplicateReplayBucketID(a), Case::duplicateReplayBucketID,
       "Two replay buckets share the identifier 6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::duplicateReplayInput(), Case::duplicateReplayInput,
       "A Show can hold only one replay input."},
      {E::invalidReplayVideoEncoding(), Case::invalidReplayVideoEncoding,
       "The replay buffer's video encoding settings are outside what the encoder accepts."},
      {E::invalidReplayAudioEncoding(), Case::invalidReplayAudioEncoding,
       "The replay buffer's audio encoding settings are outside what the encoder accepts."},
      {E::emptyReplayBucketName(), Case::emptyReplayBucketName,
       "A replay bucket must have a name."},
      {E::missingReplayBucket(), Case::missingReplayBucket,
       "A Show must keep at least one replay bucket."},
      {E::unknownSyncToolInput(a), Case::unknownSyncToolInput,
       "Sync Cameras and Audio references missing input 6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::invalidSyncTool(), Case::invalidSyncTool, "Sync Cameras and Audio names a source twice."},
      {E::duplicateFramingPresetID(a), Case::duplicateFramingPresetID,
       "Two framing presets share the identifier 6F9619FF-8B86-D011-B42D-00C04FC964FF."},
      {E::invalidFramingPreset(a), Case::invalidFramingPreset,
       "Framing preset 6F9619FF-8B86-D011-B42D-00C04FC964FF has a framing outside what the layout "
       "editor allows."},
  };
}

TEST(ShowValidationError, EveryCaseHasItsSentence) {
  std::set<Case> seen;
  for (const Row& row : everyCase()) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(row.error.case_(), row.expectedCase);
    EXPECT_EQ(row.error.description(), row.message);
    EXPECT_STREQ(row.error.what(), row.message);
    seen.insert(row.error.case_());
  }
  EXPECT_EQ(seen.size(), 141u);
}

TEST(ShowValidationError, EveryCaseDiffersFromEveryOther) {
  const std::vector<Row> rows = everyCase();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows.size(); ++j) {
      SCOPED_TRACE(std::string(rows[i].message) + " / " + rows[j].message);
      EXPECT_EQ(rows[i].error == rows[j].error, i == j);
    }
  }
}

std::string speed(double value) {
  const std::string text = E::invalidReplayPlaybackSpeed(value).description();
  const std::string prefix = "Replay playback speed must be between 0.25 and 2.0; received ";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(text.back(), '.');
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

TEST(ShowValidationError, APlayoutBufferTooLongSaysItsLimit) {
  EXPECT_EQ(E::invalidAudioPlayoutBufferDuration(200'000'000).description(),
            "The Show audio playout buffer must be at most 5000 ms; received 200000000 ms.");
  EXPECT_EQ(E::invalidAudioPlayoutBufferDuration(0).description(),
            "The Show audio playout buffer must be positive; received 0 ms.");
}

TEST(ShowValidationError, DoublesAreShortestWithAFraction) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {20, "20.0"},
      {0.15, "0.15"},
      {-80, "-80.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {100000, "100000.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},  // 2^53, the last whole number in digits
      {9007199254740994.0, "9.007199254740994e+15"},
      {1e16, "1e+16"},
      {-1e300, "-1e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {-1.5e-7, "-1.5e-07"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {nan, "nan"},
      {-nan, "nan"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(speed(c.value), c.text) << c.text;
}

TEST(ShowValidationError, NumbersInSentences) {
  EXPECT_EQ(E::invalidInputAudioGain(a, nan).description(),
            "Input 6F9619FF-8B86-D011-B42D-00C04FC964FF has audio gain nan dB outside the "
            "supported −60...+12 dB range.");
  // The value's sign is a hyphen-minus; the range keeps its minus signs.
  EXPECT_EQ(E::invalidAudioMixGain(AudioMix::busA, -80).description(),
            "busA has audio gain -80.0 dB outside the supported \xE2\x88\x92"
            "60...+12 dB range.");
  EXPECT_EQ(E::invalidCanvasSize(9000, 1080).description(),
            "The Show canvas size must be positive; received 9000 \xC3\x97 1080.");
  EXPECT_EQ(E::invalidAudioSampleRate(std::numeric_limits<std::int64_t>::min()).description(),
            "The Show audio sample rate must be positive; received -9223372036854775808 Hz.");
  EXPECT_EQ(
      E::invalidReplayCaptureDuration(std::numeric_limits<std::int64_t>::max(), -1).description(),
      "A replay capture of 9223372036854775807 seconds cannot be taken from a buffer "
      "holding -1.");
  EXPECT_EQ(E::invalidFrameRate(FrameRate{-30000, 1001}).description(),
            "The Show frame rate must be positive; received -30000/1001.");
  EXPECT_EQ(E::emptyInputName(Uuid()).description(),
            "Input 00000000-0000-0000-0000-000000000000 must have a nonempty friendly name.");
}

TEST(ShowValidationError, TextsGoInAsStored) {
  const std::string awkward = "C:\\a \"quoted\" {inputID}\n“x” 100%";
  EXPECT_EQ(E::duplicateMediaFilePath(a, awkward).description(),
            "Media input 6F9619FF-8B86-D011-B42D-00C04FC964FF contains duplicate file reference " +
                awkward + ".");
  EXPECT_EQ(E::invalidWebURL(a, "").description(),
            "Web input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an unusable address: .");
  const std::string long_(100000, 'x');
  EXPECT_EQ(E::invalidOverlayParameterValue(a, long_).description().size(),
            std::string("Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF has an invalid value "
                        "for parameter .")
                    .size() +
                long_.size());
  // Only the camera settings sentence quotes its text, with curly quotation marks.
  EXPECT_EQ(E::invalidAutomationCameraSettings(a, "Zoom").description(),
            "An automation on input 6F9619FF-8B86-D011-B42D-00C04FC964FF has a setting of "
            "\xE2\x80\x9CZoom\xE2\x80\x9D out of range.");
}

TEST(ShowValidationError, EqualityOverCaseAndValues) {
  EXPECT_EQ(E::emptyName(), E::emptyName());
  EXPECT_NE(E::emptyName(), E::invalidSyncTool());
  // Same payload, another case.
  EXPECT_NE(E::emptyInputName(a), E::inputTransformUnsupported(a));
  EXPECT_NE(E::emptyInputName(a), E::emptyInputName(b));

  EXPECT_EQ(E::invalidInputTransform(a), E::invalidInputTransform(a, std::nullopt));
  EXPECT_NE(E::invalidInputTransform(a), E::invalidInputTransform(a, b));
  EXPECT_EQ(E::invalidInputTransform(a, b), E::invalidInputTransform(a, b));
  EXPECT_NE(E::invalidInputTransform(a, b), E::invalidInputTransform(a, a));
  EXPECT_NE(E::invalidInputTransform(a, b), E::invalidInputFrameShape(a, b));

  EXPECT_EQ(E::invalidCanvasSize(0, 1080), E::invalidCanvasSize(0, 1080));
  EXPECT_NE(E::invalidCanvasSize(0, 1080), E::invalidCanvasSize(1080, 0));
  EXPECT_NE(E::missingAudioMixEffectChain(AudioMix::master),
            E::missingAudioMixEffectChain(AudioMix::busA));
  EXPECT_NE(E::invalidFrameRate(FrameRate{100, 2}), E::invalidFrameRate(FrameRate{50, 1}));
  EXPECT_NE(E::invalidInputAudioGain(a, 20), E::invalidInputAudioGain(a, 20.5));
}

TEST(ShowValidationError, DoublesCompareNumerically) {
  const E gain = E::invalidInputAudioGain(a, nan);
  const E copy = gain;
  EXPECT_FALSE(gain == gain);
  EXPECT_FALSE(gain == copy);
  EXPECT_FALSE(E::invalidInputAudioGain(a, nan) == E::invalidInputAudioGain(a, nan));
  EXPECT_EQ(E::invalidInputAudioGain(a, inf), E::invalidInputAudioGain(a, inf));
  // Equal though their sentences read "0.0" and "-0.0".
  EXPECT_EQ(E::invalidReplayPlaybackSpeed(0.0), E::invalidReplayPlaybackSpeed(-0.0));
}

TEST(ShowValidationError, TextsCompareByCanonicalEquivalence) {
  const std::string precomposed = "/Media/Caf\xC3\xA9.mov";  // é
  const std::string decomposed = "/Media/Cafe\xCC\x81.mov";  // e + combining acute
  EXPECT_EQ(E::duplicateMediaFilePath(a, precomposed), E::duplicateMediaFilePath(a, decomposed));
  EXPECT_NE(E::duplicateMediaFilePath(a, precomposed), E::duplicateMediaFilePath(b, decomposed));
  EXPECT_NE(E::duplicateMediaFilePath(a, "/Media/Cafe.mov"),
            E::duplicateMediaFilePath(a, precomposed));
  EXPECT_NE(E::duplicateMediaFilePath(a, "x"), E::duplicateImageFilePath(a, "x"));
  // Combining marks in another order that is canonically the same: dot below, dot above.
  EXPECT_EQ(E::invalidAutomationCameraSettings(a, "q\xCC\xA3\xCC\x87"),
            E::invalidAutomationCameraSettings(a, "q\xCC\x87\xCC\xA3"));
  // Compatibility forms are other texts: "ﬁ" is not "fi".
  EXPECT_NE(E::invalidOverlayParameterValue(a, "\xEF\xAC\x81"),
            E::invalidOverlayParameterValue(a, "fi"));
  // Bytes that are not UTF-8 equal only themselves.
  const std::string broken = "caf\xE9";
  EXPECT_EQ(E::invalidWebURL(a, broken), E::invalidWebURL(a, broken));
  EXPECT_NE(E::invalidWebURL(a, broken), E::invalidWebURL(a, "caf\xEF\xBF\xBD"));
  EXPECT_NE(E::invalidVST3ClassIdentifier(a, "ABC"), E::invalidVST3ClassIdentifier(a, "abc"));
}

TEST(ShowValidationError, PayloadsByCase) {
  const E error = E::invalidWebViewport(a, 0, 720);
  ASSERT_EQ(error.case_(), Case::invalidWebViewport);
  const auto& viewport = error.get<E::InvalidWebViewport>();
  EXPECT_EQ(viewport.inputID, a);
  EXPECT_EQ(viewport.width, 0);
  EXPECT_EQ(viewport.height, 720);
  EXPECT_EQ(error.getIf<E::InvalidWebFrameRate>(), nullptr);
  EXPECT_THROW((void)error.get<E::InvalidWebFrameRate>(), std::bad_cast);

  const E layer = E::invalidInputFrameShape(a, b);
  ASSERT_NE(layer.getIf<E::InvalidInputFrameShape>(), nullptr);
  EXPECT_EQ(layer.getIf<E::InvalidInputFrameShape>()->layerID, b);
  EXPECT_EQ(E::invalidInputFrameShape(a).get<E::InvalidInputFrameShape>().layerID, std::nullopt);
  EXPECT_EQ(E::duplicateInputID(b).get<E::DuplicateInputID>().id, b);
  EXPECT_EQ(E::invalidDipDuration(-3).get<E::InvalidDipDuration>().value, -3);
  EXPECT_EQ(E::missingAudioMixEffectChain(AudioMix::busG).get<E::MissingAudioMixEffectChain>().mix,
            AudioMix::busG);
  EXPECT_EQ(E::duplicateImageFilePath(a, "/x.png").get<E::DuplicateImageFilePath>().path, "/x.png");
}

TEST(ShowValidationError, CopiesAndMovesKeepTheError) {
  E error = E::invalidOverlayPriority(a, 5);
  E moved = std::move(error);
  // A moved-from error is still whole.
  EXPECT_EQ(error, moved);
  EXPECT_EQ(error.description(), moved.description());
  E assigned = E::emptyName();
  assigned = moved;
  EXPECT_EQ(assigned, moved);
  EXPECT_EQ(assigned.case_(), Case::invalidOverlayPriority);
  EXPECT_EQ(assigned.description(),
            "Overlay input 6F9619FF-8B86-D011-B42D-00C04FC964FF has invalid priority 5; choose 1 "
            "through 4.");
}

TEST(ShowValidationError, ThrownAsAnError) {
  try {
    throw E::missingReplayBucket();
  } catch (const Error& error) {
    EXPECT_EQ(error.description(), "A Show must keep at least one replay bucket.");
    const auto* validation = dynamic_cast<const E*>(&error);
    ASSERT_NE(validation, nullptr);
    EXPECT_EQ(validation->case_(), Case::missingReplayBucket);
  }
}

}  // namespace
}  // namespace show_validation_error_test
}  // namespace vorlantic

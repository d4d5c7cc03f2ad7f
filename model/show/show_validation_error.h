#pragma once

// Every way a show breaks a rule of the show model, with the facts that point at the
// offending item and one operator sentence as its description.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "model/audio/audio_mix.h"
#include "model/input/input_synchronization_delay.h"
#include "model/show/video_settings.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

// A case is made by its named constructor, told by case_() and read through get<T>()
// with T the payload struct named after the case. In a payload a single unnamed value
// is `id` (an identifier), `value` (a number), `mix` or `frameRate`; other values keep
// their names. Equality is that of the case and its values: doubles numerically (NaN
// equals nothing, 0.0 equals -0.0), texts by canonical Unicode equivalence.
class ShowValidationError : public Error {
 public:
  enum class Case {
    emptyName,
    invalidCanvasSize,
    invalidFrameRate,
    invalidAudioSampleRate,
    invalidAudioPlayoutBufferDuration,
    invalidAudioHardwareBufferFrameCount,
    invalidVST3MaximumBlockFrameCount,
    invalidVST3MaximumCompensatedLatencyMilliseconds,
    unexpectedSystemDefaultAudioDeviceUID,
    missingSpecificAudioDeviceUID,
    missingAudioMixEffectChain,
    duplicateAudioMixEffectChain,
    missingAudioMixRoute,
    duplicateAudioMixRoute,
    invalidFirstAudioChannel,
    invalidAudioMixGain,
    invalidAudioMixerWidth,
    duplicateVST3EffectID,
    missingVST3ModuleIdentifier,
    invalidVST3ClassIdentifier,
    missingVST3EffectName,
    emptyVST3ModulePathHint,
    invalidDefaultFadeDuration,
    invalidSecondaryFadeDuration,
    invalidDipDuration,
    unknownPreviewInputID,
    unknownProgramInputID,
    audioOnlyInputSelectedForPreview,
    audioOnlyInputSelectedForProgram,
    overlayInputSelectedForProgram,
    invalidProgramPicture,
    programNoiseReductionUnsupported,
    duplicateInputID,
    emptyInputName,
    negativeInputSynchronizationDelay,
    invalidInputAudioGain,
    invalidInputAudioBalance,
    invalidInputAudioChannelSelection,
    duplicateAudioStripID,
    invalidSplitAudioLevel,
    splitAudioWithoutAPair,
    inputNoiseReductionUnsupported,
    inputRecordingArmedOnUnsupportedInput,
    secondStatisticsInput,
    inputTransformUnsupported,
    invalidInputTransform,
    invalidInputFrameShape,
    inputTransformAnimationUnsupported,
    invalidInputTransformAnimation,
    inputColorAdjustmentUnsupported,
    invalidInputColorAdjustment,
    inputChromaKeyUnsupported,
    invalidInputChromaKey,
    inputVideoEffectsUnsupported,
    invalidInputVideoEffects,
    overlayPlacementUnsupported,
    duplicateCompositeLayerID,
    invalidCompositeLayerOpacity,
    unknownCompositeLayerInput,
    compositeCycle,
    overlayInputInComposite,
    invalidAudioPairing,
    unknownAudioPairingInput,
    audioPairingTargetIsComposite,
    audioPairingUnsupportedForComposite,
    audioPairingCycle,
    missingAudioInputDeviceUID,
    invalidAudioInputSampleRate,
    missingUVCDeviceUniqueID,
    invalidInputVideoFormat,
    missingBlackmagicConnectorIdentifier,
    missingNDISourceName,
    windowInputWithoutApplication,
    invalidWebURL,
    invalidWebViewport,
    invalidWebFrameRate,
    emptyMediaPlaylist,
    duplicateMediaPlaylistItemID,
    emptyMediaFilePath,
    duplicateMediaFilePath,
    emptyMediaFolderPath,
    invalidLoudnessTarget,
    invalidMediaCrossfadeDuration,
    emptyImageList,
    emptyImageFolderPath,
    duplicateImageItemID,
    emptyImageFilePath,
    duplicateImageFilePath,
    invalidImageSlideDuration,
    invalidImageTransitionDuration,
    missingOverlayPackageDirectory,
    invalidOverlayPriority,
    emptyOverlayParameterID,
    invalidOverlayParameterValue,
    duplicateAutomationRuleID,
    duplicateAutomationActionID,
    emptyAutomationRule,
    invalidAutomationDelay,
    invalidAutomationFadeDuration,
    invalidAutomationGain,
    invalidAutomationItemIndex,
    invalidAutomationCameraPreset,
    invalidAutomationCameraSettings,
    invalidFramingGlide,
    invalidAutomationCaptureDuration,
    invalidStreamVideoEncoding,
    invalidStreamAudioEncoding,
    duplicateStreamDestinationID,
    invalidStreamDestinationSRTLatency,
    invalidStreamDestinationEncoding,
    invalidRecordingVideoEncoding,
    emptyRecordingFolderPath,
    invalidInputRecordingEncoding,
    emptyInputRecordingFolderPath,
    emptySDIOutputConnectorIdentifier,
    duplicateSDIOutputConnector,
    invalidMeetingOutputs,
    duplicateDataSourceID,
    invalidDataSourceRefresh,
    unsupportedDataSourceRefresh,
    duplicateControlMappingID,
    controlMappingWithoutSteps,
    controlMappingDelayOutOfRange,
    duplicateMultiviewWindowID,
    invalidMultiviewWindow,
    overlappingMultiviewWindow,
    unknownMultiviewInput,
    invalidReplayRingDuration,
    invalidReplayCaptureDuration,
    invalidReplayInterClipFade,
    invalidReplayPlaybackSpeed,
    duplicateReplayBucketID,
    duplicateReplayInput,
    invalidReplayVideoEncoding,
    invalidReplayAudioEncoding,
    emptyReplayBucketName,
    missingReplayBucket,
    unknownSyncToolInput,
    invalidSyncTool,
    duplicateFramingPresetID,
    invalidFramingPreset
  };

  // Show name and video settings

  struct EmptyName {
    static constexpr Case case_ = Case::emptyName;
    bool operator==(const EmptyName&) const = default;
  };
  struct InvalidCanvasSize {
    static constexpr Case case_ = Case::invalidCanvasSize;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const InvalidCanvasSize&) const = default;
  };
  struct InvalidFrameRate {
    static constexpr Case case_ = Case::invalidFrameRate;
    FrameRate frameRate;  // the show frame rate
    bool operator==(const InvalidFrameRate&) const = default;
  };

  // Audio engine settings

  struct InvalidAudioSampleRate {
    static constexpr Case case_ = Case::invalidAudioSampleRate;
    std::int64_t value = 0;  // the rate in hertz
    bool operator==(const InvalidAudioSampleRate&) const = default;
  };
  struct InvalidAudioPlayoutBufferDuration {
    static constexpr Case case_ = Case::invalidAudioPlayoutBufferDuration;
    std::int64_t value = 0;  // the duration in milliseconds
    bool operator==(const InvalidAudioPlayoutBufferDuration&) const = default;
  };
  struct InvalidAudioHardwareBufferFrameCount {
    static constexpr Case case_ = Case::invalidAudioHardwareBufferFrameCount;
    std::int64_t value = 0;  // the frame count
    bool operator==(const InvalidAudioHardwareBufferFrameCount&) const = default;
  };
  struct InvalidVST3MaximumBlockFrameCount {
    static constexpr Case case_ = Case::invalidVST3MaximumBlockFrameCount;
    std::int64_t value = 0;  // the frame count
    bool operator==(const InvalidVST3MaximumBlockFrameCount&) const = default;
  };
  struct InvalidVST3MaximumCompensatedLatencyMilliseconds {
    static constexpr Case case_ = Case::invalidVST3MaximumCompensatedLatencyMilliseconds;
    std::int64_t value = 0;  // the limit in milliseconds
    bool operator==(const InvalidVST3MaximumCompensatedLatencyMilliseconds&) const = default;
  };
  struct UnexpectedSystemDefaultAudioDeviceUID {
    static constexpr Case case_ = Case::unexpectedSystemDefaultAudioDeviceUID;
    bool operator==(const UnexpectedSystemDefaultAudioDeviceUID&) const = default;
  };
  struct MissingSpecificAudioDeviceUID {
    static constexpr Case case_ = Case::missingSpecificAudioDeviceUID;
    bool operator==(const MissingSpecificAudioDeviceUID&) const = default;
  };

  // Mixes

  struct MissingAudioMixEffectChain {
    static constexpr Case case_ = Case::missingAudioMixEffectChain;
    AudioMix mix = AudioMix::master;
    bool operator==(const MissingAudioMixEffectChain&) const = default;
  };
  struct DuplicateAudioMixEffectChain {
    static constexpr Case case_ = Case::duplicateAudioMixEffectChain;
    AudioMix mix = AudioMix::master;
    bool operator==(const DuplicateAudioMixEffectChain&) const = default;
  };
  struct MissingAudioMixRoute {
    static constexpr Case case_ = Case::missingAudioMixRoute;
    AudioMix mix = AudioMix::master;
    bool operator==(const MissingAudioMixRoute&) const = default;
  };
  struct DuplicateAudioMixRoute {
    static constexpr Case case_ = Case::duplicateAudioMixRoute;
    AudioMix mix = AudioMix::master;
    bool operator==(const DuplicateAudioMixRoute&) const = default;
  };
  struct InvalidFirstAudioChannel {
    static constexpr Case case_ = Case::invalidFirstAudioChannel;
    AudioMix mix = AudioMix::master;
    std::int64_t channel = 0;
    bool operator==(const InvalidFirstAudioChannel&) const = default;
  };
  struct InvalidAudioMixGain {
    static constexpr Case case_ = Case::invalidAudioMixGain;
    AudioMix mix = AudioMix::master;
    double decibels = 0;
    bool operator==(const InvalidAudioMixGain&) const = default;
  };

  // Workspace

  struct InvalidAudioMixerWidth {
    static constexpr Case case_ = Case::invalidAudioMixerWidth;
    double value = 0;  // the audio mixer's width fraction
    bool operator==(const InvalidAudioMixerWidth&) const = default;
  };

  // Effect slots of effect chains

  struct DuplicateVST3EffectID {
    static constexpr Case case_ = Case::duplicateVST3EffectID;
    Uuid id;  // the identifier that more than one effect slot bears
    bool operator==(const DuplicateVST3EffectID&) const = default;
  };
  struct MissingVST3ModuleIdentifier {
    static constexpr Case case_ = Case::missingVST3ModuleIdentifier;
    Uuid id;  // the effect slot
    bool operator==(const MissingVST3ModuleIdentifier&) const = default;
  };
  struct InvalidVST3ClassIdentifier {
    static constexpr Case case_ = Case::invalidVST3ClassIdentifier;
    Uuid effectID;
    std::string classIdentifier;
    bool operator==(const InvalidVST3ClassIdentifier&) const;
  };
  struct MissingVST3EffectName {
    static constexpr Case case_ = Case::missingVST3EffectName;
    Uuid id;  // the effect slot
    bool operator==(const MissingVST3EffectName&) const = default;
  };
  struct EmptyVST3ModulePathHint {
    static constexpr Case case_ = Case::emptyVST3ModulePathHint;
    Uuid id;  // the effect slot
    bool operator==(const EmptyVST3ModulePathHint&) const = default;
  };

  // Switcher: transitions, Preview and Program

  struct InvalidDefaultFadeDuration {
    static constexpr Case case_ = Case::invalidDefaultFadeDuration;
    std::int64_t value = 0;  // the duration in milliseconds
    bool operator==(const InvalidDefaultFadeDuration&) const = default;
  };
  struct InvalidSecondaryFadeDuration {
    static constexpr Case case_ = Case::invalidSecondaryFadeDuration;
    std::int64_t value = 0;  // the duration in milliseconds
    bool operator==(const InvalidSecondaryFadeDuration&) const = default;
  };
  struct InvalidDipDuration {
    static constexpr Case case_ = Case::invalidDipDuration;
    std::int64_t value = 0;  // the duration in milliseconds
    bool operator==(const InvalidDipDuration&) const = default;
  };
  struct UnknownPreviewInputID {
    static constexpr Case case_ = Case::unknownPreviewInputID;
    Uuid id;  // the input identifier that Preview names
    bool operator==(const UnknownPreviewInputID&) const = default;
  };
  struct UnknownProgramInputID {
    static constexpr Case case_ = Case::unknownProgramInputID;
    Uuid id;  // the input identifier that Program names
    bool operator==(const UnknownProgramInputID&) const = default;
  };
  struct AudioOnlyInputSelectedForPreview {
    static constexpr Case case_ = Case::audioOnlyInputSelectedForPreview;
    Uuid id;  // the input
    bool operator==(const AudioOnlyInputSelectedForPreview&) const = default;
  };
  struct AudioOnlyInputSelectedForProgram {
    static constexpr Case case_ = Case::audioOnlyInputSelectedForProgram;
    Uuid id;  // the input
    bool operator==(const AudioOnlyInputSelectedForProgram&) const = default;
  };
  struct OverlayInputSelectedForProgram {
    static constexpr Case case_ = Case::overlayInputSelectedForProgram;
    Uuid id;  // the input
    bool operator==(const OverlayInputSelectedForProgram&) const = default;
  };

  // Program picture

  struct InvalidProgramPicture {
    static constexpr Case case_ = Case::invalidProgramPicture;
    bool operator==(const InvalidProgramPicture&) const = default;
  };
  struct ProgramNoiseReductionUnsupported {
    static constexpr Case case_ = Case::programNoiseReductionUnsupported;
    bool operator==(const ProgramNoiseReductionUnsupported&) const = default;
  };

  // Inputs: identity, timing and audio

  struct DuplicateInputID {
    static constexpr Case case_ = Case::duplicateInputID;
    Uuid id;  // the identifier that more than one input bears
    bool operator==(const DuplicateInputID&) const = default;
  };
  struct EmptyInputName {
    static constexpr Case case_ = Case::emptyInputName;
    Uuid id;  // the input
    bool operator==(const EmptyInputName&) const = default;
  };
  struct NegativeInputSynchronizationDelay {
    static constexpr Case case_ = Case::negativeInputSynchronizationDelay;
    Uuid inputID;
    std::int64_t milliseconds = 0;
    bool operator==(const NegativeInputSynchronizationDelay&) const = default;
  };
  struct InvalidInputAudioGain {
    static constexpr Case case_ = Case::invalidInputAudioGain;
    Uuid inputID;
    double decibels = 0;
    bool operator==(const InvalidInputAudioGain&) const = default;
  };
  struct InvalidInputAudioBalance {
    static constexpr Case case_ = Case::invalidInputAudioBalance;
    Uuid inputID;
    double balance = 0;
    bool operator==(const InvalidInputAudioBalance&) const = default;
  };
  struct InvalidInputAudioChannelSelection {
    static constexpr Case case_ = Case::invalidInputAudioChannelSelection;
    Uuid inputID;
    std::int64_t firstChannel = 0;
    bool operator==(const InvalidInputAudioChannelSelection&) const = default;
  };
  struct DuplicateAudioStripID {
    static constexpr Case case_ = Case::duplicateAudioStripID;
    Uuid inputID;
    bool operator==(const DuplicateAudioStripID&) const = default;
  };
  struct InvalidSplitAudioLevel {
    static constexpr Case case_ = Case::invalidSplitAudioLevel;
    Uuid inputID;
    bool operator==(const InvalidSplitAudioLevel&) const = default;
  };
  struct SplitAudioWithoutAPair {
    static constexpr Case case_ = Case::splitAudioWithoutAPair;
    Uuid inputID;
    bool operator==(const SplitAudioWithoutAPair&) const = default;
  };
  struct InputNoiseReductionUnsupported {
    static constexpr Case case_ = Case::inputNoiseReductionUnsupported;
    Uuid id;  // the input
    bool operator==(const InputNoiseReductionUnsupported&) const = default;
  };
  struct InputRecordingArmedOnUnsupportedInput {
    static constexpr Case case_ = Case::inputRecordingArmedOnUnsupportedInput;
    Uuid id;  // the input
    bool operator==(const InputRecordingArmedOnUnsupportedInput&) const = default;
  };
  struct SecondStatisticsInput {
    static constexpr Case case_ = Case::secondStatisticsInput;
    Uuid id;  // the second Statistics input
    bool operator==(const SecondStatisticsInput&) const = default;
  };

  // Inputs: picture

  struct InputTransformUnsupported {
    static constexpr Case case_ = Case::inputTransformUnsupported;
    Uuid id;  // the input
    bool operator==(const InputTransformUnsupported&) const = default;
  };
  struct InvalidInputTransform {
    static constexpr Case case_ = Case::invalidInputTransform;
    Uuid inputID;
    std::optional<Uuid> layerID;
    bool operator==(const InvalidInputTransform&) const = default;
  };
  struct InvalidInputFrameShape {
    static constexpr Case case_ = Case::invalidInputFrameShape;
    Uuid inputID;
    std::optional<Uuid> layerID;
    bool operator==(const InvalidInputFrameShape&) const = default;
  };
  struct InputTransformAnimationUnsupported {
    static constexpr Case case_ = Case::inputTransformAnimationUnsupported;
    Uuid id;  // the input
    bool operator==(const InputTransformAnimationUnsupported&) const = default;
  };
  struct InvalidInputTransformAnimation {
    static constexpr Case case_ = Case::invalidInputTransformAnimation;
    Uuid id;  // the input
    bool operator==(const InvalidInputTransformAnimation&) const = default;
  };
  struct InputColorAdjustmentUnsupported {
    static constexpr Case case_ = Case::inputColorAdjustmentUnsupported;
    Uuid id;  // the input
    bool operator==(const InputColorAdjustmentUnsupported&) const = default;
  };
  struct InvalidInputColorAdjustment {
    static constexpr Case case_ = Case::invalidInputColorAdjustment;
    Uuid id;  // the input
    bool operator==(const InvalidInputColorAdjustment&) const = default;
  };
  struct InputChromaKeyUnsupported {
    static constexpr Case case_ = Case::inputChromaKeyUnsupported;
    Uuid id;  // the input
    bool operator==(const InputChromaKeyUnsupported&) const = default;
  };
  struct InvalidInputChromaKey {
    static constexpr Case case_ = Case::invalidInputChromaKey;
    Uuid id;  // the input
    bool operator==(const InvalidInputChromaKey&) const = default;
  };
  struct InputVideoEffectsUnsupported {
    static constexpr Case case_ = Case::inputVideoEffectsUnsupported;
    Uuid id;  // the input
    bool operator==(const InputVideoEffectsUnsupported&) const = default;
  };
  struct InvalidInputVideoEffects {
    static constexpr Case case_ = Case::invalidInputVideoEffects;
    Uuid id;  // the input
    bool operator==(const InvalidInputVideoEffects&) const = default;
  };
  struct OverlayPlacementUnsupported {
    static constexpr Case case_ = Case::overlayPlacementUnsupported;
    Uuid id;  // the input
    bool operator==(const OverlayPlacementUnsupported&) const = default;
  };

  // Composite inputs

  struct DuplicateCompositeLayerID {
    static constexpr Case case_ = Case::duplicateCompositeLayerID;
    Uuid inputID;
    Uuid layerID;
    bool operator==(const DuplicateCompositeLayerID&) const = default;
  };
  struct InvalidCompositeLayerOpacity {
    static constexpr Case case_ = Case::invalidCompositeLayerOpacity;
    Uuid inputID;
    Uuid layerID;
    bool operator==(const InvalidCompositeLayerOpacity&) const = default;
  };
  struct UnknownCompositeLayerInput {
    static constexpr Case case_ = Case::unknownCompositeLayerInput;
    Uuid compositeID;
    Uuid inputID;
    bool operator==(const UnknownCompositeLayerInput&) const = default;
  };
  struct CompositeCycle {
    static constexpr Case case_ = Case::compositeCycle;
    Uuid id;  // the composite input
    bool operator==(const CompositeCycle&) const = default;
  };
  struct OverlayInputInComposite {
    static constexpr Case case_ = Case::overlayInputInComposite;
    Uuid compositeID;
    Uuid overlayInputID;
    bool operator==(const OverlayInputInComposite&) const = default;
  };

  // Audio pairing

  struct InvalidAudioPairing {
    static constexpr Case case_ = Case::invalidAudioPairing;
    Uuid id;  // the input
    bool operator==(const InvalidAudioPairing&) const = default;
  };
  struct UnknownAudioPairingInput {
    static constexpr Case case_ = Case::unknownAudioPairingInput;
    Uuid inputID;
    Uuid pairedInputID;
    bool operator==(const UnknownAudioPairingInput&) const = default;
  };
  struct AudioPairingTargetIsComposite {
    static constexpr Case case_ = Case::audioPairingTargetIsComposite;
    Uuid inputID;
    Uuid pairedInputID;
    bool operator==(const AudioPairingTargetIsComposite&) const = default;
  };
  struct AudioPairingUnsupportedForComposite {
    static constexpr Case case_ = Case::audioPairingUnsupportedForComposite;
    Uuid id;  // the composite input
    bool operator==(const AudioPairingUnsupportedForComposite&) const = default;
  };
  struct AudioPairingCycle {
    static constexpr Case case_ = Case::audioPairingCycle;
    Uuid id;  // the input
    bool operator==(const AudioPairingCycle&) const = default;
  };

  // Sources by kind: audio device, camera, capture card, network, window and web

  struct MissingAudioInputDeviceUID {
    static constexpr Case case_ = Case::missingAudioInputDeviceUID;
    Uuid id;  // the input
    bool operator==(const MissingAudioInputDeviceUID&) const = default;
  };
  struct InvalidAudioInputSampleRate {
    static constexpr Case case_ = Case::invalidAudioInputSampleRate;
    Uuid inputID;
    std::int64_t hertz = 0;
    bool operator==(const InvalidAudioInputSampleRate&) const = default;
  };
  struct MissingUVCDeviceUniqueID {
    static constexpr Case case_ = Case::missingUVCDeviceUniqueID;
    Uuid id;  // the input
    bool operator==(const MissingUVCDeviceUniqueID&) const = default;
  };
  struct InvalidInputVideoFormat {
    static constexpr Case case_ = Case::invalidInputVideoFormat;
    Uuid inputID;
    bool operator==(const InvalidInputVideoFormat&) const = default;
  };
  struct MissingBlackmagicConnectorIdentifier {
    static constexpr Case case_ = Case::missingBlackmagicConnectorIdentifier;
    Uuid id;  // the input
    bool operator==(const MissingBlackmagicConnectorIdentifier&) const = default;
  };
  struct MissingNDISourceName {
    static constexpr Case case_ = Case::missingNDISourceName;
    Uuid id;  // the input
    bool operator==(const MissingNDISourceName&) const = default;
  };
  struct WindowInputWithoutApplication {
    static constexpr Case case_ = Case::windowInputWithoutApplication;
    Uuid id;  // the input
    bool operator==(const WindowInputWithoutApplication&) const = default;
  };
  struct InvalidWebURL {
    static constexpr Case case_ = Case::invalidWebURL;
    Uuid inputID;
    std::string urlString;
    bool operator==(const InvalidWebURL&) const;
  };
  struct InvalidWebViewport {
    static constexpr Case case_ = Case::invalidWebViewport;
    Uuid inputID;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const InvalidWebViewport&) const = default;
  };
  struct InvalidWebFrameRate {
    static constexpr Case case_ = Case::invalidWebFrameRate;
    Uuid inputID;
    std::int64_t frameRate = 0;
    bool operator==(const InvalidWebFrameRate&) const = default;
  };

  // Sources by kind: media files

  struct EmptyMediaPlaylist {
    static constexpr Case case_ = Case::emptyMediaPlaylist;
    Uuid id;  // the input
    bool operator==(const EmptyMediaPlaylist&) const = default;
  };
  struct DuplicateMediaPlaylistItemID {
    static constexpr Case case_ = Case::duplicateMediaPlaylistItemID;
    Uuid inputID;
    Uuid itemID;
    bool operator==(const DuplicateMediaPlaylistItemID&) const = default;
  };
  struct EmptyMediaFilePath {
    static constexpr Case case_ = Case::emptyMediaFilePath;
    Uuid inputID;
    Uuid itemID;
    bool operator==(const EmptyMediaFilePath&) const = default;
  };
  struct DuplicateMediaFilePath {
    static constexpr Case case_ = Case::duplicateMediaFilePath;
    Uuid inputID;
    std::string path;
    bool operator==(const DuplicateMediaFilePath&) const;
  };
  struct EmptyMediaFolderPath {
    static constexpr Case case_ = Case::emptyMediaFolderPath;
    Uuid id;  // the input
    bool operator==(const EmptyMediaFolderPath&) const = default;
  };
  struct InvalidLoudnessTarget {
    static constexpr Case case_ = Case::invalidLoudnessTarget;
    Uuid inputID;
    double target = 0;
    bool operator==(const InvalidLoudnessTarget&) const = default;
  };
  struct InvalidMediaCrossfadeDuration {
    static constexpr Case case_ = Case::invalidMediaCrossfadeDuration;
    Uuid inputID;
    double seconds = 0;
    bool operator==(const InvalidMediaCrossfadeDuration&) const = default;
  };

  // Sources by kind: images

  struct EmptyImageList {
    static constexpr Case case_ = Case::emptyImageList;
    Uuid id;  // the input
    bool operator==(const EmptyImageList&) const = default;
  };
  struct EmptyImageFolderPath {
    static constexpr Case case_ = Case::emptyImageFolderPath;
    Uuid id;  // the input
    bool operator==(const EmptyImageFolderPath&) const = default;
  };
  struct DuplicateImageItemID {
    static constexpr Case case_ = Case::duplicateImageItemID;
    Uuid inputID;
    Uuid itemID;
    bool operator==(const DuplicateImageItemID&) const = default;
  };
  struct EmptyImageFilePath {
    static constexpr Case case_ = Case::emptyImageFilePath;
    Uuid inputID;
    Uuid itemID;
    bool operator==(const EmptyImageFilePath&) const = default;
  };
  struct DuplicateImageFilePath {
    static constexpr Case case_ = Case::duplicateImageFilePath;
    Uuid inputID;
    std::string path;
    bool operator==(const DuplicateImageFilePath&) const;
  };
  struct InvalidImageSlideDuration {
    static constexpr Case case_ = Case::invalidImageSlideDuration;
    Uuid inputID;
    double seconds = 0;
    bool operator==(const InvalidImageSlideDuration&) const = default;
  };
  struct InvalidImageTransitionDuration {
    static constexpr Case case_ = Case::invalidImageTransitionDuration;
    Uuid inputID;
    double seconds = 0;
    bool operator==(const InvalidImageTransitionDuration&) const = default;
  };

  // Sources by kind: overlays

  struct MissingOverlayPackageDirectory {
    static constexpr Case case_ = Case::missingOverlayPackageDirectory;
    Uuid id;  // the input
    bool operator==(const MissingOverlayPackageDirectory&) const = default;
  };
  struct InvalidOverlayPriority {
    static constexpr Case case_ = Case::invalidOverlayPriority;
    Uuid inputID;
    std::int64_t value = 0;
    bool operator==(const InvalidOverlayPriority&) const = default;
  };
  struct EmptyOverlayParameterID {
    static constexpr Case case_ = Case::emptyOverlayParameterID;
    Uuid id;  // the input
    bool operator==(const EmptyOverlayParameterID&) const = default;
  };
  struct InvalidOverlayParameterValue {
    static constexpr Case case_ = Case::invalidOverlayParameterValue;
    Uuid inputID;
    std::string parameterID;
    bool operator==(const InvalidOverlayParameterValue&) const;
  };

  // Automations of an input

  struct DuplicateAutomationRuleID {
    static constexpr Case case_ = Case::duplicateAutomationRuleID;
    Uuid inputID;
    Uuid ruleID;
    bool operator==(const DuplicateAutomationRuleID&) const = default;
  };
  struct DuplicateAutomationActionID {
    static constexpr Case case_ = Case::duplicateAutomationActionID;
    Uuid inputID;
    Uuid actionID;
    bool operator==(const DuplicateAutomationActionID&) const = default;
  };
  struct EmptyAutomationRule {
    static constexpr Case case_ = Case::emptyAutomationRule;
    Uuid inputID;
    Uuid ruleID;
    bool operator==(const EmptyAutomationRule&) const = default;
  };
  struct InvalidAutomationDelay {
    static constexpr Case case_ = Case::invalidAutomationDelay;
    Uuid inputID;
    std::int64_t milliseconds = 0;
    bool operator==(const InvalidAutomationDelay&) const = default;
  };
  struct InvalidAutomationFadeDuration {
    static constexpr Case case_ = Case::invalidAutomationFadeDuration;
    Uuid inputID;
    std::int64_t milliseconds = 0;
    bool operator==(const InvalidAutomationFadeDuration&) const = default;
  };
  struct InvalidAutomationGain {
    static constexpr Case case_ = Case::invalidAutomationGain;
    Uuid inputID;
    double decibels = 0;
    bool operator==(const InvalidAutomationGain&) const = default;
  };
  struct InvalidAutomationItemIndex {
    static constexpr Case case_ = Case::invalidAutomationItemIndex;
    Uuid inputID;
    std::int64_t index = 0;
    bool operator==(const InvalidAutomationItemIndex&) const = default;
  };
  struct InvalidAutomationCameraPreset {
    static constexpr Case case_ = Case::invalidAutomationCameraPreset;
    Uuid inputID;
    std::int64_t preset = 0;
    bool operator==(const InvalidAutomationCameraPreset&) const = default;
  };
  struct InvalidAutomationCameraSettings {
    static constexpr Case case_ = Case::invalidAutomationCameraSettings;
    Uuid inputID;
    std::string action;  // the operator label of the action
    bool operator==(const InvalidAutomationCameraSettings&) const;
  };
  struct InvalidFramingGlide {
    static constexpr Case case_ = Case::invalidFramingGlide;
    Uuid inputID;
    std::int64_t milliseconds = 0;
    bool operator==(const InvalidFramingGlide&) const = default;
  };
  struct InvalidAutomationCaptureDuration {
    static constexpr Case case_ = Case::invalidAutomationCaptureDuration;
    Uuid inputID;
    std::int64_t seconds = 0;
    bool operator==(const InvalidAutomationCaptureDuration&) const = default;
  };

  // Outputs

  struct InvalidStreamVideoEncoding {
    static constexpr Case case_ = Case::invalidStreamVideoEncoding;
    bool operator==(const InvalidStreamVideoEncoding&) const = default;
  };
  struct InvalidStreamAudioEncoding {
    static constexpr Case case_ = Case::invalidStreamAudioEncoding;
    bool operator==(const InvalidStreamAudioEncoding&) const = default;
  };
  struct DuplicateStreamDestinationID {
    static constexpr Case case_ = Case::duplicateStreamDestinationID;
    Uuid id;  // the identifier that more than one stream destination bears
    bool operator==(const DuplicateStreamDestinationID&) const = default;
  };
  struct InvalidStreamDestinationSRTLatency {
    static constexpr Case case_ = Case::invalidStreamDestinationSRTLatency;
    Uuid id;  // the stream destination
    bool operator==(const InvalidStreamDestinationSRTLatency&) const = default;
  };
  struct InvalidStreamDestinationEncoding {
    static constexpr Case case_ = Case::invalidStreamDestinationEncoding;
    Uuid id;  // the stream destination
    bool operator==(const InvalidStreamDestinationEncoding&) const = default;
  };
  struct InvalidRecordingVideoEncoding {
    static constexpr Case case_ = Case::invalidRecordingVideoEncoding;
    bool operator==(const InvalidRecordingVideoEncoding&) const = default;
  };
  struct EmptyRecordingFolderPath {
    static constexpr Case case_ = Case::emptyRecordingFolderPath;
    bool operator==(const EmptyRecordingFolderPath&) const = default;
  };
  struct InvalidInputRecordingEncoding {
    static constexpr Case case_ = Case::invalidInputRecordingEncoding;
    bool operator==(const InvalidInputRecordingEncoding&) const = default;
  };
  struct EmptyInputRecordingFolderPath {
    static constexpr Case case_ = Case::emptyInputRecordingFolderPath;
    bool operator==(const EmptyInputRecordingFolderPath&) const = default;
  };
  struct EmptySDIOutputConnectorIdentifier {
    static constexpr Case case_ = Case::emptySDIOutputConnectorIdentifier;
    bool operator==(const EmptySDIOutputConnectorIdentifier&) const = default;
  };
  struct DuplicateSDIOutputConnector {
    static constexpr Case case_ = Case::duplicateSDIOutputConnector;
    bool operator==(const DuplicateSDIOutputConnector&) const = default;
  };
  struct InvalidMeetingOutputs {
    static constexpr Case case_ = Case::invalidMeetingOutputs;
    bool operator==(const InvalidMeetingOutputs&) const = default;
  };

  // Data sources

  struct DuplicateDataSourceID {
    static constexpr Case case_ = Case::duplicateDataSourceID;
    Uuid id;  // the identifier that two data sources bear
    bool operator==(const DuplicateDataSourceID&) const = default;
  };
  struct InvalidDataSourceRefresh {
    static constexpr Case case_ = Case::invalidDataSourceRefresh;
    Uuid id;  // the data source
    bool operator==(const InvalidDataSourceRefresh&) const = default;
  };
  struct UnsupportedDataSourceRefresh {
    static constexpr Case case_ = Case::unsupportedDataSourceRefresh;
    Uuid id;  // the data source
    bool operator==(const UnsupportedDataSourceRefresh&) const = default;
  };

  // Control mappings

  struct DuplicateControlMappingID {
    static constexpr Case case_ = Case::duplicateControlMappingID;
    Uuid id;  // the identifier that two control mappings bear
    bool operator==(const DuplicateControlMappingID&) const = default;
  };
  struct ControlMappingWithoutSteps {
    static constexpr Case case_ = Case::controlMappingWithoutSteps;
    Uuid id;  // the control mapping
    bool operator==(const ControlMappingWithoutSteps&) const = default;
  };
  struct ControlMappingDelayOutOfRange {
    static constexpr Case case_ = Case::controlMappingDelayOutOfRange;
    Uuid id;  // the control mapping
    bool operator==(const ControlMappingDelayOutOfRange&) const = default;
  };

  // Multiview

  struct DuplicateMultiviewWindowID {
    static constexpr Case case_ = Case::duplicateMultiviewWindowID;
    Uuid id;  // the identifier that two multiview windows bear
    bool operator==(const DuplicateMultiviewWindowID&) const = default;
  };
  struct InvalidMultiviewWindow {
    static constexpr Case case_ = Case::invalidMultiviewWindow;
    Uuid id;  // the window
    bool operator==(const InvalidMultiviewWindow&) const = default;
  };
  struct OverlappingMultiviewWindow {
    static constexpr Case case_ = Case::overlappingMultiviewWindow;
    Uuid id;  // the window
    bool operator==(const OverlappingMultiviewWindow&) const = default;
  };
  struct UnknownMultiviewInput {
    static constexpr Case case_ = Case::unknownMultiviewInput;
    Uuid windowID;
    Uuid inputID;
    bool operator==(const UnknownMultiviewInput&) const = default;
  };

  // Replay

  struct InvalidReplayRingDuration {
    static constexpr Case case_ = Case::invalidReplayRingDuration;
    std::int64_t value = 0;  // the duration in seconds
    bool operator==(const InvalidReplayRingDuration&) const = default;
  };
  struct InvalidReplayCaptureDuration {
    static constexpr Case case_ = Case::invalidReplayCaptureDuration;
    std::int64_t seconds = 0;
    std::int64_t ringSeconds = 0;
    bool operator==(const InvalidReplayCaptureDuration&) const = default;
  };
  struct InvalidReplayInterClipFade {
    static constexpr Case case_ = Case::invalidReplayInterClipFade;
    std::int64_t value = 0;  // the duration in milliseconds
    bool operator==(const InvalidReplayInterClipFade&) const = default;
  };
  struct InvalidReplayPlaybackSpeed {
    static constexpr Case case_ = Case::invalidReplayPlaybackSpeed;
    double value = 0;  // the speed
    bool operator==(const InvalidReplayPlaybackSpeed&) const = default;
  };
  struct DuplicateReplayBucketID {
    static constexpr Case case_ = Case::duplicateReplayBucketID;
    Uuid id;  // the identifier that two replay buckets bear
    bool operator==(const DuplicateReplayBucketID&) const = default;
  };
  struct DuplicateReplayInput {
    static constexpr Case case_ = Case::duplicateReplayInput;
    bool operator==(const DuplicateReplayInput&) const = default;
  };
  struct InvalidReplayVideoEncoding {
    static constexpr Case case_ = Case::invalidReplayVideoEncoding;
    bool operator==(const InvalidReplayVideoEncoding&) const = default;
  };
  struct InvalidReplayAudioEncoding {
    static constexpr Case case_ = Case::invalidReplayAudioEncoding;
    bool operator==(const InvalidReplayAudioEncoding&) const = default;
  };
  struct EmptyReplayBucketName {
    static constexpr Case case_ = Case::emptyReplayBucketName;
    bool operator==(const EmptyReplayBucketName&) const = default;
  };
  struct MissingReplayBucket {
    static constexpr Case case_ = Case::missingReplayBucket;
    bool operator==(const MissingReplayBucket&) const = default;
  };

  // Sync tool

  struct UnknownSyncToolInput {
    static constexpr Case case_ = Case::unknownSyncToolInput;
    Uuid id;  // the input identifier that the sync tool names and the show lacks
    bool operator==(const UnknownSyncToolInput&) const = default;
  };
  struct InvalidSyncTool {
    static constexpr Case case_ = Case::invalidSyncTool;
    bool operator==(const InvalidSyncTool&) const = default;
  };

  // Framing presets

  struct DuplicateFramingPresetID {
    static constexpr Case case_ = Case::duplicateFramingPresetID;
    Uuid id;  // the identifier that two framing presets bear
    bool operator==(const DuplicateFramingPresetID&) const = default;
  };
  struct InvalidFramingPreset {
    static constexpr Case case_ = Case::invalidFramingPreset;
    Uuid id;  // the framing preset
    bool operator==(const InvalidFramingPreset&) const = default;
  };

  static ShowValidationError emptyName();
  static ShowValidationError invalidCanvasSize(std::int64_t width, std::int64_t height);
  static ShowValidationError invalidFrameRate(FrameRate frameRate);
  static ShowValidationError invalidAudioSampleRate(std::int64_t value);
  static ShowValidationError invalidAudioPlayoutBufferDuration(std::int64_t value);
  static ShowValidationError invalidAudioHardwareBufferFrameCount(std::int64_t value);
  static ShowValidationError invalidVST3MaximumBlockFrameCount(std::int64_t value);
  static ShowValidationError invalidVST3MaximumCompensatedLatencyMilliseconds(std::int64_t value);
  static ShowValidationError unexpectedSystemDefaultAudioDeviceUID();
  static ShowValidationError missingSpecificAudioDeviceUID();
  static ShowValidationError missingAudioMixEffectChain(AudioMix mix);
  static ShowValidationError duplicateAudioMixEffectChain(AudioMix mix);
  static ShowValidationError missingAudioMixRoute(AudioMix mix);
  static ShowValidationError duplicateAudioMixRoute(AudioMix mix);
  static ShowValidationError invalidFirstAudioChannel(AudioMix mix, std::int64_t channel);
  static ShowValidationError invalidAudioMixGain(AudioMix mix, double decibels);
  static ShowValidationError invalidAudioMixerWidth(double value);
  static ShowValidationError duplicateVST3EffectID(Uuid id);
  static ShowValidationError missingVST3ModuleIdentifier(Uuid id);
  static ShowValidationError invalidVST3ClassIdentifier(Uuid effectID, std::string classIdentifier);
  static ShowValidationError missingVST3EffectName(Uuid id);
  static ShowValidationError emptyVST3ModulePathHint(Uuid id);
  static ShowValidationError invalidDefaultFadeDuration(std::int64_t value);
  static ShowValidationError invalidSecondaryFadeDuration(std::int64_t value);
  static ShowValidationError invalidDipDuration(std::int64_t value);
  static ShowValidationError unknownPreviewInputID(Uuid id);
  static ShowValidationError unknownProgramInputID(Uuid id);
  static ShowValidationError audioOnlyInputSelectedForPreview(Uuid id);
  static ShowValidationError audioOnlyInputSelectedForProgram(Uuid id);
  static ShowValidationError overlayInputSelectedForProgram(Uuid id);
  static ShowValidationError invalidProgramPicture();
  static ShowValidationError programNoiseReductionUnsupported();
  static ShowValidationError duplicateInputID(Uuid id);
  static ShowValidationError emptyInputName(Uuid id);
  static ShowValidationError negativeInputSynchronizationDelay(Uuid inputID,
                                                               std::int64_t milliseconds);
  static ShowValidationError invalidInputAudioGain(Uuid inputID, double decibels);
  static ShowValidationError invalidInputAudioBalance(Uuid inputID, double balance);
  static ShowValidationError invalidInputAudioChannelSelection(Uuid inputID,
                                                               std::int64_t firstChannel);
  static ShowValidationError duplicateAudioStripID(Uuid inputID);
  static ShowValidationError invalidSplitAudioLevel(Uuid inputID);
  static ShowValidationError splitAudioWithoutAPair(Uuid inputID);
  static ShowValidationError inputNoiseReductionUnsupported(Uuid id);
  static ShowValidationError inputRecordingArmedOnUnsupportedInput(Uuid id);
  static ShowValidationError secondStatisticsInput(Uuid id);
  static ShowValidationError inputTransformUnsupported(Uuid id);
  static ShowValidationError invalidInputTransform(Uuid inputID,
                                                   std::optional<Uuid> layerID = std::nullopt);
  static ShowValidationError invalidInputFrameShape(Uuid inputID,
                                                    std::optional<Uuid> layerID = std::nullopt);
  static ShowValidationError inputTransformAnimationUnsupported(Uuid id);
  static ShowValidationError invalidInputTransformAnimation(Uuid id);
  static ShowValidationError inputColorAdjustmentUnsupported(Uuid id);
  static ShowValidationError invalidInputColorAdjustment(Uuid id);
  static ShowValidationError inputChromaKeyUnsupported(Uuid id);
  static ShowValidationError invalidInputChromaKey(Uuid id);
  static ShowValidationError inputVideoEffectsUnsupported(Uuid id);
  static ShowValidationError invalidInputVideoEffects(Uuid id);
  static ShowValidationError overlayPlacementUnsupported(Uuid id);
  static ShowValidationError duplicateCompositeLayerID(Uuid inputID, Uuid layerID);
  static ShowValidationError invalidCompositeLayerOpacity(Uuid inputID, Uuid layerID);
  static ShowValidationError unknownCompositeLayerInput(Uuid compositeID, Uuid inputID);
  static ShowValidationError compositeCycle(Uuid id);
  static ShowValidationError overlayInputInComposite(Uuid compositeID, Uuid overlayInputID);
  static ShowValidationError invalidAudioPairing(Uuid id);
  static ShowValidationError unknownAudioPairingInput(Uuid inputID, Uuid pairedInputID);
  static ShowValidationError audioPairingTargetIsComposite(Uuid inputID, Uuid pairedInputID);
  static ShowValidationError audioPairingUnsupportedForComposite(Uuid id);
  static ShowValidationError audioPairingCycle(Uuid id);
  static ShowValidationError missingAudioInputDeviceUID(Uuid id);
  static ShowValidationError invalidAudioInputSampleRate(Uuid inputID, std::int64_t hertz);
  static ShowValidationError missingUVCDeviceUniqueID(Uuid id);
  static ShowValidationError invalidInputVideoFormat(Uuid inputID);
  static ShowValidationError missingBlackmagicConnectorIdentifier(Uuid id);
  static ShowValidationError missingNDISourceName(Uuid id);
  static ShowValidationError windowInputWithoutApplication(Uuid id);
  static ShowValidationError invalidWebURL(Uuid inputID, std::string urlString);
  static ShowValidationError invalidWebViewport(Uuid inputID, std::int64_t width,
                                                std::int64_t height);
  static ShowValidationError invalidWebFrameRate(Uuid inputID, std::int64_t frameRate);
  static ShowValidationError emptyMediaPlaylist(Uuid id);
  static ShowValidationError duplicateMediaPlaylistItemID(Uuid inputID, Uuid itemID);
  static ShowValidationError emptyMediaFilePath(Uuid inputID, Uuid itemID);
  static ShowValidationError duplicateMediaFilePath(Uuid inputID, std::string path);
  static ShowValidationError emptyMediaFolderPath(Uuid id);
  static ShowValidationError invalidLoudnessTarget(Uuid inputID, double target);
  static ShowValidationError invalidMediaCrossfadeDuration(Uuid inputID, double seconds);
  static ShowValidationError emptyImageList(Uuid id);
  static ShowValidationError emptyImageFolderPath(Uuid id);
  static ShowValidationError duplicateImageItemID(Uuid inputID, Uuid itemID);
  static ShowValidationError emptyImageFilePath(Uuid inputID, Uuid itemID);
  static ShowValidationError duplicateImageFilePath(Uuid inputID, std::string path);
  static ShowValidationError invalidImageSlideDuration(Uuid inputID, double seconds);
  static ShowValidationError invalidImageTransitionDuration(Uuid inputID, double seconds);
  static ShowValidationError missingOverlayPackageDirectory(Uuid id);
  static ShowValidationError invalidOverlayPriority(Uuid inputID, std::int64_t value);
  static ShowValidationError emptyOverlayParameterID(Uuid id);
  static ShowValidationError invalidOverlayParameterValue(Uuid inputID, std::string parameterID);
  static ShowValidationError duplicateAutomationRuleID(Uuid inputID, Uuid ruleID);
  static ShowValidationError duplicateAutomationActionID(Uuid inputID, Uuid actionID);
  static ShowValidationError emptyAutomationRule(Uuid inputID, Uuid ruleID);
  static ShowValidationError invalidAutomationDelay(Uuid inputID, std::int64_t milliseconds);
  static ShowValidationError invalidAutomationFadeDuration(Uuid inputID, std::int64_t milliseconds);
  static ShowValidationError invalidAutomationGain(Uuid inputID, double decibels);
  static ShowValidationError invalidAutomationItemIndex(Uuid inputID, std::int64_t index);
  static ShowValidationError invalidAutomationCameraPreset(Uuid inputID, std::int64_t preset);
  static ShowValidationError invalidAutomationCameraSettings(Uuid inputID, std::string action);
  static ShowValidationError invalidFramingGlide(Uuid inputID, std::int64_t milliseconds);
  static ShowValidationError invalidAutomationCaptureDuration(Uuid inputID, std::int64_t seconds);
  static ShowValidationError invalidStreamVideoEncoding();
  static ShowValidationError invalidStreamAudioEncoding();
  static ShowValidationError duplicateStreamDestinationID(Uuid id);
  static ShowValidationError invalidStreamDestinationSRTLatency(Uuid id);
  static ShowValidationError invalidStreamDestinationEncoding(Uuid id);
  static ShowValidationError invalidRecordingVideoEncoding();
  static ShowValidationError emptyRecordingFolderPath();
  static ShowValidationError invalidInputRecordingEncoding();
  static ShowValidationError emptyInputRecordingFolderPath();
  static ShowValidationError emptySDIOutputConnectorIdentifier();
  static ShowValidationError duplicateSDIOutputConnector();
  static ShowValidationError invalidMeetingOutputs();
  static ShowValidationError duplicateDataSourceID(Uuid id);
  static ShowValidationError invalidDataSourceRefresh(Uuid id);
  static ShowValidationError unsupportedDataSourceRefresh(Uuid id);
  static ShowValidationError duplicateControlMappingID(Uuid id);
  static ShowValidationError controlMappingWithoutSteps(Uuid id);
  static ShowValidationError controlMappingDelayOutOfRange(Uuid id);
  static ShowValidationError duplicateMultiviewWindowID(Uuid id);
  static ShowValidationError invalidMultiviewWindow(Uuid id);
  static ShowValidationError overlappingMultiviewWindow(Uuid id);
  static ShowValidationError unknownMultiviewInput(Uuid windowID, Uuid inputID);
  static ShowValidationError invalidReplayRingDuration(std::int64_t value);
  static ShowValidationError invalidReplayCaptureDuration(std::int64_t seconds,
                                                          std::int64_t ringSeconds);
  static ShowValidationError invalidReplayInterClipFade(std::int64_t value);
  static ShowValidationError invalidReplayPlaybackSpeed(double value);
  static ShowValidationError duplicateReplayBucketID(Uuid id);
  static ShowValidationError duplicateReplayInput();
  static ShowValidationError invalidReplayVideoEncoding();
  static ShowValidationError invalidReplayAudioEncoding();
  static ShowValidationError emptyReplayBucketName();
  static ShowValidationError missingReplayBucket();
  static ShowValidationError unknownSyncToolInput(Uuid id);
  static ShowValidationError invalidSyncTool();
  static ShowValidationError duplicateFramingPresetID(Uuid id);
  static ShowValidationError invalidFramingPreset(Uuid id);

  // Copies share the immutable payload. No move operations: a moved-from error stays
  // whole.
  ShowValidationError(const ShowValidationError&) = default;
  ShowValidationError& operator=(const ShowValidationError&) = default;
  ~ShowValidationError() override = default;

  Case case_() const { return which_; }

  // The payload of case T, or null for another case.
  template <class T>
  const T* getIf() const {
    if (which_ != T::case_) return nullptr;
    return &static_cast<const Holder<T>&>(*payload_).value;
  }
  // The payload of case T; throws std::bad_cast for another case.
  template <class T>
  const T& get() const {
    if (const T* payload = getIf<T>()) return *payload;
    throw std::bad_cast();
  }

  // Same case and equal values; the description follows from them.
  bool operator==(const ShowValidationError& other) const;

 private:
  struct Payload {
    virtual ~Payload() = default;
    // `other` is a payload of the same case.
    virtual bool equals(const Payload& other) const = 0;
  };
  template <class T>
  struct Holder final : Payload {
    explicit Holder(T value) : value(std::move(value)) {}
    bool equals(const Payload& other) const override {
      return value == static_cast<const Holder&>(other).value;
    }
    T value;
  };

  template <class T>
  static ShowValidationError make(T payload);

  ShowValidationError(std::string description, Case which, std::shared_ptr<const Payload> payload);

  Case which_;
  std::shared_ptr<const Payload> payload_;
};

}  // namespace vorlantic

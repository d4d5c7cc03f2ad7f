#include "model/show/show_validation_error.h"

#include "model/text/unicode_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

namespace vorlantic {

namespace {

using E = ShowValidationError;

static_assert(static_cast<int>(E::Case::invalidFramingPreset) == 140, "141 cases");

// Texts from a show compare as the operator reads them: "é" stored precomposed or as
// "e" and a combining accent is the same text. Bytes that are not UTF-8 (or too long for
// the normaliser) only equal the very same bytes.
bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  return a == b || canonicalEquivalenceKey(a) == canonicalEquivalenceKey(b);
}

void append(std::string& out, std::string_view text) { out += text; }

void append(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The shortest text that reads back as the same number, always with a fraction
// ("20.0"). Magnitudes below 1e-4 or beyond 2^53, where plain digits would be long
// or suggest a precision the value lacks, take the exponent form ("1e-05", "1e+16").
void append(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  const bool negativeExponent = scientific[e + 1] == '-';
  int exponent = 0;
  std::from_chars(scientific.data() + e + 2, scientific.data() + scientific.size(), exponent);
  if (negativeExponent) exponent = -exponent;
  if (exponent < -4 || std::fabs(value) > 9007199254740992.0) {
    out += scientific;
    return;
  }
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  if (value < 0) out += '-';
  const int integerDigits = exponent + 1;
  if (integerDigits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-integerDigits), '0');
    out += digits;
  } else if (static_cast<std::size_t>(integerDigits) < digits.size()) {
    const auto split = static_cast<std::size_t>(integerDigits);
    out.append(digits, 0, split);
    out += '.';
    out.append(digits, split);
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(integerDigits) - digits.size(), '0');
    out += ".0";
  }
}

void append(std::string& out, const Uuid& id) { out += id.string(); }

void append(std::string& out, AudioMix mix) { out += toString(mix); }

void append(std::string& out, const FrameRate& rate) {
  append(out, rate.numerator);
  out += '/';
  append(out, rate.denominator);
}

// The typographic characters of the sentences, spelled out so that none can pass for
// its ASCII look-alike.
constexpr std::string_view minusSign = "\u2212";
constexpr std::string_view enDash = "\u2013";
constexpr std::string_view multiplicationSign = "\u00d7";
constexpr std::string_view leftQuote = "\u201c";
constexpr std::string_view rightQuote = "\u201d";

template <class... Parts>
std::string join(const Parts&... parts) {
  std::string out;
  (append(out, parts), ...);
  return out;
}

std::string message(const E::EmptyName&) { return "The Show name cannot be empty."; }
std::string message(const E::InvalidCanvasSize& e) {
  return join("The Show canvas size must be positive; received ", e.width, " ", multiplicationSign,
              " ", e.height, ".");
}
std::string message(const E::InvalidFrameRate& e) {
  return join("The Show frame rate must be positive; received ", e.frameRate, ".");
}
std::string message(const E::InvalidAudioSampleRate& e) {
  return join("The Show audio sample rate must be positive; received ", e.value, " Hz.");
}
std::string message(const E::InvalidAudioPlayoutBufferDuration& e) {
  return join("The Show audio playout buffer must be positive; received ", e.value, " ms.");
}
std::string message(const E::InvalidAudioHardwareBufferFrameCount& e) {
  return join("The preferred audio hardware buffer must be positive; received ", e.value,
              " frames.");
}
std::string message(const E::InvalidVST3MaximumBlockFrameCount& e) {
  return join("The VST3 maximum processing block must be positive; received ", e.value, " frames.");
}
std::string message(const E::InvalidVST3MaximumCompensatedLatencyMilliseconds& e) {
  return join("The VST3 compensated-latency limit must be positive; received ", e.value, " ms.");
}
std::string message(const E::UnexpectedSystemDefaultAudioDeviceUID&) {
  return "The System Default audio output selection must not contain a specific device UID.";
}
std::string message(const E::MissingSpecificAudioDeviceUID&) {
  return "A specific audio output device must have a nonempty device UID.";
}
std::string message(const E::MissingAudioMixEffectChain& e) {
  return join("The Show is missing the ", e.mix, " effect chain.");
}
std::string message(const E::DuplicateAudioMixEffectChain& e) {
  return join("The Show contains more than one ", e.mix, " effect chain.");
}
std::string message(const E::MissingAudioMixRoute& e) {
  return join("The Show is missing the ", e.mix, " hardware output route.");
}
std::string message(const E::DuplicateAudioMixRoute& e) {
  return join("The Show contains more than one ", e.mix, " hardware output route.");
}
std::string message(const E::InvalidFirstAudioChannel& e) {
  return join("The ", e.mix, " route has invalid first channel ", e.channel, ".");
}
std::string message(const E::InvalidAudioMixGain& e) {
  return join(e.mix, " has audio gain ", e.decibels, " dB outside the supported ", minusSign,
              "60...+12 dB range.");
}
std::string message(const E::InvalidAudioMixerWidth& e) {
  return join("The audio mixer width must be between 0.15 and 0.85; received ", e.value, ".");
}
std::string message(const E::DuplicateVST3EffectID& e) {
  return join("The Show contains more than one effect slot with identifier ", e.id, ".");
}
std::string message(const E::MissingVST3ModuleIdentifier& e) {
  return join("Effect slot ", e.id, " must identify an installed VST3 module.");
}
std::string message(const E::InvalidVST3ClassIdentifier& e) {
  return join("Effect slot ", e.effectID, " has invalid VST3 class identifier ", e.classIdentifier,
              ".");
}
std::string message(const E::MissingVST3EffectName& e) {
  return join("Effect slot ", e.id, " must preserve a display name.");
}
std::string message(const E::EmptyVST3ModulePathHint& e) {
  return join("Effect slot ", e.id, " has an empty VST3 module-path hint.");
}
std::string message(const E::InvalidDefaultFadeDuration& e) {
  return join("The default Fade duration must be positive; received ", e.value, " ms.");
}
std::string message(const E::InvalidSecondaryFadeDuration& e) {
  return join("The second Fade duration must be positive; received ", e.value, " ms.");
}
std::string message(const E::InvalidDipDuration& e) {
  return join("The Dip duration must be positive; received ", e.value, " ms.");
}
std::string message(const E::UnknownPreviewInputID& e) {
  return join("Preview references input ", e.id, ", which is not part of this Show.");
}
std::string message(const E::UnknownProgramInputID& e) {
  return join("Program references input ", e.id, ", which is not part of this Show.");
}
std::string message(const E::AudioOnlyInputSelectedForPreview& e) {
  return join("Audio-only input ", e.id, " cannot be assigned directly to Preview.");
}
std::string message(const E::AudioOnlyInputSelectedForProgram& e) {
  return join("Audio-only input ", e.id, " cannot be assigned directly to Program.");
}
std::string message(const E::OverlayInputSelectedForProgram& e) {
  return join("Overlay input ", e.id, " is rendered as an overlay and cannot replace Program.");
}
std::string message(const E::InvalidProgramPicture&) {
  return "Program's colour or Video FX are invalid.";
}
std::string message(const E::ProgramNoiseReductionUnsupported&) {
  return "Program has no noise reduction of its own.";
}
std::string message(const E::DuplicateInputID& e) {
  return join("The Show contains more than one input with identifier ", e.id, ".");
}
std::string message(const E::EmptyInputName& e) {
  return join("Input ", e.id, " must have a nonempty friendly name.");
}
std::string message(const E::NegativeInputSynchronizationDelay& e) {
  return join("Input ", e.inputID, " has invalid synchronization delay ", e.milliseconds, " ms.");
}
std::string message(const E::InvalidInputAudioGain& e) {
  return join("Input ", e.inputID, " has audio gain ", e.decibels, " dB outside the supported ",
              minusSign, "60...+12 dB range.");
}
std::string message(const E::InvalidInputAudioBalance& e) {
  return join("Input ", e.inputID, " has audio balance ", e.balance, " outside the supported ",
              minusSign, "1...+1 range.");
}
std::string message(const E::InvalidInputAudioChannelSelection& e) {
  return join("Input ", e.inputID, " has invalid first source-audio channel ", e.firstChannel, ".");
}
std::string message(const E::DuplicateAudioStripID& e) {
  return join("Input ", e.inputID,
              "'s second audio strip shares an identifier with another input or strip.");
}
std::string message(const E::InvalidSplitAudioLevel& e) {
  return join("Input ", e.inputID,
              "'s second audio strip has a level or balance outside the supported range.");
}
std::string message(const E::SplitAudioWithoutAPair& e) {
  return join("Input ", e.inputID, " is split but its audio is not a stereo pair of its own.");
}
std::string message(const E::InputNoiseReductionUnsupported& e) {
  return join("Input ", e.id, " is not a live or media input and cannot have noise reduction on.");
}
std::string message(const E::InputRecordingArmedOnUnsupportedInput& e) {
  return join("Input ", e.id, " is armed for recording but is not a live source.");
}
std::string message(const E::SecondStatisticsInput& e) {
  return join("Input ", e.id, " is a second Statistics input; a Show has one.");
}
std::string message(const E::InputTransformUnsupported& e) {
  return join("Input ", e.id, " has no picture to frame.");
}
std::string message(const E::InvalidInputTransform& e) {
  if (!e.layerID) return join("Input ", e.inputID, " has an invalid transform.");
  return join("Composite input ", e.inputID, " layer ", *e.layerID, " has invalid transform.");
}
std::string message(const E::InvalidInputFrameShape& e) {
  if (!e.layerID) return join("Input ", e.inputID, " has an invalid corner radius or border.");
  return join("Composite input ", e.inputID, " layer ", *e.layerID,
              " has an invalid corner radius or border.");
}
std::string message(const E::InputTransformAnimationUnsupported& e) {
  return join("Input ", e.id, " has no picture to animate.");
}
std::string message(const E::InvalidInputTransformAnimation& e) {
  return join("Input ", e.id, " has an invalid zoom/position animation.");
}
std::string message(const E::InputColorAdjustmentUnsupported& e) {
  return join("Input ", e.id, " produces no picture and cannot carry a colour adjustment.");
}
std::string message(const E::InvalidInputColorAdjustment& e) {
  return join("Input ", e.id, " has an invalid colour adjustment.");
}
std::string message(const E::InputChromaKeyUnsupported& e) {
  return join("Input ", e.id, " produces no picture and cannot carry a chroma key.");
}
std::string message(const E::InvalidInputChromaKey& e) {
  return join("Input ", e.id, " has an invalid chroma key.");
}
std::string message(const E::InputVideoEffectsUnsupported& e) {
  return join("Input ", e.id, " produces no picture and cannot carry Video FX.");
}
std::string message(const E::InvalidInputVideoEffects& e) {
  return join("Input ", e.id, " has invalid Video FX.");
}
std::string message(const E::OverlayPlacementUnsupported& e) {
  return join("Input ", e.id, " has no picture to play as an overlay.");
}
std::string message(const E::DuplicateCompositeLayerID& e) {
  return join("Composite input ", e.inputID, " contains duplicate layer identifier ", e.layerID,
              ".");
}
std::string message(const E::InvalidCompositeLayerOpacity& e) {
  return join("Composite input ", e.inputID, " layer ", e.layerID, " has invalid opacity.");
}
std::string message(const E::UnknownCompositeLayerInput& e) {
  return join("Composite input ", e.compositeID, " references missing input ", e.inputID, ".");
}
std::string message(const E::CompositeCycle& e) {
  return join("Composite input ", e.id, " participates in a reference cycle.");
}
std::string message(const E::OverlayInputInComposite& e) {
  return join("Composite input ", e.compositeID, " cannot contain Overlay input ", e.overlayInputID,
              ".");
}
std::string message(const E::InvalidAudioPairing& e) {
  return join("Input ", e.id, " names an audio source twice, or names itself.");
}
std::string message(const E::UnknownAudioPairingInput& e) {
  return join("Input ", e.inputID, " is paired to audio input ", e.pairedInputID,
              ", which is not in the Show.");
}
std::string message(const E::AudioPairingTargetIsComposite& e) {
  return join("Input ", e.inputID, " is paired to ", e.pairedInputID,
              ", a Composite, which cannot be paired to.");
}
std::string message(const E::AudioPairingUnsupportedForComposite& e) {
  return join("Composite ", e.id, " cannot itself be paired to another input's audio.");
}
std::string message(const E::AudioPairingCycle& e) {
  return join("Input ", e.id, " is paired to its own audio through other inputs.");
}
std::string message(const E::MissingAudioInputDeviceUID& e) {
  return join("Audio input ", e.id, " must identify an audio device's ID.");
}
std::string message(const E::InvalidAudioInputSampleRate& e) {
  return join("Audio input ", e.inputID, " has invalid preferred sample rate ", e.hertz, " Hz.");
}
std::string message(const E::MissingUVCDeviceUniqueID& e) {
  return join("UVC input ", e.id, " must identify a camera's unique ID.");
}
std::string message(const E::InvalidInputVideoFormat& e) {
  return join("UVC input ", e.inputID, " has an invalid preferred video format.");
}
std::string message(const E::MissingBlackmagicConnectorIdentifier& e) {
  return join("Blackmagic input ", e.id, " must name the connector it captures from.");
}
std::string message(const E::MissingNDISourceName& e) {
  return join("NDI input ", e.id, " must identify a source name.");
}
std::string message(const E::WindowInputWithoutApplication& e) {
  return join("Window input ", e.id, " names no application to capture a window of.");
}
std::string message(const E::InvalidWebURL& e) {
  return join("Web input ", e.inputID, " has an unusable address: ", e.urlString, ".");
}
std::string message(const E::InvalidWebViewport& e) {
  return join("Web input ", e.inputID, " has an unsupported viewport of ", e.width, "x", e.height,
              ".");
}
std::string message(const E::InvalidWebFrameRate& e) {
  return join("Web input ", e.inputID, " has an unsupported frame rate of ", e.frameRate, " fps.");
}
std::string message(const E::EmptyMediaPlaylist& e) {
  return join("Media input ", e.id, " must contain at least one file.");
}
std::string message(const E::DuplicateMediaPlaylistItemID& e) {
  return join("Media input ", e.inputID, " contains duplicate playlist item identifier ", e.itemID,
              ".");
}
std::string message(const E::EmptyMediaFilePath& e) {
  return join("Media input ", e.inputID, " playlist item ", e.itemID,
              " has an empty file reference.");
}
std::string message(const E::DuplicateMediaFilePath& e) {
  return join("Media input ", e.inputID, " contains duplicate file reference ", e.path, ".");
}
std::string message(const E::EmptyMediaFolderPath& e) {
  return join("Media input ", e.id, " has an empty folder reference.");
}
std::string message(const E::InvalidLoudnessTarget& e) {
  return join("Media input ", e.inputID, " has a loudness target of ", e.target,
              " LUFS, which is outside the supported range.");
}
std::string message(const E::InvalidMediaCrossfadeDuration& e) {
  return join("Media input ", e.inputID, " has an unsupported crossfade duration of ", e.seconds,
              " seconds.");
}
std::string message(const E::EmptyImageList& e) {
  return join("Image input ", e.id, " must reference at least one image file.");
}
std::string message(const E::EmptyImageFolderPath& e) {
  return join("Image input ", e.id, " has an empty folder reference.");
}
std::string message(const E::DuplicateImageItemID& e) {
  return join("Image input ", e.inputID, " contains more than one item with identifier ", e.itemID,
              ".");
}
std::string message(const E::EmptyImageFilePath& e) {
  return join("Image input ", e.inputID, " item ", e.itemID, " has an empty file reference.");
}
std::string message(const E::DuplicateImageFilePath& e) {
  return join("Image input ", e.inputID, " contains duplicate file reference ", e.path, ".");
}
std::string message(const E::InvalidImageSlideDuration& e) {
  return join("Image input ", e.inputID, " has an unsupported slide duration of ", e.seconds,
              " seconds.");
}
std::string message(const E::InvalidImageTransitionDuration& e) {
  return join("Image input ", e.inputID, " has an unsupported transition duration of ", e.seconds,
              " seconds.");
}
std::string message(const E::MissingOverlayPackageDirectory& e) {
  return join("Overlay input ", e.id, " must reference a local package directory.");
}
std::string message(const E::InvalidOverlayPriority& e) {
  return join("Overlay input ", e.inputID, " has invalid priority ", e.value,
              "; choose 1 through 4.");
}
std::string message(const E::EmptyOverlayParameterID& e) {
  return join("Overlay input ", e.id, " contains an empty template parameter identifier.");
}
std::string message(const E::InvalidOverlayParameterValue& e) {
  return join("Overlay input ", e.inputID, " has an invalid value for parameter ", e.parameterID,
              ".");
}
std::string message(const E::DuplicateAutomationRuleID& e) {
  return join("Input ", e.inputID, " has two automation rules sharing the identifier ", e.ruleID,
              ".");
}
std::string message(const E::DuplicateAutomationActionID& e) {
  return join("Input ", e.inputID, " has two automation actions sharing the identifier ",
              e.actionID, ".");
}
std::string message(const E::EmptyAutomationRule& e) {
  return join("Automation rule ", e.ruleID, " on input ", e.inputID, " has no actions to run.");
}
std::string message(const E::InvalidAutomationDelay& e) {
  return join("An automation delay on input ", e.inputID,
              " must be between 0 and 30000 ms; received ", e.milliseconds, " ms.");
}
std::string message(const E::InvalidAutomationFadeDuration& e) {
  return join("An automation fade on input ", e.inputID, " must be positive; received ",
              e.milliseconds, " ms.");
}
std::string message(const E::InvalidAutomationGain& e) {
  return join("An automation gain on input ", e.inputID, " is out of range; received ", e.decibels,
              " dB.");
}
std::string message(const E::InvalidAutomationItemIndex& e) {
  return join("An automation item index on input ", e.inputID, " cannot be negative; received ",
              e.index, ".");
}
std::string message(const E::InvalidAutomationCameraPreset& e) {
  return join("An automation camera preset on input ", e.inputID, " must be 1 to 9; received ",
              e.preset, ".");
}
std::string message(const E::InvalidAutomationCameraSettings& e) {
  return join("An automation on input ", e.inputID, " has a setting of ", leftQuote, e.action,
              rightQuote, " out of range.");
}
std::string message(const E::InvalidFramingGlide& e) {
  return join("A framing preset's glide must be 0 to 10 seconds; received ", e.milliseconds,
              " ms.");
}
std::string message(const E::InvalidAutomationCaptureDuration& e) {
  return join("An automation replay capture on input ", e.inputID,
              " must be between 1 and 300 seconds; received ", e.seconds, ".");
}
std::string message(const E::InvalidStreamVideoEncoding&) {
  return "The stream's video encoding settings are out of range.";
}
std::string message(const E::InvalidStreamAudioEncoding&) {
  return "The stream's audio encoding settings are out of range.";
}
std::string message(const E::DuplicateStreamDestinationID& e) {
  return join("The Show contains more than one stream destination with identifier ", e.id, ".");
}
std::string message(const E::InvalidStreamDestinationSRTLatency& e) {
  return join("Stream destination ", e.id, " has an SRT latency outside 20", enDash, "10000 ms.");
}
std::string message(const E::InvalidStreamDestinationEncoding& e) {
  return join("Stream destination ", e.id, " has encoding settings out of range.");
}
std::string message(const E::InvalidRecordingVideoEncoding&) {
  return "The recording's video encoding settings are out of range.";
}
std::string message(const E::EmptyRecordingFolderPath&) {
  return "The recording destination folder must have a path.";
}
std::string message(const E::InvalidInputRecordingEncoding&) {
  return "The input recording's encoding settings are out of range.";
}
std::string message(const E::EmptyInputRecordingFolderPath&) {
  return "The input recording folder must have a path.";
}
std::string message(const E::EmptySDIOutputConnectorIdentifier&) {
  return "An SDI output connector must name the connector it stands for.";
}
std::string message(const E::DuplicateSDIOutputConnector&) {
  return "The same SDI connector is assigned to Program more than once.";
}
std::string message(const E::InvalidMeetingOutputs&) {
  return join("Vorlantic Audio's delay is outside 0", enDash, "1000 ms.");
}
std::string message(const E::DuplicateDataSourceID& e) {
  return join("Two data sources share the identifier ", e.id, ".");
}
std::string message(const E::InvalidDataSourceRefresh& e) {
  return join("Data source ", e.id, " must poll between 1 and 3600 seconds.");
}
std::string message(const E::UnsupportedDataSourceRefresh& e) {
  return join("Data source ", e.id, " reads an address, which is polled rather than watched.");
}
std::string message(const E::DuplicateControlMappingID& e) {
  return join("Two control mappings share the identifier ", e.id, ".");
}
std::string message(const E::ControlMappingWithoutSteps& e) {
  return join("Hotkey ", e.id, " has no actions to run.");
}
std::string message(const E::ControlMappingDelayOutOfRange& e) {
  return join("Hotkey ", e.id,
              " waits longer than 60 seconds, or less than none, before an action.");
}
std::string message(const E::DuplicateMultiviewWindowID& e) {
  return join("Two multiview windows share the identifier ", e.id, ".");
}
std::string message(const E::InvalidMultiviewWindow& e) {
  return join("Multiview window ", e.id, " is not on the canvas.");
}
std::string message(const E::OverlappingMultiviewWindow& e) {
  return join("Multiview window ", e.id, " covers another.");
}
std::string message(const E::UnknownMultiviewInput& e) {
  return join("Multiview window ", e.windowID, " shows input ", e.inputID,
              ", which the Show does not have.");
}
std::string message(const E::InvalidReplayRingDuration& e) {
  return join("The replay buffer must hold between 10 and 300 seconds; received ", e.value, ".");
}
std::string message(const E::InvalidReplayCaptureDuration& e) {
  return join("A replay capture of ", e.seconds, " seconds cannot be taken from a buffer holding ",
              e.ringSeconds, ".");
}
std::string message(const E::InvalidReplayInterClipFade& e) {
  return join("The fade between replay clips must be between 100 and 5000 milliseconds; received ",
              e.value, ".");
}
std::string message(const E::InvalidReplayPlaybackSpeed& e) {
  return join("Replay playback speed must be between 0.25 and 2.0; received ", e.value, ".");
}
std::string message(const E::DuplicateReplayBucketID& e) {
  return join("Two replay buckets share the identifier ", e.id, ".");
}
std::string message(const E::DuplicateReplayInput&) {
  return "A Show can hold only one replay input.";
}
std::string message(const E::InvalidReplayVideoEncoding&) {
  return "The replay buffer's video encoding settings are outside what the encoder accepts.";
}
std::string message(const E::InvalidReplayAudioEncoding&) {
  return "The replay buffer's audio encoding settings are outside what the encoder accepts.";
}
std::string message(const E::EmptyReplayBucketName&) { return "A replay bucket must have a name."; }
std::string message(const E::MissingReplayBucket&) {
  return "A Show must keep at least one replay bucket.";
}
std::string message(const E::UnknownSyncToolInput& e) {
  return join("Sync Cameras and Audio references missing input ", e.id, ".");
}
std::string message(const E::InvalidSyncTool&) {
  return "Sync Cameras and Audio names a source twice.";
}
std::string message(const E::DuplicateFramingPresetID& e) {
  return join("Two framing presets share the identifier ", e.id, ".");
}
std::string message(const E::InvalidFramingPreset& e) {
  return join("Framing preset ", e.id, " has a framing outside what the layout editor allows.");
}

}  // namespace

ShowValidationError::ShowValidationError(std::string description, Case which,
                                         std::shared_ptr<const Payload> payload)
    : Error(std::move(description)), which_(which), payload_(std::move(payload)) {}

template <class T>
ShowValidationError ShowValidationError::make(T payload) {
  std::string description = message(payload);
  return ShowValidationError(std::move(description), T::case_,
                             std::make_shared<const Holder<T>>(std::move(payload)));
}

bool ShowValidationError::operator==(const ShowValidationError& other) const {
  return which_ == other.which_ && payload_->equals(*other.payload_);
}

bool ShowValidationError::InvalidVST3ClassIdentifier::operator==(
    const InvalidVST3ClassIdentifier& other) const {
  return effectID == other.effectID &&
         canonicallyEquivalent(classIdentifier, other.classIdentifier);
}
bool ShowValidationError::InvalidWebURL::operator==(const InvalidWebURL& other) const {
  return inputID == other.inputID && canonicallyEquivalent(urlString, other.urlString);
}
bool ShowValidationError::DuplicateMediaFilePath::operator==(
    const DuplicateMediaFilePath& other) const {
  return inputID == other.inputID && canonicallyEquivalent(path, other.path);
}
bool ShowValidationError::DuplicateImageFilePath::operator==(
    const DuplicateImageFilePath& other) const {
  return inputID == other.inputID && canonicallyEquivalent(path, other.path);
}
bool ShowValidationError::InvalidOverlayParameterValue::operator==(
    const InvalidOverlayParameterValue& other) const {
  return inputID == other.inputID && canonicallyEquivalent(parameterID, other.parameterID);
}
bool ShowValidationError::InvalidAutomationCameraSettings::operator==(
    const InvalidAutomationCameraSettings& other) const {
  return inputID == other.inputID && canonicallyEquivalent(action, other.action);
}

ShowValidationError ShowValidationError::emptyName() { return make(EmptyName{}); }
ShowValidationError ShowValidationError::invalidCanvasSize(std::int64_t width,
                                                           std::int64_t height) {
  return make(InvalidCanvasSize{width, height});
}
ShowValidationError ShowValidationError::invalidFrameRate(FrameRate frameRate) {
  return make(InvalidFrameRate{frameRate});
}
ShowValidationError ShowValidationError::invalidAudioSampleRate(std::int64_t value) {
  return make(InvalidAudioSampleRate{value});
}
ShowValidationError ShowValidationError::invalidAudioPlayoutBufferDuration(std::int64_t value) {
  return make(InvalidAudioPlayoutBufferDuration{value});
}
ShowValidationError ShowValidationError::invalidAudioHardwareBufferFrameCount(std::int64_t value) {
  return make(InvalidAudioHardwareBufferFrameCount{value});
}
ShowValidationError ShowValidationError::invalidVST3MaximumBlockFrameCount(std::int64_t value) {
  return make(InvalidVST3MaximumBlockFrameCount{value});
}
ShowValidationError ShowValidationError::invalidVST3MaximumCompensatedLatencyMilliseconds(
    std::int64_t value) {
  return make(InvalidVST3MaximumCompensatedLatencyMilliseconds{value});
}
ShowValidationError ShowValidationError::unexpectedSystemDefaultAudioDeviceUID() {
  return make(UnexpectedSystemDefaultAudioDeviceUID{});
}
ShowValidationError ShowValidationError::missingSpecificAudioDeviceUID() {
  return make(MissingSpecificAudioDeviceUID{});
}
ShowValidationError ShowValidationError::missingAudioMixEffectChain(AudioMix mix) {
  return make(MissingAudioMixEffectChain{mix});
}
ShowValidationError ShowValidationError::duplicateAudioMixEffectChain(AudioMix mix) {
  return make(DuplicateAudioMixEffectChain{mix});
}
ShowValidationError ShowValidationError::missingAudioMixRoute(AudioMix mix) {
  return make(MissingAudioMixRoute{mix});
}
ShowValidationError ShowValidationError::duplicateAudioMixRoute(AudioMix mix) {
  return make(DuplicateAudioMixRoute{mix});
}
ShowValidationError ShowValidationError::invalidFirstAudioChannel(AudioMix mix,
                                                                  std::int64_t channel) {
  return make(InvalidFirstAudioChannel{mix, channel});
}
ShowValidationError ShowValidationError::invalidAudioMixGain(AudioMix mix, double decibels) {
  return make(InvalidAudioMixGain{mix, decibels});
}
ShowValidationError ShowValidationError::invalidAudioMixerWidth(double value) {
  return make(InvalidAudioMixerWidth{value});
}
ShowValidationError ShowValidationError::duplicateVST3EffectID(Uuid id) {
  return make(DuplicateVST3EffectID{id});
}
ShowValidationError ShowValidationError::missingVST3ModuleIdentifier(Uuid id) {
  return make(MissingVST3ModuleIdentifier{id});
}
ShowValidationError ShowValidationError::invalidVST3ClassIdentifier(Uuid effectID,
                                                                    std::string classIdentifier) {
  return make(InvalidVST3ClassIdentifier{effectID, std::move(classIdentifier)});
}
ShowValidationError ShowValidationError::missingVST3EffectName(Uuid id) {
  return make(MissingVST3EffectName{id});
}
ShowValidationError ShowValidationError::emptyVST3ModulePathHint(Uuid id) {
  return make(EmptyVST3ModulePathHint{id});
}
ShowValidationError ShowValidationError::invalidDefaultFadeDuration(std::int64_t value) {
  return make(InvalidDefaultFadeDuration{value});
}
ShowValidationError ShowValidationError::invalidSecondaryFadeDuration(std::int64_t value) {
  return make(InvalidSecondaryFadeDuration{value});
}
ShowValidationError ShowValidationError::invalidDipDuration(std::int64_t value) {
  return make(InvalidDipDuration{value});
}
ShowValidationError ShowValidationError::unknownPreviewInputID(Uuid id) {
  return make(UnknownPreviewInputID{id});
}
ShowValidationError ShowValidationError::unknownProgramInputID(Uuid id) {
  return make(UnknownProgramInputID{id});
}
ShowValidationError ShowValidationError::audioOnlyInputSelectedForPreview(Uuid id) {
  return make(AudioOnlyInputSelectedForPreview{id});
}
ShowValidationError ShowValidationError::audioOnlyInputSelectedForProgram(Uuid id) {
  return make(AudioOnlyInputSelectedForProgram{id});
}
ShowValidationError ShowValidationError::overlayInputSelectedForProgram(Uuid id) {
  return make(OverlayInputSelectedForProgram{id});
}
ShowValidationError ShowValidationError::invalidProgramPicture() {
  return make(InvalidProgramPicture{});
}
ShowValidationError ShowValidationError::programNoiseReductionUnsupported() {
  return make(ProgramNoiseReductionUnsupported{});
}
ShowValidationError ShowValidationError::duplicateInputID(Uuid id) {
  return make(DuplicateInputID{id});
}
ShowValidationError ShowValidationError::emptyInputName(Uuid id) {
  return make(EmptyInputName{id});
}
ShowValidationError ShowValidationError::negativeInputSynchronizationDelay(
    Uuid inputID, std::int64_t milliseconds) {
  return make(NegativeInputSynchronizationDelay{inputID, milliseconds});
}
ShowValidationError ShowValidationError::invalidInputAudioGain(Uuid inputID, double decibels) {
  return make(InvalidInputAudioGain{inputID, decibels});
}
ShowValidationError ShowValidationError::invalidInputAudioBalance(Uuid inputID, double balance) {
  return make(InvalidInputAudioBalance{inputID, balance});
}
ShowValidationError ShowValidationError::invalidInputAudioChannelSelection(
    Uuid inputID, std::int64_t firstChannel) {
  return make(InvalidInputAudioChannelSelection{inputID, firstChannel});
}
ShowValidationError ShowValidationError::duplicateAudioStripID(Uuid inputID) {
  return make(DuplicateAudioStripID{inputID});
}
ShowValidationError ShowValidationError::invalidSplitAudioLevel(Uuid inputID) {
  return make(InvalidSplitAudioLevel{inputID});
}
ShowValidationError ShowValidationError::splitAudioWithoutAPair(Uuid inputID) {
  return make(SplitAudioWithoutAPair{inputID});
}
ShowValidationError ShowValidationError::inputNoiseReductionUnsupported(Uuid id) {
  return make(InputNoiseReductionUnsupported{id});
}
ShowValidationError ShowValidationError::inputRecordingArmedOnUnsupportedInput(Uuid id) {
  return make(InputRecordingArmedOnUnsupportedInput{id});
}
ShowValidationError ShowValidationError::secondStatisticsInput(Uuid id) {
  return make(SecondStatisticsInput{id});
}
ShowValidationError ShowValidationError::inputTransformUnsupported(Uuid id) {
  return make(InputTransformUnsupported{id});
}
ShowValidationError ShowValidationError::invalidInputTransform(Uuid inputID,
                                                               std::optional<Uuid> layerID) {
  return make(InvalidInputTransform{inputID, layerID});
}
ShowValidationError ShowValidationError::invalidInputFrameShape(Uuid inputID,
                                                                std::optional<Uuid> layerID) {
  return make(InvalidInputFrameShape{inputID, layerID});
}
ShowValidationError ShowValidationError::inputTransformAnimationUnsupported(Uuid id) {
  return make(InputTransformAnimationUnsupported{id});
}
ShowValidationError ShowValidationError::invalidInputTransformAnimation(Uuid id) {
  return make(InvalidInputTransformAnimation{id});
}
ShowValidationError ShowValidationError::inputColorAdjustmentUnsupported(Uuid id) {
  return make(InputColorAdjustmentUnsupported{id});
}
ShowValidationError ShowValidationError::invalidInputColorAdjustment(Uuid id) {
  return make(InvalidInputColorAdjustment{id});
}
ShowValidationError ShowValidationError::inputChromaKeyUnsupported(Uuid id) {
  return make(InputChromaKeyUnsupported{id});
}
ShowValidationError ShowValidationError::invalidInputChromaKey(Uuid id) {
  return make(InvalidInputChromaKey{id});
}
ShowValidationError ShowValidationError::inputVideoEffectsUnsupported(Uuid id) {
  return make(InputVideoEffectsUnsupported{id});
}
ShowValidationError ShowValidationError::invalidInputVideoEffects(Uuid id) {
  return make(InvalidInputVideoEffects{id});
}
ShowValidationError ShowValidationError::overlayPlacementUnsupported(Uuid id) {
  return make(OverlayPlacementUnsupported{id});
}
ShowValidationError ShowValidationError::duplicateCompositeLayerID(Uuid inputID, Uuid layerID) {
  return make(DuplicateCompositeLayerID{inputID, layerID});
}
ShowValidationError ShowValidationError::invalidCompositeLayerOpacity(Uuid inputID, Uuid layerID) {
  return make(InvalidCompositeLayerOpacity{inputID, layerID});
}
ShowValidationError ShowValidationError::unknownCompositeLayerInput(Uuid compositeID,
                                                                    Uuid inputID) {
  return make(UnknownCompositeLayerInput{compositeID, inputID});
}
ShowValidationError ShowValidationError::compositeCycle(Uuid id) {
  return make(CompositeCycle{id});
}
ShowValidationError ShowValidationError::overlayInputInComposite(Uuid compositeID,
                                                                 Uuid overlayInputID) {
  return make(OverlayInputInComposite{compositeID, overlayInputID});
}
ShowValidationError ShowValidationError::invalidAudioPairing(Uuid id) {
  return make(InvalidAudioPairing{id});
}
ShowValidationError ShowValidationError::unknownAudioPairingInput(Uuid inputID,
                                                                  Uuid pairedInputID) {
  return make(UnknownAudioPairingInput{inputID, pairedInputID});
}
ShowValidationError ShowValidationError::audioPairingTargetIsComposite(Uuid inputID,
                                                                       Uuid pairedInputID) {
  return make(AudioPairingTargetIsComposite{inputID, pairedInputID});
}
ShowValidationError ShowValidationError::audioPairingUnsupportedForComposite(Uuid id) {
  return make(AudioPairingUnsupportedForComposite{id});
}
ShowValidationError ShowValidationError::audioPairingCycle(Uuid id) {
  return make(AudioPairingCycle{id});
}
ShowValidationError ShowValidationError::missingAudioInputDeviceUID(Uuid id) {
  return make(MissingAudioInputDeviceUID{id});
}
ShowValidationError ShowValidationError::invalidAudioInputSampleRate(Uuid inputID,
                                                                     std::int64_t hertz) {
  return make(InvalidAudioInputSampleRate{inputID, hertz});
}
ShowValidationError ShowValidationError::missingUVCDeviceUniqueID(Uuid id) {
  return make(MissingUVCDeviceUniqueID{id});
}
ShowValidationError ShowValidationError::invalidInputVideoFormat(Uuid inputID) {
  return make(InvalidInputVideoFormat{inputID});
}
ShowValidationError ShowValidationError::missingBlackmagicConnectorIdentifier(Uuid id) {
  return make(MissingBlackmagicConnectorIdentifier{id});
}
ShowValidationError ShowValidationError::missingNDISourceName(Uuid id) {
  return make(MissingNDISourceName{id});
}
ShowValidationError ShowValidationError::windowInputWithoutApplication(Uuid id) {
  return make(WindowInputWithoutApplication{id});
}
ShowValidationError ShowValidationError::invalidWebURL(Uuid inputID, std::string urlString) {
  return make(InvalidWebURL{inputID, std::move(urlString)});
}
ShowValidationError ShowValidationError::invalidWebViewport(Uuid inputID, std::int64_t width,
                                                            std::int64_t height) {
  return make(InvalidWebViewport{inputID, width, height});
}
ShowValidationError ShowValidationError::invalidWebFrameRate(Uuid inputID, std::int64_t frameRate) {
  return make(InvalidWebFrameRate{inputID, frameRate});
}
ShowValidationError ShowValidationError::emptyMediaPlaylist(Uuid id) {
  return make(EmptyMediaPlaylist{id});
}
ShowValidationError ShowValidationError::duplicateMediaPlaylistItemID(Uuid inputID, Uuid itemID) {
  return make(DuplicateMediaPlaylistItemID{inputID, itemID});
}
ShowValidationError ShowValidationError::emptyMediaFilePath(Uuid inputID, Uuid itemID) {
  return make(EmptyMediaFilePath{inputID, itemID});
}
ShowValidationError ShowValidationError::duplicateMediaFilePath(Uuid inputID, std::string path) {
  return make(DuplicateMediaFilePath{inputID, std::move(path)});
}
ShowValidationError ShowValidationError::emptyMediaFolderPath(Uuid id) {
  return make(EmptyMediaFolderPath{id});
}
ShowValidationError ShowValidationError::invalidLoudnessTarget(Uuid inputID, double target) {
  return make(InvalidLoudnessTarget{inputID, target});
}
ShowValidationError ShowValidationError::invalidMediaCrossfadeDuration(Uuid inputID,
                                                                       double seconds) {
  return make(InvalidMediaCrossfadeDuration{inputID, seconds});
}
ShowValidationError ShowValidationError::emptyImageList(Uuid id) {
  return make(EmptyImageList{id});
}
ShowValidationError ShowValidationError::emptyImageFolderPath(Uuid id) {
  return make(EmptyImageFolderPath{id});
}
ShowValidationError ShowValidationError::duplicateImageItemID(Uuid inputID, Uuid itemID) {
  return make(DuplicateImageItemID{inputID, itemID});
}
ShowValidationError ShowValidationError::emptyImageFilePath(Uuid inputID, Uuid itemID) {
  return make(EmptyImageFilePath{inputID, itemID});
}
ShowValidationError ShowValidationError::duplicateImageFilePath(Uuid inputID, std::string path) {
  return make(DuplicateImageFilePath{inputID, std::move(path)});
}
ShowValidationError ShowValidationError::invalidImageSlideDuration(Uuid inputID, double seconds) {
  return make(InvalidImageSlideDuration{inputID, seconds});
}
ShowValidationError ShowValidationError::invalidImageTransitionDuration(Uuid inputID,
                                                                        double seconds) {
  return make(InvalidImageTransitionDuration{inputID, seconds});
}
ShowValidationError ShowValidationError::missingOverlayPackageDirectory(Uuid id) {
  return make(MissingOverlayPackageDirectory{id});
}
ShowValidationError ShowValidationError::invalidOverlayPriority(Uuid inputID, std::int64_t value) {
  return make(InvalidOverlayPriority{inputID, value});
}
ShowValidationError ShowValidationError::emptyOverlayParameterID(Uuid id) {
  return make(EmptyOverlayParameterID{id});
}
ShowValidationError ShowValidationError::invalidOverlayParameterValue(Uuid inputID,
                                                                      std::string parameterID) {
  return make(InvalidOverlayParameterValue{inputID, std::move(parameterID)});
}
ShowValidationError ShowValidationError::duplicateAutomationRuleID(Uuid inputID, Uuid ruleID) {
  return make(DuplicateAutomationRuleID{inputID, ruleID});
}
ShowValidationError ShowValidationError::duplicateAutomationActionID(Uuid inputID, Uuid actionID) {
  return make(DuplicateAutomationActionID{inputID, actionID});
}
ShowValidationError ShowValidationError::emptyAutomationRule(Uuid inputID, Uuid ruleID) {
  return make(EmptyAutomationRule{inputID, ruleID});
}
ShowValidationError ShowValidationError::invalidAutomationDelay(Uuid inputID,
                                                                std::int64_t milliseconds) {
  return make(InvalidAutomationDelay{inputID, milliseconds});
}
ShowValidationError ShowValidationError::invalidAutomationFadeDuration(Uuid inputID,
                                                                       std::int64_t milliseconds) {
  return make(InvalidAutomationFadeDuration{inputID, milliseconds});
}
ShowValidationError ShowValidationError::invalidAutomationGain(Uuid inputID, double decibels) {
  return make(InvalidAutomationGain{inputID, decibels});
}
ShowValidationError ShowValidationError::invalidAutomationItemIndex(Uuid inputID,
                                                                    std::int64_t index) {
  return make(InvalidAutomationItemIndex{inputID, index});
}
ShowValidationError ShowValidationError::invalidAutomationCameraPreset(Uuid inputID,
                                                                       std::int64_t preset) {
  return make(InvalidAutomationCameraPreset{inputID, preset});
}
ShowValidationError ShowValidationError::invalidAutomationCameraSettings(Uuid inputID,
                                                                         std::string action) {
  return make(InvalidAutomationCameraSettings{inputID, std::move(action)});
}
ShowValidationError ShowValidationError::invalidFramingGlide(Uuid inputID,
                                                             std::int64_t milliseconds) {
  return make(InvalidFramingGlide{inputID, milliseconds});
}
ShowValidationError ShowValidationError::invalidAutomationCaptureDuration(Uuid inputID,
                                                                          std::int64_t seconds) {
  return make(InvalidAutomationCaptureDuration{inputID, seconds});
}
ShowValidationError ShowValidationError::invalidStreamVideoEncoding() {
  return make(InvalidStreamVideoEncoding{});
}
ShowValidationError ShowValidationError::invalidStreamAudioEncoding() {
  return make(InvalidStreamAudioEncoding{});
}
ShowValidationError ShowValidationError::duplicateStreamDestinationID(Uuid id) {
  return make(DuplicateStreamDestinationID{id});
}
ShowValidationError ShowValidationError::invalidStreamDestinationSRTLatency(Uuid id) {
  return make(InvalidStreamDestinationSRTLatency{id});
}
ShowValidationError ShowValidationError::invalidStreamDestinationEncoding(Uuid id) {
  return make(InvalidStreamDestinationEncoding{id});
}
ShowValidationError ShowValidationError::invalidRecordingVideoEncoding() {
  return make(InvalidRecordingVideoEncoding{});
}
ShowValidationError ShowValidationError::emptyRecordingFolderPath() {
  return make(EmptyRecordingFolderPath{});
}
ShowValidationError ShowValidationError::invalidInputRecordingEncoding() {
  return make(InvalidInputRecordingEncoding{});
}
ShowValidationError ShowValidationError::emptyInputRecordingFolderPath() {
  return make(EmptyInputRecordingFolderPath{});
}
ShowValidationError ShowValidationError::emptySDIOutputConnectorIdentifier() {
  return make(EmptySDIOutputConnectorIdentifier{});
}
ShowValidationError ShowValidationError::duplicateSDIOutputConnector() {
  return make(DuplicateSDIOutputConnector{});
}
ShowValidationError ShowValidationError::invalidMeetingOutputs() {
  return make(InvalidMeetingOutputs{});
}
ShowValidationError ShowValidationError::duplicateDataSourceID(Uuid id) {
  return make(DuplicateDataSourceID{id});
}
ShowValidationError ShowValidationError::invalidDataSourceRefresh(Uuid id) {
  return make(InvalidDataSourceRefresh{id});
}
ShowValidationError ShowValidationError::unsupportedDataSourceRefresh(Uuid id) {
  return make(UnsupportedDataSourceRefresh{id});
}
ShowValidationError ShowValidationError::duplicateControlMappingID(Uuid id) {
  return make(DuplicateControlMappingID{id});
}
ShowValidationError ShowValidationError::controlMappingWithoutSteps(Uuid id) {
  return make(ControlMappingWithoutSteps{id});
}
ShowValidationError ShowValidationError::controlMappingDelayOutOfRange(Uuid id) {
  return make(ControlMappingDelayOutOfRange{id});
}
ShowValidationError ShowValidationError::duplicateMultiviewWindowID(Uuid id) {
  return make(DuplicateMultiviewWindowID{id});
}
ShowValidationError ShowValidationError::invalidMultiviewWindow(Uuid id) {
  return make(InvalidMultiviewWindow{id});
}
ShowValidationError ShowValidationError::overlappingMultiviewWindow(Uuid id) {
  return make(OverlappingMultiviewWindow{id});
}
ShowValidationError ShowValidationError::unknownMultiviewInput(Uuid windowID, Uuid inputID) {
  return make(UnknownMultiviewInput{windowID, inputID});
}
ShowValidationError ShowValidationError::invalidReplayRingDuration(std::int64_t value) {
  return make(InvalidReplayRingDuration{value});
}
ShowValidationError ShowValidationError::invalidReplayCaptureDuration(std::int64_t seconds,
                                                                      std::int64_t ringSeconds) {
  return make(InvalidReplayCaptureDuration{seconds, ringSeconds});
}
ShowValidationError ShowValidationError::invalidReplayInterClipFade(std::int64_t value) {
  return make(InvalidReplayInterClipFade{value});
}
ShowValidationError ShowValidationError::invalidReplayPlaybackSpeed(double value) {
  return make(InvalidReplayPlaybackSpeed{value});
}
ShowValidationError ShowValidationError::duplicateReplayBucketID(Uuid id) {
  return make(DuplicateReplayBucketID{id});
}
ShowValidationError ShowValidationError::duplicateReplayInput() {
  return make(DuplicateReplayInput{});
}
ShowValidationError ShowValidationError::invalidReplayVideoEncoding() {
  return make(InvalidReplayVideoEncoding{});
}
ShowValidationError ShowValidationError::invalidReplayAudioEncoding() {
  return make(InvalidReplayAudioEncoding{});
}
ShowValidationError ShowValidationError::emptyReplayBucketName() {
  return make(EmptyReplayBucketName{});
}
ShowValidationError ShowValidationError::missingReplayBucket() {
  return make(MissingReplayBucket{});
}
ShowValidationError ShowValidationError::unknownSyncToolInput(Uuid id) {
  return make(UnknownSyncToolInput{id});
}
ShowValidationError ShowValidationError::invalidSyncTool() { return make(InvalidSyncTool{}); }
ShowValidationError ShowValidationError::duplicateFramingPresetID(Uuid id) {
  return make(DuplicateFramingPresetID{id});
}
ShowValidationError ShowValidationError::invalidFramingPreset(Uuid id) {
  return make(InvalidFramingPreset{id});
}

}  // namespace vorlantic

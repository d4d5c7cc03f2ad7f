// The whole-show check. It runs in one fixed order and throws at the first fault, so a
// show always reports the same fault and the open repair, which fixes one fault per
// round, always makes progress on the same one.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/audio/input_audio_gain.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/text/path_standardizing.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

using E = ShowValidationError;

bool isBlank(std::string_view text) { return trimmingWhitespaceAndNewlines(text).empty(); }

// Inclusive; NaN is in no range.
template <class T>
bool within(T value, T lowest, T highest) {
  return value >= lowest && value <= highest;
}

bool finiteWithin(double value, double lowest, double highest) {
  return std::isfinite(value) && within(value, lowest, highest);
}

bool isAudioOnly(const ShowInput& input) {
  return input.source.as<AudioDeviceInputSettings>() != nullptr;
}
bool isComposite(const ShowInput& input) {
  return input.source.as<CompositeInputSettings>() != nullptr;
}
bool isOverlay(const ShowInput& input) {
  return input.source.as<LocalHTMLOverlaySettings>() != nullptr;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWellFormedClassIdentifier(std::string_view identifier) {
  if (identifier.size() != 32) return false;
  for (char c : identifier)
    if (!isHexDigit(c)) return false;
  return true;
}

bool isCameraVerb(AutomationActionVerb verb) {
  switch (verb) {
    case AutomationActionVerb::setPhoneZoom:
    case AutomationActionVerb::stepPhoneZoom:
    case AutomationActionVerb::selectPhoneLens:
    case AutomationActionVerb::recallCameraPreset:
    case AutomationActionVerb::setCameraZoom:
    case AutomationActionVerb::moveCameraToPosition:
    case AutomationActionVerb::cameraHome:
    case AutomationActionVerb::nudgeCamera:
      return true;
    default:
      return false;
  }
}

bool isValidEncodedAudio(const OutputAudioEncodingSettings& audio) {
  return within<std::int64_t>(audio.bitrateKilobitsPerSecond, 64, 320);
}

// The longest fade whose nanoseconds still fit a signed 64-bit integer.
constexpr std::int64_t longestFadeMilliseconds = SwitcherFadeDuration::maximumMilliseconds;

// Searches depth first from each of `roots` in turn, following the ids `next` gives for a
// node in their order, and returns the node that the search reaches again while it is
// still on the path. Kept off the call stack so that a long chain in a hostile file
// cannot overflow it.
template <class Next>
std::optional<Uuid> firstCycle(const std::vector<Uuid>& roots, Next next) {
  std::set<Uuid> onPath;
  std::set<Uuid> finished;
  struct Frame {
    Uuid id;
    std::vector<Uuid> next;
    std::size_t position = 0;
  };
  for (const Uuid& root : roots) {
    if (finished.contains(root)) continue;
    std::vector<Frame> path;
    onPath.insert(root);
    path.push_back({root, next(root)});
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.position == top.next.size()) {
        onPath.erase(top.id);
        finished.insert(top.id);
        path.pop_back();
        continue;
      }
      const Uuid child = top.next[top.position++];
      if (finished.contains(child)) continue;
      if (!onPath.insert(child).second) return child;
      path.push_back({child, next(child)});
    }
  }
  return std::nullopt;
}

class ShowValidator {
 public:
  explicit ShowValidator(const Show& show) : show_(show) {}

  void run() {
    checkName();
    checkVideo();
    checkAudioEngine();
    checkMixEffectChainCount();
    checkWorkspace();
    checkSwitcherDurations();
    for (const AudioMixEffectChain& chain : show_.audio.mixEffectChains)
      checkEffectChain(chain.effectChain);
    checkMixGains();
    checkInputs();
    buildInputMap();
    checkComposites();
    checkAudioPairings();
    checkPreview();
    checkProgram();
    checkOutputs();
    checkDataSources();
    checkControlMappings();
    checkMultiview();
    checkReplay();
    checkProgramPicture();
    checkSyncTool();
    checkFramingPresets();
    checkMeetingDevices();
  }

 private:
  // ---- Show-wide ----

  void checkName() const {
    if (isBlank(show_.name)) throw E::emptyName();
  }

  void checkVideo() const {
    const VideoSettings& video = show_.video;
    if (!within<std::int64_t>(video.width, 128, 8192) ||
        !within<std::int64_t>(video.height, 128, 8192))
      throw E::invalidCanvasSize(video.width, video.height);
    if (video.frameRate.numerator < 1 || video.frameRate.denominator < 1)
      throw E::invalidFrameRate(video.frameRate);
  }

  void checkAudioEngine() const {
    const ShowAudioSettings& audio = show_.audio;
    if (!within<std::int64_t>(audio.sampleRate.hertz, 8000, 384000))
      throw E::invalidAudioSampleRate(audio.sampleRate.hertz);
    if (!within<std::int64_t>(audio.playoutBufferDuration.milliseconds, 1,
                              AudioPlayoutBufferDuration::maximumMilliseconds))
      throw E::invalidAudioPlayoutBufferDuration(audio.playoutBufferDuration.milliseconds);
    if (const auto& frames = audio.hardwareBuffer.requestedFrameCount; frames && *frames < 1)
      throw E::invalidAudioHardwareBufferFrameCount(*frames);
    if (audio.vst3Hosting.maximumBlockFrameCount < 1)
      throw E::invalidVST3MaximumBlockFrameCount(audio.vst3Hosting.maximumBlockFrameCount);
    if (audio.vst3Hosting.maximumCompensatedLatencyMilliseconds < 1)
      throw E::invalidVST3MaximumCompensatedLatencyMilliseconds(
          audio.vst3Hosting.maximumCompensatedLatencyMilliseconds);
  }

  void checkMixEffectChainCount() const {
    AudioMixValues<std::size_t> counts = AudioMixValues<std::size_t>::filled(0);
    for (const AudioMixEffectChain& chain : show_.audio.mixEffectChains) ++counts[chain.mix];
    for (AudioMix mix : allAudioMixes) {
      if (counts[mix] == 0) throw E::missingAudioMixEffectChain(mix);
      if (counts[mix] > 1) throw E::duplicateAudioMixEffectChain(mix);
    }
  }

  void checkWorkspace() const {
    const double width = show_.workspace.audioMixerWidthFraction;
    if (!finiteWithin(width, 0.15, 0.85)) throw E::invalidAudioMixerWidth(width);
  }

  void checkSwitcherDurations() const {
    const SwitcherSettings& switcher = show_.switcher;
    if (!switcher.defaultFadeDuration.isValid())
      throw E::invalidDefaultFadeDuration(switcher.defaultFadeDuration.milliseconds);
    if (!switcher.secondaryFadeDuration.isValid())
      throw E::invalidSecondaryFadeDuration(switcher.secondaryFadeDuration.milliseconds);
    if (!switcher.dipDuration.isValid())
      throw E::invalidDipDuration(switcher.dipDuration.milliseconds);
  }

  void checkMixGains() const {
    for (AudioMix mix : allAudioMixes) {
      const double decibels = show_.audio.mixGains[mix].decibels;
      if (!finiteWithin(decibels, InputAudioGain::minimumDecibels, InputAudioGain::maximumDecibels))
        throw E::invalidAudioMixGain(mix, decibels);
    }
  }

  // Effect slot ids are unique across the whole show: mix chains, input chains and
  // second-strip chains alike.
  void checkEffectChain(const VST3EffectChain& chain) {
    for (const VST3EffectSlot& slot : chain.effects) {
      if (!effectIDs_.insert(slot.id).second) throw E::duplicateVST3EffectID(slot.id);
      const VST3PluginReference& plugin = slot.plugin;
      if (isBlank(plugin.moduleIdentifier)) throw E::missingVST3ModuleIdentifier(slot.id);
      if (!isWellFormedClassIdentifier(plugin.classIdentifier))
        throw E::invalidVST3ClassIdentifier(slot.id, plugin.classIdentifier);
      if (isBlank(plugin.name)) throw E::missingVST3EffectName(slot.id);
      if (plugin.modulePathHint && isBlank(*plugin.modulePathHint))
        throw E::emptyVST3ModulePathHint(slot.id);
    }
  }

  // ---- One input at a time ----

  void checkInputs() {
    for (const ShowInput& input : show_.inputs) allInputIDs_.insert(input.id);
    for (const ShowInput& input : show_.inputs) checkInput(input);
  }

  void checkInput(const ShowInput& input) {
    const Uuid& id = input.id;
    if (!seenInputIDs_.insert(id).second) throw E::duplicateInputID(id);
    if (isBlank(input.name)) throw E::emptyInputName(id);
    if (input.synchronizationDelay.milliseconds < 0)
      throw E::negativeInputSynchronizationDelay(id, input.synchronizationDelay.milliseconds);
    checkInputAudio(input);
    checkSplit(input);
    checkPicture(input);
    if (input.overlayPlacement) {
      if (isAudioOnly(input)) throw E::overlayPlacementUnsupported(id);
      const std::int64_t priority = input.overlayPlacement->priority.value;
      if (!within<std::int64_t>(priority, 1, 4)) throw E::invalidOverlayPriority(id, priority);
    }
    if (input.isArmedForInputRecording == true && !canRecordOnItsOwn(input))
      throw E::inputRecordingArmedOnUnsupportedInput(id);
    checkAutomations(input);
    checkSource(input);
  }

  void checkInputAudio(const ShowInput& input) {
    const InputAudioSettings& audio = input.audio;
    if (!finiteWithin(audio.gain.decibels, InputAudioGain::minimumDecibels,
                      InputAudioGain::maximumDecibels))
      throw E::invalidInputAudioGain(input.id, audio.gain.decibels);
    if (!finiteWithin(audio.balance, -1, 1))
      throw E::invalidInputAudioBalance(input.id, audio.balance);
    if (audio.channelSelection.firstChannel < 1)
      throw E::invalidInputAudioChannelSelection(input.id, audio.channelSelection.firstChannel);
    checkEffectChain(audio.effectChain);
  }

  void checkSplit(const ShowInput& input) {
    if (!input.audio.split) return;
    const InputAudioSplit& split = *input.audio.split;
    checkEffectChain(split.effectChain);
    // A strip id must name one strip only: not another strip, and not an input, whose
    // id names the input's first strip.
    for (const Uuid& strip : {split.stripID, split.firstStripID}) {
      if (!stripIDs_.insert(strip).second || allInputIDs_.contains(strip))
        throw E::duplicateAudioStripID(input.id);
    }
    if (!finiteWithin(split.gain.decibels, InputAudioGain::minimumDecibels,
                      InputAudioGain::maximumDecibels) ||
        !finiteWithin(split.balance, -1, 1))
      throw E::invalidSplitAudioLevel(input.id);
    if (split.isEnabled && !input.audio.canSplit()) throw E::splitAudioWithoutAPair(input.id);
  }

  // An audio device has no picture, so every picture setting on it is refused before
  // its values are judged.
  static void checkPicture(const ShowInput& input) {
    const Uuid& id = input.id;
    const bool audioOnly = isAudioOnly(input);
    if (input.transform) {
      if (audioOnly) throw E::inputTransformUnsupported(id);
      checkTransform(*input.transform, id, std::nullopt);
    }
    if (input.transformAnimation) {
      if (audioOnly) throw E::inputTransformAnimationUnsupported(id);
      if (!input.transformAnimation->isValid()) throw E::invalidInputTransformAnimation(id);
    }
    if (input.colorAdjustment) {
      if (audioOnly) throw E::inputColorAdjustmentUnsupported(id);
      if (!input.colorAdjustment->isValid()) throw E::invalidInputColorAdjustment(id);
    }
    if (input.chromaKey) {
      if (audioOnly) throw E::inputChromaKeyUnsupported(id);
      if (!input.chromaKey->isValid()) throw E::invalidInputChromaKey(id);
    }
    if (input.videoEffects) {
      if (audioOnly) throw E::inputVideoEffectsUnsupported(id);
      if (!input.videoEffects->isValid()) throw E::invalidInputVideoEffects(id);
      if (input.videoEffects->noiseReduction.isOn && !input.supportsNoiseReduction())
        throw E::inputNoiseReductionUnsupported(id);
    }
  }

  static void checkTransform(const InputTransform& transform, const Uuid& inputID,
                             const std::optional<Uuid>& layerID) {
    if (!transform.isValid()) throw E::invalidInputTransform(inputID, layerID);
    if (transform.shape && !transform.shape->isValid())
      throw E::invalidInputFrameShape(inputID, layerID);
  }

  static bool canRecordOnItsOwn(const ShowInput& input) {
    const auto& source = input.source;
    return source.as<BlackmagicInputSettings>() || source.as<AudioDeviceInputSettings>() ||
           source.as<NDIInputSettings>() || source.as<NetworkInputSettings>() ||
           source.as<UVCInputSettings>() || source.as<WindowCaptureSettings>();
  }

  static void checkAutomations(const ShowInput& input) {
    const Uuid& inputID = input.id;
    std::set<Uuid> ruleIDs;
    for (const SourceAutomation& rule : input.automations) {
      if (!ruleIDs.insert(rule.id).second) throw E::duplicateAutomationRuleID(inputID, rule.id);
      if (!within<std::int64_t>(rule.delayMilliseconds, 0, 30000))
        throw E::invalidAutomationDelay(inputID, rule.delayMilliseconds);
      if (rule.actions.empty()) throw E::emptyAutomationRule(inputID, rule.id);
      std::set<Uuid> actionIDs;
      for (const AutomationAction& action : rule.actions) {
        if (!actionIDs.insert(action.id).second)
          throw E::duplicateAutomationActionID(inputID, action.id);
        checkAction(inputID, action.kind);
      }
    }
  }

  // A fadePreview's duration is left alone: the switcher refuses a length it cannot
  // time, and the open repair has no fix for one.
  static void checkAction(const Uuid& inputID, const AutomationActionKind& kind) {
    using K = AutomationActionKind;
    if (const auto* fade = kind.as<K::Fade>()) {
      if (fade->milliseconds &&
          !within<std::int64_t>(*fade->milliseconds, 1, longestFadeMilliseconds))
        throw E::invalidAutomationFadeDuration(inputID, *fade->milliseconds);
    } else if (const auto* item = kind.as<K::GoToItem>()) {
      if (item->index < 0) throw E::invalidAutomationItemIndex(inputID, item->index);
    } else if (const auto* gain = kind.as<K::SetGain>()) {
      if (!finiteWithin(gain->decibels, InputAudioGain::minimumDecibels,
                        InputAudioGain::maximumDecibels))
        throw E::invalidAutomationGain(inputID, gain->decibels);
    } else if (const auto* mixGain = kind.as<K::SetMixGain>()) {
      if (!finiteWithin(mixGain->decibels, InputAudioGain::minimumDecibels,
                        InputAudioGain::maximumDecibels))
        throw E::invalidAutomationGain(inputID, mixGain->decibels);
    } else if (const auto* preset = kind.as<K::RecallCameraPreset>()) {
      if (!within<std::int64_t>(preset->preset, 1, 9))
        throw E::invalidAutomationCameraPreset(inputID, preset->preset);
    }

    const AutomationActionVerb verb = kind.verb();
    // Camera values are pulled into range where they are used; a stored value that would
    // be changed by that is refused, so that what runs is what the show says.
    if (isCameraVerb(verb) && !(kind == kind.withCameraSettingsInRange()))
      throw E::invalidAutomationCameraSettings(inputID, std::string(operatorLabel(verb)));

    if (const auto* capture = kind.as<K::CaptureReplayClip>()) {
      if (capture->seconds && !within<std::int64_t>(*capture->seconds, 1, 300))
        throw E::invalidAutomationCaptureDuration(inputID, *capture->seconds);
    } else if (const auto* framing = kind.as<K::RecallFramingPreset>()) {
      if (!within<std::int64_t>(framing->milliseconds, 0, 10000))
        throw E::invalidFramingGlide(inputID, framing->milliseconds);
    }
  }

  // ---- Checks by source kind ----

  void checkSource(const ShowInput& input) {
    const Uuid& id = input.id;
    const InputSourceSettings& source = input.source;
    if (const auto* composite = source.as<CompositeInputSettings>()) {
      checkCompositeLayers(id, *composite);
    } else if (const auto* device = source.as<AudioDeviceInputSettings>()) {
      if (isBlank(device->deviceUID)) throw E::missingAudioInputDeviceUID(id);
      if (device->preferredSampleRate && device->preferredSampleRate->hertz <= 0)
        throw E::invalidAudioInputSampleRate(id, device->preferredSampleRate->hertz);
    } else if (const auto* image = source.as<ImageInputSettings>()) {
      checkImages(id, *image);
    } else if (const auto* media = source.as<MediaFileInputSettings>()) {
      checkMedia(id, *media);
    } else if (const auto* ndi = source.as<NDIInputSettings>()) {
      if (isBlank(ndi->sourceName) && !ndi->manualDialAddress()) throw E::missingNDISourceName(id);
    } else if (const auto* overlay = source.as<LocalHTMLOverlaySettings>()) {
      checkOverlay(id, *overlay);
    } else if (source.as<StatisticsInputSettings>()) {
      if (seenStatisticsInput_) throw E::secondStatisticsInput(id);
      seenStatisticsInput_ = true;
    } else if (const auto* camera = source.as<UVCInputSettings>()) {
      if (isBlank(camera->deviceUniqueID)) throw E::missingUVCDeviceUniqueID(id);
      if (const auto& format = camera->formatPreference;
          format && (format->width < 1 || format->height < 1 || format->frameRate.numerator < 1 ||
                     format->frameRate.denominator < 1))
        throw E::invalidInputVideoFormat(id);
    } else if (const auto* web = source.as<WebInputSettings>()) {
      if (!web->url()) throw E::invalidWebURL(id, web->urlString);
      if (!within<std::int64_t>(web->viewportWidth, WebInputSettings::minimumViewportSize,
                                WebInputSettings::maximumViewportSize) ||
          !within<std::int64_t>(web->viewportHeight, WebInputSettings::minimumViewportSize,
                                WebInputSettings::maximumViewportSize))
        throw E::invalidWebViewport(id, web->viewportWidth, web->viewportHeight);
      if (!within<std::int64_t>(web->frameRate, WebInputSettings::minimumFrameRate,
                                WebInputSettings::maximumFrameRate))
        throw E::invalidWebFrameRate(id, web->frameRate);
    } else if (const auto* window = source.as<WindowCaptureSettings>()) {
      // Line breaks count as content here: only spaces and tabs make it empty.
      if (trimmingSpacesAndTabs(window->applicationBundleID).empty())
        throw E::windowInputWithoutApplication(id);
    } else if (const auto* blackmagic = source.as<BlackmagicInputSettings>()) {
      if (isBlank(blackmagic->persistentIdentifier))
        throw E::missingBlackmagicConnectorIdentifier(id);
    }
    // Network and replay inputs have nothing of their own to check.
  }

  static void checkCompositeLayers(const Uuid& id, const CompositeInputSettings& composite) {
    std::set<Uuid> layerIDs;
    for (const CompositeLayer& layer : composite.layers) {
      if (!layerIDs.insert(layer.id).second) throw E::duplicateCompositeLayerID(id, layer.id);
      if (!finiteWithin(layer.opacity, 0, 1)) throw E::invalidCompositeLayerOpacity(id, layer.id);
      if (layer.transform) checkTransform(*layer.transform, id, layer.id);
    }
  }

  static void checkImages(const Uuid& id, const ImageInputSettings& image) {
    if (image.folderPath && isBlank(*image.folderPath)) throw E::emptyImageFolderPath(id);
    if (!image.folderPath && image.items.empty()) throw E::emptyImageList(id);
    if (!finiteWithin(image.slideDuration, ImageInputSettings::minimumSlideDuration,
                      ImageInputSettings::maximumSlideDuration))
      throw E::invalidImageSlideDuration(id, image.slideDuration);
    if (!finiteWithin(image.transitionDuration, 0, ImageInputSettings::maximumTransitionDuration))
      throw E::invalidImageTransitionDuration(id, image.transitionDuration);
    // Items count even while a folder is followed: they are what is shown until the next
    // rescan.
    std::set<Uuid> itemIDs;
    std::set<std::string> paths;
    for (const ImageItem& item : image.items) {
      if (!itemIDs.insert(item.id).second) throw E::duplicateImageItemID(id, item.id);
      if (isBlank(item.filePath)) throw E::emptyImageFilePath(id, item.id);
      std::string path = standardizedFilePath(item.filePath);
      if (!paths.insert(pathIdentityKey(path)).second)
        throw E::duplicateImageFilePath(id, std::move(path));
    }
  }

  static void checkMedia(const Uuid& id, const MediaFileInputSettings& media) {
    if (!finiteWithin(media.loudnessTargetLUFS, MediaFileInputSettings::minimumLoudnessTargetLUFS,
                      MediaFileInputSettings::maximumLoudnessTargetLUFS))
      throw E::invalidLoudnessTarget(id, media.loudnessTargetLUFS);
    if (!finiteWithin(media.crossfadeDuration, 0, MediaFileInputSettings::maximumCrossfadeDuration))
      throw E::invalidMediaCrossfadeDuration(id, media.crossfadeDuration);
    if (media.folderPath && isBlank(*media.folderPath)) throw E::emptyMediaFolderPath(id);
    if (!media.folderPath && media.items.empty()) throw E::emptyMediaPlaylist(id);
    std::set<Uuid> itemIDs;
    std::set<std::string> paths;
    for (const MediaPlaylistItem& item : media.items) {
      if (!itemIDs.insert(item.id).second) throw E::duplicateMediaPlaylistItemID(id, item.id);
      if (isBlank(item.filePath)) throw E::emptyMediaFilePath(id, item.id);
      std::string path = standardizedFilePath(item.filePath);
      if (!paths.insert(pathIdentityKey(path)).second)
        throw E::duplicateMediaFilePath(id, std::move(path));
    }
  }

  static void checkOverlay(const Uuid& id, const LocalHTMLOverlaySettings& overlay) {
    // A built-in package's folder is filled in when the show is read.
    if (overlay.factoryOverlayID) return;
    if (isBlank(overlay.packageDirectoryPath)) throw E::missingOverlayPackageDirectory(id);
    // The values are keyed by parameter id and judged in ascending byte order of the key
    // (the map's own order), so that of several faults the same one is reported.
    for (const auto& [key, value] : overlay.parameterValues) {
      if (isBlank(key)) throw E::emptyOverlayParameterID(id);
      if (!value.isValid()) throw E::invalidOverlayParameterValue(id, key);
    }
  }

  // ---- Across inputs ----

  void buildInputMap() {
    for (const ShowInput& input : show_.inputs) {
      inputs_.emplace(input.id, &input);
      if (const auto* composite = input.source.as<CompositeInputSettings>()) {
        compositeIDs_.push_back(input.id);
        compositeLayers_.emplace(input.id, &composite->layers);
      }
    }
  }

  const ShowInput* input(const Uuid& id) const {
    const auto found = inputs_.find(id);
    return found == inputs_.end() ? nullptr : found->second;
  }

  void checkComposites() const {
    for (const Uuid& compositeID : compositeIDs_) {
      for (const CompositeLayer& layer : *compositeLayers_.at(compositeID)) {
        const ShowInput* shown = input(layer.inputID);
        if (!shown) throw E::unknownCompositeLayerInput(compositeID, layer.inputID);
        if (isOverlay(*shown)) throw E::overlayInputInComposite(compositeID, layer.inputID);
      }
    }
    const auto layeredComposites = [this](const Uuid& compositeID) {
      std::vector<Uuid> next;
      for (const CompositeLayer& layer : *compositeLayers_.at(compositeID))
        if (compositeLayers_.contains(layer.inputID)) next.push_back(layer.inputID);
      return next;
    };
    if (const auto cycle = firstCycle(compositeIDs_, layeredComposites))
      throw E::compositeCycle(*cycle);
  }

  void checkAudioPairings() const {
    std::vector<Uuid> order;
    for (const ShowInput& each : show_.inputs) {
      order.push_back(each.id);
      const InputAudioPairing& pairing = each.audio.pairing;
      if (isComposite(each) && !(pairing == InputAudioPairing::own()))
        throw E::audioPairingUnsupportedForComposite(each.id);
      std::set<Uuid> paired;
      for (const Uuid& other : pairing.otherInputIDs)
        if (other == each.id || !paired.insert(other).second) throw E::invalidAudioPairing(each.id);
      for (const Uuid& other : pairing.otherInputIDs) {
        const ShowInput* target = input(other);
        if (!target) throw E::unknownAudioPairingInput(each.id, other);
        if (isComposite(*target)) throw E::audioPairingTargetIsComposite(each.id, other);
      }
    }
    const auto pairedInputs = [this](const Uuid& id) {
      const ShowInput* found = input(id);
      return found ? found->audio.pairing.otherInputIDs : std::vector<Uuid>{};
    };
    if (const auto cycle = firstCycle(order, pairedInputs)) throw E::audioPairingCycle(*cycle);
  }

  void checkPreview() const {
    const auto& id = show_.switcher.previewInputID;
    if (!id) return;
    const ShowInput* selected = input(*id);
    if (!selected) throw E::unknownPreviewInputID(*id);
    // An overlay may be looked at on Preview; it is only kept off Program.
    if (isAudioOnly(*selected)) throw E::audioOnlyInputSelectedForPreview(*id);
  }

  void checkProgram() const {
    const auto& id = show_.switcher.programInputID;
    if (!id) return;
    const ShowInput* selected = input(*id);
    if (!selected) throw E::unknownProgramInputID(*id);
    if (isOverlay(*selected)) throw E::overlayInputSelectedForProgram(*id);
    if (isAudioOnly(*selected)) throw E::audioOnlyInputSelectedForProgram(*id);
  }

  // ---- Sections ----

  void checkOutputs() const {
    const ShowOutputSettings& outputs = show_.outputs;
    if (!outputs.stream.video.isValid()) throw E::invalidStreamVideoEncoding();
    if (!isValidEncodedAudio(outputs.stream.audio)) throw E::invalidStreamAudioEncoding();
    if (!outputs.recording.video.isValid()) throw E::invalidRecordingVideoEncoding();
    const InputRecordingSettings& inputRecording = outputs.inputRecording;
    if (!within<std::int64_t>(inputRecording.videoBitrateKilobitsPerSecond, 500, 60000) ||
        !std::isfinite(inputRecording.keyframeIntervalSeconds) ||
        !(inputRecording.keyframeIntervalSeconds > 0) ||
        !(inputRecording.keyframeIntervalSeconds <= 10))
      throw E::invalidInputRecordingEncoding();
    if (inputRecording.folderPath && isBlank(*inputRecording.folderPath))
      throw E::emptyInputRecordingFolderPath();
    for (const SDIOutputConnector& connector : outputs.sdi.connectors)
      if (isBlank(connector.persistentIdentifier)) throw E::emptySDIOutputConnectorIdentifier();
    if (outputs.sdi.hasDuplicateConnectors()) throw E::duplicateSDIOutputConnector();
    if (outputs.recording.folderPath && isBlank(*outputs.recording.folderPath))
      throw E::emptyRecordingFolderPath();

    std::set<Uuid> destinationIDs;
    for (const StreamDestination& destination : outputs.stream.destinations) {
      if (!destinationIDs.insert(destination.id).second)
        throw E::duplicateStreamDestinationID(destination.id);
      if (destination.transport == StreamDestinationProtocol::srt &&
          !within<std::int64_t>(destination.srtLatencyMilliseconds,
                                StreamDestination::minimumSRTLatencyMilliseconds,
                                StreamDestination::maximumSRTLatencyMilliseconds))
        throw E::invalidStreamDestinationSRTLatency(destination.id);
      if (destination.encoding && !isValidDestinationEncoding(*destination.encoding))
        throw E::invalidStreamDestinationEncoding(destination.id);
    }
  }

  static bool isValidDestinationEncoding(const StreamDestinationEncoding& encoding) {
    if (!encoding.video.isValid() || !isValidEncodedAudio(encoding.audio)) return false;
    if (encoding.picture == StreamPicture::landscape) return true;
    // A portrait frame needs its own upright size.
    const auto& width = encoding.video.width;
    const auto& height = encoding.video.height;
    return width && height && *width < *height;
  }

  void checkDataSources() const {
    std::set<Uuid> ids;
    for (const ShowDataSource& source : show_.dataSources) {
      if (!ids.insert(source.id).second) throw E::duplicateDataSourceID(source.id);
      const auto& refresh = source.refresh.value;
      if (const auto* poll = std::get_if<DataSourceRefreshPolicy::Poll>(&refresh)) {
        if (!within<std::int64_t>(poll->seconds, 1, 3600))
          throw E::invalidDataSourceRefresh(source.id);
      } else if (std::holds_alternative<DataSourceRefreshPolicy::WatchFile>(refresh) &&
                 std::holds_alternative<DataSourceOrigin::Remote>(source.origin.value)) {
        throw E::unsupportedDataSourceRefresh(source.id);
      }
    }
  }

  void checkControlMappings() const {
    std::set<Uuid> ids;
    for (const ShowControlMapping& mapping : show_.controlMappings) {
      if (!ids.insert(mapping.id).second) throw E::duplicateControlMappingID(mapping.id);
      if (mapping.steps.empty()) throw E::controlMappingWithoutSteps(mapping.id);
      for (const HotkeyStep& step : mapping.steps)
        if (!within<std::int64_t>(step.delayMilliseconds, 0, 60000))
          throw E::controlMappingDelayOutOfRange(mapping.id);
    }
  }

  void checkMultiview() const {
    const std::vector<MultiviewWindow>& windows = show_.multiview.windows;
    std::set<Uuid> ids;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const MultiviewWindow& window = windows[i];
      if (!ids.insert(window.id).second) throw E::duplicateMultiviewWindowID(window.id);
      if (!window.frame.isOnCanvas()) throw E::invalidMultiviewWindow(window.id);
      for (std::size_t earlier = 0; earlier < i; ++earlier)
        if (window.frame.overlaps(windows[earlier].frame))
          throw E::overlappingMultiviewWindow(window.id);
      if (window.source) {
        if (const auto shown = window.source->inputID(); shown && !allInputIDs_.contains(*shown))
          throw E::unknownMultiviewInput(window.id, *shown);
      }
    }
  }

  void checkReplay() const {
    std::size_t replayInputs = 0;
    for (const ShowInput& each : show_.inputs)
      if (each.source.as<ReplayInputSettings>()) ++replayInputs;
    if (replayInputs > 1) throw E::duplicateReplayInput();

    const ShowReplaySettings& replay = show_.replay;
    if (!within<std::int64_t>(replay.ringDurationSeconds,
                              ShowReplaySettings::minimumRingDurationSeconds,
                              ShowReplaySettings::maximumRingDurationSeconds))
      throw E::invalidReplayRingDuration(replay.ringDurationSeconds);
    if (replay.captureSeconds <= 0 || replay.captureSeconds > replay.ringDurationSeconds)
      throw E::invalidReplayCaptureDuration(replay.captureSeconds, replay.ringDurationSeconds);
    if (!within<std::int64_t>(replay.interClipFadeMilliseconds,
                              ShowReplaySettings::minimumInterClipFadeMilliseconds,
                              ShowReplaySettings::maximumInterClipFadeMilliseconds))
      throw E::invalidReplayInterClipFade(replay.interClipFadeMilliseconds);
    if (!replay.video.isValid()) throw E::invalidReplayVideoEncoding();
    if (!isValidEncodedAudio(replay.audio)) throw E::invalidReplayAudioEncoding();
    if (!finiteWithin(replay.playbackSpeed, 0.25, 2))
      throw E::invalidReplayPlaybackSpeed(replay.playbackSpeed);
    if (replay.buckets.empty()) throw E::missingReplayBucket();
    std::set<Uuid> ids;
    for (const ReplayBucketDefinition& bucket : replay.buckets) {
      if (!ids.insert(bucket.id).second) throw E::duplicateReplayBucketID(bucket.id);
      if (isBlank(bucket.name)) throw E::emptyReplayBucketName();
    }
  }

  void checkProgramPicture() const {
    const ShowProgramPicture& program = show_.program;
    if (!program.isValid()) throw E::invalidProgramPicture();
    if (program.videoEffects && program.videoEffects->noiseReduction.isOn)
      throw E::programNoiseReductionUnsupported();
  }

  void checkSyncTool() const {
    if (!show_.syncTool) return;
    // The members are a set: of several unknown ids the lowest (in the ids' own order,
    // that of their upper-case text) is reported, so the report does not vary.
    for (const Uuid& member : show_.syncTool->memberIDs())
      if (!allInputIDs_.contains(member)) throw E::unknownSyncToolInput(member);
    if (!show_.syncTool->isWellFormed()) throw E::invalidSyncTool();
  }

  void checkFramingPresets() const {
    std::set<Uuid> ids;
    for (const FramingPreset& preset : show_.framingPresets) {
      if (!ids.insert(preset.id).second) throw E::duplicateFramingPresetID(preset.id);
      if (!preset.framing.isValid()) throw E::invalidFramingPreset(preset.id);
    }
  }

  void checkMeetingDevices() const {
    if (!within<std::int64_t>(show_.outputs.meeting.microphoneDelayMilliseconds, 0, 1000))
      throw E::invalidMeetingOutputs();
  }

  const Show& show_;
  std::set<Uuid> seenInputIDs_;
  std::set<Uuid> allInputIDs_;
  std::set<Uuid> effectIDs_;
  std::set<Uuid> stripIDs_;
  bool seenStatisticsInput_ = false;
  std::map<Uuid, const ShowInput*> inputs_;
  std::vector<Uuid> compositeIDs_;
  std::map<Uuid, const std::vector<CompositeLayer>*> compositeLayers_;
};

}  // namespace

void Show::validate() const { ShowValidator(*this).run(); }

}  // namespace vorlantic

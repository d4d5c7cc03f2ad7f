#include "model/automation/automation_action_context.h"

#include "model/data/show_data_source.h"
#include "model/input/show_input.h"

namespace vorlantic {

AutomationActionContext::AutomationActionContext(const std::vector<ShowInput>& inputs,
                                                 const std::vector<ShowDataSource>& dataSources)
    : hasDataSources(!dataSources.empty()) {
  for (const ShowInput& input : inputs)
    if (input.source.as<ReplayInputSettings>()) hasReplayInput = true;
}

bool isShowWide(AutomationActionVerb verb) {
  using V = AutomationActionVerb;
  switch (verb) {
    case V::cutPreview:
    case V::fadePreview:
    case V::fade2Preview:
    case V::dipPreview:
    case V::playReplayBucket:
    case V::playAllReplayBuckets:
    case V::playReplayClip:
    case V::captureReplayClip:
    case V::deleteLastReplayClip:
    case V::previousReplayClip:
    case V::nextReplayClip:
    case V::deleteSelectedReplayClip:
    case V::stopReplay:
    case V::selectReplayBucket:
    case V::nextReplayBucket:
    case V::previousReplayBucket:
    case V::clearReplayBucket:
    case V::toggleAutoDirector:
    case V::toggleQuickOverlay:
    case V::toggleExternalOutput:
    case V::toggleStreamDestination:
    case V::clearSolo:
    case V::setMixGain:
    case V::muteMix:
    case V::unmuteMix:
    case V::toggleMixMute:
    case V::nextDataRow:
    case V::previousDataRow:
    case V::goToDataRow:
    case V::selectDataRow:
    case V::readDataSource:
    case V::toggleStreaming:
    case V::toggleRecording:
    case V::addCutMark:
    case V::toggleInputRecording:
    case V::toggleNDIOutput:
    case V::stopTheShow:
    case V::toggleTransformAnimations:
    case V::toggleFadeToBlack:
      return true;
    default:
      return false;
  }
}

bool applies(AutomationActionVerb verb, const ShowInput& input,
             const AutomationActionContext& context) {
  using V = AutomationActionVerb;
  const InputSourceSettings& source = input.source;
  const bool isSoundDevice = source.as<AudioDeviceInputSettings>() != nullptr;
  switch (verb) {
    case V::cut:
    case V::fade:
    case V::setPreview:
      return !isSoundDevice || input.producesAudio();
    case V::overlayIn:
    case V::overlayOut:
    case V::toggleOverlay:
    case V::recallFramingPreset:
    case V::toggleInputTransformAnimation:
    case V::enableVideoEffect:
    case V::disableVideoEffect:
    case V::toggleVideoEffect:
      return !isSoundDevice;
    case V::play:
    case V::pause:
    case V::restart:
    case V::goToItem:
    case V::nextItem:
    case V::previousItem:
    case V::reshuffle:
      return source.as<ImageInputSettings>() || source.as<MediaFileInputSettings>();
    case V::setPhoneZoom:
    case V::stepPhoneZoom:
    case V::selectPhoneLens: {
      const auto* network = source.as<NetworkInputSettings>();
      return network && (network->transport == NetworkInputTransport::rtmp ||
                         network->transport == NetworkInputTransport::srt);
    }
    case V::recallCameraPreset:
    case V::setCameraZoom:
    case V::moveCameraToPosition:
    case V::cameraHome:
    case V::nudgeCamera: {
      const auto* ndi = source.as<NDIInputSettings>();
      return ndi && ndi->streamQuality != NDIStreamQuality::audioOnly;
    }
    case V::mute:
    case V::unmute:
    case V::toggleMute:
    case V::setGain:
    case V::toggleFollowProgram:
    case V::toggleSolo:
      return input.producesAudio();
    case V::reloadInput: {
      if (source.as<LocalHTMLOverlaySettings>() || source.as<WebInputSettings>() ||
          source.as<ImageInputSettings>())
        return true;
      const auto* media = source.as<MediaFileInputSettings>();
      return media && media->folderPath.has_value();
    }
    case V::showCompositeLayer:
    case V::hideCompositeLayer:
    case V::toggleCompositeLayer: {
      const auto* composite = source.as<CompositeInputSettings>();
      return composite && !composite->layers.empty();
    }
    case V::playReplayBucket:
    case V::playAllReplayBuckets:
    case V::playReplayClip:
    case V::captureReplayClip:
    case V::deleteLastReplayClip:
    case V::previousReplayClip:
    case V::nextReplayClip:
    case V::deleteSelectedReplayClip:
    case V::stopReplay:
    case V::selectReplayBucket:
    case V::nextReplayBucket:
    case V::previousReplayBucket:
    case V::clearReplayBucket:
      return context.hasReplayInput;
    case V::nextDataRow:
    case V::previousDataRow:
    case V::goToDataRow:
    case V::selectDataRow:
    case V::readDataSource:
      return context.hasDataSources;
    default:
      return true;
  }
}

std::string doesNotFitText(AutomationActionVerb verb, const ShowInput& input) {
  return std::string(operatorLabel(verb)) + " does nothing to " + input.name + ", a " +
         std::string(input.source.operatorTypeLabel()) + " source.";
}

}  // namespace vorlantic
